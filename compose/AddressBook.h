// Address-book pages: one ".abk" file per page in the account directory, one entry per line, six fields
// separated by TAB. Every writer of pages goes through here; entries keep their CP932 bytes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

// One person of a page.
struct TAddressEntry {
  AnsiString Name;
  AnsiString Address;
  AnsiString Notes;
  AnsiString Url;
  AnsiString Title;  // the honorific
  int Mark = 0;      // the mark image, 0 to 5

  friend bool operator==(const TAddressEntry&, const TAddressEntry&) = default;
};

// Reads one line (without its line end): five TABs are appended, fields 1 to 5 are cut at each TAB, the mark is
// the first character left once the TABs are removed; a digit gives its value, anything else 0.
[[nodiscard]] TAddressEntry ParseAddressLine(std::string_view line);
// One line without its end. A TAB, CR or LF inside a field would split it: each becomes a blank.
[[nodiscard]] AnsiString FormatAddressLine(const TAddressEntry& entry);
// The lines of a page; CR LF, LF and CR all end a line, and a last line without an end counts.
[[nodiscard]] std::vector<std::string_view> SplitPageLines(std::string_view bytes);
[[nodiscard]] std::vector<TAddressEntry> ParseAddressPage(std::string_view bytes);
// Every line ended by CR LF.
[[nodiscard]] AnsiString FormatAddressPage(const std::vector<TAddressEntry>& entries);

// What the add-sender dialog proposes for a mail's From field read as a list: the first address's display name
// as plain text (as an entry stores it; the picker quotes it where a header needs it), and every address of
// the field joined with ",".
struct TSenderProposal {
  WideString Name;
  WideString Addresses;
};
[[nodiscard]] TSenderProposal ProposeSender(const WideString& fromList);

// A name that the file system takes as one plain file in the account directory: not empty, not "." or "..",
// whole CP932 characters, no "/" or "\" character, no control character, at most 251 UTF-8 bytes (255 with
// ".abk").
[[nodiscard]] bool IsValidPageName(const AnsiString& name);

// The pages of one account directory.
class TAddressBookPages {
public:
  static constexpr const char* kExtension = ".abk";

  // accountDir: data root + "/" + account, no trailing "/".
  explicit TAddressBookPages(AnsiString accountDir);

  [[nodiscard]] const AnsiString& Dir() const noexcept { return FDir; }
  // Page names: the "*.abk" files (any case of the extension) with a valid name, sorted by name.
  [[nodiscard]] std::vector<AnsiString> List() const;
  // The file of a page: a listed file whose name without extension is exactly name, else name + ".abk".
  [[nodiscard]] AnsiString PathOf(const AnsiString& name) const;
  [[nodiscard]] bool Exists(const AnsiString& name) const;
  // Nothing when the page is missing, unreadable or its name is not valid.
  [[nodiscard]] std::optional<std::vector<TAddressEntry>> Read(const AnsiString& name) const;
  // Rewrites the whole page by atomic replace; false when the name is not valid or the write failed.
  [[nodiscard]] bool Write(const AnsiString& name, const std::vector<TAddressEntry>& entries) const;
  // As Write, with lines that are already in the page form (no line ends inside).
  [[nodiscard]] bool WriteLines(const AnsiString& name, const std::vector<AnsiString>& lines) const;

  enum class TAddResult { arAdded, arExists, arBadName, arFailed };
  // Creates an empty page. A page of the same name in another case is left as it is (arExists) and its name
  // returned through existing.
  [[nodiscard]] TAddResult Add(const AnsiString& name, AnsiString* existing = nullptr) const;
  // The listed page named like name without regard to ASCII case; an exact match wins.
  [[nodiscard]] std::optional<AnsiString> FindNoCase(const AnsiString& name) const;
  [[nodiscard]] bool Delete(const AnsiString& name) const;

  enum class TAppendResult { apAppended, apMissing, apFailed };
  // Adds one entry at the end of an existing page; a last line without its CR LF gets it first.
  [[nodiscard]] TAppendResult Append(const AnsiString& name, const TAddressEntry& entry) const;

private:
  AnsiString FDir;
};
