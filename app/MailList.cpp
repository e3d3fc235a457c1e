// Mail list rows: index.dat lines, comparator, status fields.
#include "app/MailList.h"

#include <algorithm>
#include <ostream>

#include "platform/core/DateTime.h"
#include "platform/core/TextCase.h"

namespace {

void AppendField(AnsiString& line, std::string_view field) {
  for (char c : field) line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

AnsiString FirstLine(const AnsiString& raw) {
  // With no line break the whole text counts as the first line; a text starting with a break gives
  // an empty one.
  const std::size_t end = raw.find_first_of("\r\n");
  return end == AnsiString::npos ? raw : raw.substr(0, end);
}

}  // namespace

TRowText::TRowText(std::string_view text) {
  // Empty text allocates nothing and leaves FShared null.
  if (text.empty()) return;
  FShared = std::make_shared<const AnsiString>(text);
  // The view is taken from the shared copy, not from the argument, whose characters may be gone
  // after the call.
  FView = *FShared;
}

std::ostream& operator<<(std::ostream& out, const TRowText& text) { return out << text.FView; }

TMailListItem MakeMailListItem(int imageIndex, std::string_view caption,
                               const std::array<std::string_view, 6>& subItems) {
  auto text = std::make_shared<AnsiString>();
  text->reserve(caption.size() + subItems[0].size() + subItems[1].size() + subItems[2].size() +
                subItems[3].size() + subItems[4].size() + subItems[5].size());
  // Start offsets of the seven texts in the joined buffer: caption "Hi" and sender "Bob" give 0,
  // 2, 5. An empty text starts where the next one does.
  std::array<std::size_t, 7> starts{};
  for (std::size_t k = 0; k < 7; ++k) {
    starts[k] = text->size();
    text->append(k == 0 ? caption : subItems[k - 1]);
  }
  // The buffer is complete and const from here on, so views into it stay valid; taken before the
  // appends they could dangle.
  const std::shared_ptr<const AnsiString> shared = std::move(text);
  auto view = [&](std::size_t k) {
    const std::size_t end = k + 1 < 7 ? starts[k + 1] : shared->size();
    return end == starts[k] ? TRowText() : TRowText(shared, std::string_view(*shared).substr(starts[k], end - starts[k]));
  };
  TMailListItem item;
  item.ImageIndex = imageIndex;
  item.Caption = view(0);
  for (std::size_t k = 0; k < 6; ++k) item.SubItems[k] = view(k + 1);
  return item;
}

TMailListItem ParseIndexLine(std::string_view line) {
  // The row outlives the caller's line, so it is split from a copy that its views keep alive.
  const auto own = std::make_shared<const AnsiString>(line);
  return ParseIndexLine(own, *own);
}

// The line must lie within the characters of text: the row holds text alive, not whatever else
// line might point to.
TMailListItem ParseIndexLine(const std::shared_ptr<const AnsiString>& text, std::string_view line) {
  std::string_view fields[8];
  std::size_t start = 0;
  // After a trailing TAB start equals line.size(), which substr still accepts, giving an empty
  // last field.
  for (int k = 0; k < 8 && start <= line.size(); ++k) {
    // The eighth field takes the rest of the line, further TABs included.
    const std::size_t tab = k == 7 ? std::string_view::npos : line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields[k] = line.substr(start);
      break;
    }
    fields[k] = line.substr(start, tab - start);
    start = tab + 1;
  }
  TMailListItem item;
  const std::string_view image = fields[0];
  // Anything else, such as "22", "016" or the "-1" written for a row without an icon, leaves
  // ImageIndex at -1.
  if (image.size() == 2 && ((image[0] == '1' && image[1] >= '6' && image[1] <= '9') ||
                            (image[0] == '2' && (image[1] == '0' || image[1] == '1'))))
    item.ImageIndex = (image[0] - '0') * 10 + (image[1] - '0');
  // An empty field holds no reference to the text; one non-empty field is enough to keep the whole
  // text in memory.
  auto view = [&text](std::string_view field) { return field.empty() ? TRowText() : TRowText(text, field); };
  item.Caption = view(fields[1]);
  for (int k = 0; k < 6; ++k) item.SubItems[k] = view(fields[k + 2]);
  return item;
}

