// The mail list of the shown folder as plain data: rows, sort column and counts; the index.dat line form,
// the row comparator and the private status fields of a mail file.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

// Sub-item positions of a row, after the caption (Subject).
enum TMailSubItem : int { siFrom = 0, siDate = 1, siMessageId = 2, siFileName = 3, siInReplyTo = 4, siColorLabel = 5 };

// State icons: unread, read, replied; + 3 with attachments.
inline constexpr int kImageUnread = 16;
inline constexpr int kImageRead = 17;
inline constexpr int kImageReplied = 18;
inline constexpr int kImageAttachOffset = 3;
// Whether a state icon is that of an unread mail (with or without attachments).
[[nodiscard]] constexpr bool IsUnreadImage(int image) {
  return image == kImageUnread || image == kImageUnread + kImageAttachOffset;
}

// One text of a row: a view into a text rows share (index.dat as read, so that opening a folder copies no
// field of any row), or a text of its own, as any assigned AnsiString becomes.
class TRowText {
public:
  TRowText() noexcept = default;
  TRowText(std::string_view text);
  TRowText(const AnsiString& text) : TRowText(std::string_view(text)) {}
  TRowText(const char* text) : TRowText(std::string_view(text)) {}
  // A view into shared, which it keeps alive.
  TRowText(std::shared_ptr<const AnsiString> shared, std::string_view view) noexcept
      : FShared(std::move(shared)), FView(view) {}

  operator std::string_view() const noexcept { return FView; }
  operator AnsiString() const { return AnsiString(FView); }
  [[nodiscard]] std::string_view View() const noexcept { return FView; }
  [[nodiscard]] bool empty() const noexcept { return FView.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return FView.size(); }

  friend bool operator==(const TRowText& a, const TRowText& b) noexcept { return a.FView == b.FView; }
  friend bool operator==(const TRowText& a, std::string_view b) noexcept { return a.FView == b; }
  friend bool operator==(const TRowText& a, const AnsiString& b) noexcept { return a.FView == b; }
  friend bool operator==(const TRowText& a, const char* b) noexcept { return a.FView == b; }
  friend std::ostream& operator<<(std::ostream& out, const TRowText& text);

private:
  std::shared_ptr<const AnsiString> FShared;
  std::string_view FView;
};

struct TMailListItem {
  int ImageIndex = -1;  // -1: no state image
  TRowText Caption;     // Subject
  std::array<TRowText, 6> SubItems;  // TMailSubItem order

  AnsiString FileName() const { return SubItems[siFileName]; }
  bool operator==(const TMailListItem&) const = default;
};

// Rows in list order with the sort column (0 none, +-(column + 1)) and the counts shown in the status bar.
struct TMailList {
  std::vector<TMailListItem> Items;
  int SortColumn = 0;
  int UnreadCount = 0;
  int TotalCount = 0;
};

// A row whose texts share one buffer: one allocation for the row, not one per text.
[[nodiscard]] TMailListItem MakeMailListItem(int imageIndex, std::string_view caption,
                                             const std::array<std::string_view, 6>& subItems);
// An index.dat line (without its line end) split at the first seven TABs; missing fields stay empty.
// The ImageIndex field becomes the image only for "16" .. "21".
[[nodiscard]] TMailListItem ParseIndexLine(std::string_view line);
// The same for a line inside text: the row's texts are views into it.
[[nodiscard]] TMailListItem ParseIndexLine(const std::shared_ptr<const AnsiString>& text, std::string_view line);
// The line for a row: ImageIndex, caption and the six sub-items joined with TAB; a TAB, CR or LF inside a field
// is written as a blank so that the line reads back as the same row.
[[nodiscard]] AnsiString FormatIndexLine(const TMailListItem& item);
// The same line appended to out.
void AppendIndexLine(AnsiString& out, const TMailListItem& item);
// Lines of a text file: CR LF, CR or LF end a line; a final line end adds no empty line.
[[nodiscard]] std::vector<AnsiString> SplitTextLines(const AnsiString& text);
// The same lines handed to fn as views into text, without copies.
template <typename Fn>
void ForEachTextLine(std::string_view text, Fn fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    fn(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

// Row order for sortColumn s: 0 equal, |s| = 1 caption, |s| >= 2 sub-item |s| - 2; texts compare with ASCII
// case ignored (CP932 characters by byte value), the Date column by time; reversed for s < 0. Returns <0, 0, >0.
[[nodiscard]] int CompareMailListItems(const TMailListItem& a, const TMailListItem& b, int sortColumn);
// A click on column c: sort by it ascending, or reverse when it is already the sort column. Stable.
void SortMailListByColumn(TMailList& list, int column);

enum class TMailStat { msUnread, msRead, msReplied, msUnknown };

// State from the raw X-TV-Stat field (empty when the mail has none): only the whole first line
// "X-TV-Stat: R" or "X-TV-Stat: S" is recognised.
[[nodiscard]] TMailStat MailStatFromField(const AnsiString& rawField);
// Colour label from the raw X-TV-Color field: the first line from its 13th character, at most 10 characters.
[[nodiscard]] AnsiString ColorLabelFromField(const AnsiString& rawField);
// State icon, -1 for an unrecognised state.
[[nodiscard]] int StateImageIndex(TMailStat stat, bool hasAttachment);
