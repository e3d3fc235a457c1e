// The mail list of the shown folder as plain data: rows, sort column and counts; the index.dat line form,
// the row comparator and the private status fields of a mail file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/Strings.h"

// Sub-item positions of a row, after the caption (Subject).
enum TMailSubItem : int { siFrom = 0, siDate = 1, siMessageId = 2, siFileName = 3, siInReplyTo = 4, siColorLabel = 5 };

// State icons: unread, read, replied; + 3 with attachments.
inline constexpr int kImageUnread = 16;
inline constexpr int kImageRead = 17;
inline constexpr int kImageReplied = 18;
inline constexpr int kImageAttachOffset = 3;

struct TMailListItem {
  int ImageIndex = -1;  // -1: no state image
  AnsiString Caption;   // Subject
  std::array<AnsiString, 6> SubItems;  // TMailSubItem order

  const AnsiString& FileName() const { return SubItems[siFileName]; }
  bool operator==(const TMailListItem&) const = default;
};

// Rows in list order with the sort column (0 none, +-(column + 1)) and the counts shown in the status bar.
struct TMailList {
  std::vector<TMailListItem> Items;
  int SortColumn = 0;
  int UnreadCount = 0;
  int TotalCount = 0;
};

// An index.dat line (without its line end) split at the first seven TABs; missing fields stay empty.
// The ImageIndex field becomes the image only for "16" .. "21".
[[nodiscard]] TMailListItem ParseIndexLine(const AnsiString& line);
// The line for a row: ImageIndex, caption and the six sub-items joined with TAB; a TAB, CR or LF inside a field
// is written as a blank so that the line reads back as the same row.
[[nodiscard]] AnsiString FormatIndexLine(const TMailListItem& item);
// Lines of a text file: CR LF, CR or LF end a line; a final line end adds no empty line.
[[nodiscard]] std::vector<AnsiString> SplitTextLines(const AnsiString& text);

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