AnsiString FormatIndexLine(const TMailListItem& item) {
  AnsiString line;
  AppendIndexLine(line, item);
  return line;
}

void AppendIndexLine(AnsiString& out, const TMailListItem& item) {
  out += std::to_string(item.ImageIndex);
  out += '\t';
  AppendField(out, item.Caption);
  for (const auto& s : item.SubItems) {
    out += '\t';
    AppendField(out, s);
  }
}

std::vector<AnsiString> SplitTextLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  ForEachTextLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

namespace {

// Date texts in time order ("9:25:00" before "10:00:00" of the same day); a text that is no date sorts after
// the dates, by its text.
int CompareDateTexts(const AnsiString& a, const AnsiString& b) {
  tv::TDateTime x = 0, y = 0;
  const bool xDate = tv::TryStrToDateTime(a, x), yDate = tv::TryStrToDateTime(b, y);
  if (xDate && yDate) return x < y ? -1 : (y < x ? 1 : 0);
  // In a mixed pair the date comes first whatever the texts say; comparing them here could
  // contradict the time order and break the sort.
  if (xDate != yDate) return xDate ? -1 : 1;
  return tv::CompareTextNoCase(a, b);
}

}  // namespace

int CompareMailListItems(const TMailListItem& a, const TMailListItem& b, int sortColumn) {
  if (sortColumn == 0) return 0;
  // Column 3 means sub-item 1, the date; a column past the last sub-item makes all rows equal.
  const int col = sortColumn < 0 ? -sortColumn : sortColumn;
  int r;
  if (col == 1)
    r = tv::CompareTextNoCase(a.Caption, b.Caption);
  else if (col - 2 == siDate)
    r = CompareDateTexts(a.SubItems[siDate], b.SubItems[siDate]);
  else if (col - 2 < static_cast<int>(a.SubItems.size()))
    r = tv::CompareTextNoCase(a.SubItems[col - 2], b.SubItems[col - 2]);
  else
    r = 0;
  // Ties stay 0 when reversed, so a stable sort keeps equal rows in their present order in both
  // directions.
  return sortColumn < 0 ? -r : r;
}

void SortMailListByColumn(TMailList& list, int column) {
  const int abs = list.SortColumn < 0 ? -list.SortColumn : list.SortColumn;
  // Clicks on column 2 give 3, then -3, then 3 again; another column starts ascending.
  list.SortColumn = abs != column + 1 ? column + 1 : -list.SortColumn;
  const int s = list.SortColumn;
  std::stable_sort(list.Items.begin(), list.Items.end(),
                   [s](const TMailListItem& a, const TMailListItem& b) { return CompareMailListItems(a, b, s) < 0; });
}

TMailStat MailStatFromField(const AnsiString& rawField) {
  // Only a wholly empty field means unread; one with an empty first line ends as msUnknown.
  if (rawField.empty()) return TMailStat::msUnread;
  const AnsiString line = FirstLine(rawField);
  if (line == "X-TV-Stat: R") return TMailStat::msRead;
  if (line == "X-TV-Stat: S") return TMailStat::msReplied;
  return TMailStat::msUnknown;
}

AnsiString ColorLabelFromField(const AnsiString& rawField) {
  const AnsiString line = FirstLine(rawField);
  // The 12 skipped bytes are the length of "X-TV-Color: ", so "X-TV-Color: Red" gives "Red"; the
  // prefix itself is not checked, and a line of 12 bytes or fewer gives no label.
  return line.size() > 12 ? line.substr(12, 10) : AnsiString();
}

int StateImageIndex(TMailStat stat, bool hasAttachment) {
  // A read mail with attachments gets 17 + 3 = 20; for msUnknown the offset is ignored.
  const int extra = hasAttachment ? kImageAttachOffset : 0;
  switch (stat) {
    case TMailStat::msUnread: return kImageUnread + extra;
    case TMailStat::msRead: return kImageRead + extra;
    case TMailStat::msReplied: return kImageReplied + extra;
    default: return -1;
  }
}
