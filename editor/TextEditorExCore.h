// The extended editor without its window: search options, the hit list of a line, find next and previous,
// bracket pairs, the control's own chunked search, and dropped-file lists.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/EditorUtils.h"
#include "editor/RegExpEngine.h"
#include "editor/TextEditorScreenStrings.h"

enum TExSearchOption : std::uint8_t { soMatchCase = 1, soRegexp = 2, soFuzzy = 4, soWholeWord = 8 };
using TExSearchOptions = std::uint8_t;  // set of TExSearchOption

// soWholeWord only without soRegexp, soFuzzy only with soRegexp, soMatchCase always.
[[nodiscard]] TExSearchOptions NormalizeExSearchOptions(TExSearchOptions Value) noexcept;

// One occurrence in a line: Position is a 1-based byte index into the line text.
struct THit {
  std::int32_t Position = 0;
  std::int32_t Length = 0;
  bool operator==(const THit&) const = default;
};
using THitList = std::vector<THit>;

// Word class of the character at the 1-based byte index I ('0'..'6'); a trail byte counts with its lead.
[[nodiscard]] char CharClass(const AnsiString& S, TBytePos I);
// Class of the character starting at the 0-based index I, which must be a character start.
[[nodiscard]] char CharClassAt(std::string_view S, std::size_t I);

// Occurrences of Pattern at character boundaries of Text, not overlapping; with WholeWord only those that
// form a whole word. An empty pattern has none.
void PlainHits(std::string_view Text, std::string_view Pattern, bool WholeWord, THitList& Hits);

// The expression matcher of the extended editor.
class TAWKStrEx : public TAWKStr {
public:
  // Every non-empty match of the current expression in Text (NUL-terminated), left to right; an empty match
  // steps one character. Returns the number of hits.
  std::int32_t FillHitList(const AnsiString& Text, THitList& Hits) const;
};

// A bracket: row, 1-based byte index in the row, and its text.
struct TParenInfo {
  std::int32_t Row = -1;
  std::int32_t Col = 0;
  AnsiString Text;
  bool operator==(const TParenInfo&) const = default;
};

// Where a search put its hit: the first row of the hit's line, the 0-based offset into the line text, the length.
struct TLineHit {
  std::int32_t Row = 0;
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
};

class TTextEditorExCore {
public:
  TTextEditorExCore() = default;
  TTextEditorExCore(const TTextEditorExCore&) = delete;
  TTextEditorExCore& operator=(const TTextEditorExCore&) = delete;

  [[nodiscard]] const AnsiString& FindString() const noexcept { return FFindString; }
  // True when the value changed.
  bool SetFindString(const AnsiString& Value);
  [[nodiscard]] TExSearchOptions ExSearchOptions() const noexcept { return FOptions; }
  // Normalises; true when the stored value changed.
  bool SetExSearchOptions(TExSearchOptions Value);
  [[nodiscard]] TAWKStrEx& Matcher() noexcept { return FMatcher; }

  // The text of the row's line: its rows joined without separators.
  [[nodiscard]] static AnsiString LineText(const TTextEditorScreenStrings& S, std::int32_t Row);
  // Byte offset of (Row, 0-based Index) from the start of the row's line.
  [[nodiscard]] static std::int32_t LineOffset(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index);

  // The hits of the row's line, kept until the text, FindString or the options change. The reference is
  // valid until the next call.
  const THitList& MakeHitList(const TTextEditorScreenStrings& S, std::int32_t Row);
  // Forgets every kept hit list; the owner calls it whenever the text changes.
  void TextChanged() { FHitCache.clear(); }
  // Number of lines whose hits are kept.
  [[nodiscard]] std::size_t KeptHitLists() const noexcept { return FHitCache.size(); }

  // Next hit at or after offset P of Row's line, then in the following lines.
  [[nodiscard]] bool FindNext(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t P, TLineHit& Hit);
  // Last hit starting before offset P of Row's line, then in the preceding lines.
  [[nodiscard]] bool FindPrev(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t P, TLineHit& Hit);

  // The bracket at (Row, Col; Col a 1-based byte index) and its partner.
  bool FindParen(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Col);
  // A bracket right after the caret (0-based byte index), else right before it; sets ParenFound.
  bool FindParenAtCaret(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index);
  bool ParenFound = false;
  TParenInfo Paren1, Paren2;  // opening and closing bracket

  // Names of the last dropped files.
  std::vector<AnsiString> DroppedFiles;

private:
  // Computes the hits of the line whose text is Text; LastLine: the line ends the text (no CR LF appended).
  void ComputeHits(AnsiString Text, bool LastLine, THitList& Hits);
  [[nodiscard]] bool PrepareSearch();

  AnsiString FFindString;
  TExSearchOptions FOptions = 0;
  TAWKStrEx FMatcher;
  AnsiString FPattern;  // FindString as searched (lower-cased without soMatchCase)
  bool FPatternOk = false;
  bool FPrepared = false;
  std::unordered_map<std::int32_t, THitList> FHitCache;  // by first row of the line
  THitList FScratch;
};

// The control's own search over the rows: chunks of at least 8192 bytes with one row of overlap. Starts at
// (Row, Index; Index a 0-based byte index of the row). On a hit gives the first row of the chunk and the
// byte offset of the hit from it, and the hit length.
[[nodiscard]] bool SearchRows(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index,
                              const AnsiString& Pattern, std::uint16_t Options, std::int32_t& HitRow,
                              std::int32_t& HitOffset, std::int32_t& HitLength);

// Local files of a text/uri-list: "file:" URIs with no host or "localhost", percent-decoded, as CP932 paths.
[[nodiscard]] std::vector<AnsiString> LocalFilesFromUriList(std::string_view UriList);

// What a file drop carries in place of the system's drop handle.
struct TDropFiles {
  std::vector<AnsiString> Files;
};
// Clears List and fills it with the dropped file names.
void GetDropFiles(const TDropFiles& Drop, std::vector<AnsiString>& List);

class TTextEditorBase;

// Where a search of editor E starts: the selection's start when a selection (or hit) is shown, else the caret;
// Row and the 0-based byte offset from the start of Row's line.
void SearchOrigin(const TTextEditorBase& E, std::int32_t& Row, std::int32_t& LineOffset);
// Moves E's selection to the next / previous hit of Core's FindString; false (nothing moves) when none.
bool ExFindNext(TTextEditorBase& E, TTextEditorExCore& Core);
bool ExFindPrev(TTextEditorBase& E, TTextEditorExCore& Core);
// The control's own search (SearchText option bits), showing the hit by E's HitStyle.
bool EditorSearch(TTextEditorBase& E, const AnsiString& Pattern, std::uint16_t Options);
