// Showing one mail of the list: the display's message object, the attachment directory of a decoded mail,
// the read mark, the page-down target, how a row is drawn, link targets, the header pane's content and the
// folder's keywords. Plain code: the main window applies the results.
#pragma once

#include <array>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "app/MailStore.h"
#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

class TQelMime;

// ---- the display's message object ----

// The main window's design values with the two handlers below bound to app.
void SetupDisplayMime(TQelMime& fm, TAppData& app);
// OnAttachDecoding: an attachment may be saved only while AttachDecode is on.
void GrantAttachSave(const TQelMime& fm, bool& canSave);
// OnEndDecode: AttachDir and HasAttachment of the mail just decoded (its directory under work/Attach, named as
// the decoder names it, or the data root's "temp", created when missing); AttachName is cleared.
void LocateAttachDir(TAppData& app, TQelMime& fm);

// ---- showing a row ----

struct TMailShowResult {
  bool Shown = false;       // false: the row's file is gone or unreadable (nothing else happened)
  bool MarkedRead = false;  // the file now carries "X-TV-Stat: R" and the index says so
  AnsiString Error;         // why an unread mail stayed unread (for status panel 0)
  AnsiString HeaderText;    // the header block
  AnsiString BodyText;      // the body text as CP932
};

// Loads and decodes the row's mail in fm (no attachment file is written); the first showing of an unread mail
// outside the account's outbox and drafts rewrites the file with the read mark, then the index. The mail file
// name of AppData is set to the row's; fm is cleared at the end.
TMailShowResult ShowMailRow(TMailStore& store, TQelMime& fm, std::size_t row);
// The source with "X-TV-Stat: R" added as the last header line; nothing else changes.
[[nodiscard]] AnsiString WithReadMark(const AnsiString& source);

// ---- paging ----

// First row at or after `from` whose icon says unread; -1 when there is none.
[[nodiscard]] int NextUnreadRow(const TMailList& list, int from);

// ---- drawing a row ----

// A colour label as a colour: decimal digits giving at most $FFFFFF; nothing for "", "0" and any other text.
[[nodiscard]] std::optional<TColor> ColorLabelValue(const AnsiString& label);

struct TMailRowDraw {
  bool Bold = false;
  TColor Brush = 0xFFFFFF;
  TColor Text = 0x000000;
  bool Frame = false;  // the focused row's red frame
};
// textColor: the list's font colour (what a label-coloured background leaves as it is).
[[nodiscard]] TMailRowDraw MailRowDrawDecision(const TMailListItem& item, bool colorMode, TColor listColor,
                                               TColor textColor, bool selected, bool focused);

// ---- links ----

// Token kinds of the mail highlighter that are links.
inline constexpr int kTokenUrl = 21;
inline constexpr int kTokenMailAddress = 22;
// What a double click on a token opens: a URL ("www." gains "http://"), "mailto:" + an address; empty for
// every other kind.
[[nodiscard]] AnsiString LinkTarget(int kind, const AnsiString& token);

// ---- the header pane ----

// The display text of one header field (name without colon, letter case ignored): unfolded by dropping the
// line breaks, encoded words decoded (every charset, B and Q), control characters made blanks, trimmed.
[[nodiscard]] AnsiString GetHeaderFieldText(const AnsiString& header, const AnsiString& name);

// What the keys of section Header stand for while absent. A data folder without the section gets a pane a
// new user can read: From, To, Subject and Date, with the text, the field names and the normal-importance
// background in the palette's window colours; with the section, the stored keys' own defaults. A stored
// ViewHead Lv3 stands for the normal-importance background either way.
struct THeaderDefaults {
  AnsiString Fields;  // the field list as multi-line text, one name per CR LF ended line
  TColor FontColor = 0;
  TColor Field = 0;
  std::array<TColor, 5> Background{};  // BgColor1 .. BgColor5
};
[[nodiscard]] THeaderDefaults HeaderDefaults(const TAppData& app);

struct THeaderPaneContent {
  std::vector<AnsiString> Lines;     // "〔" + name + "〕" + value, for the configured fields that have a value
  TColor Background = 0;             // by X-Priority; normal importance without one
  AnsiString FontName;               // empty: keep the pane's font
  int FontSize = 9;
  TColor FontColor = 0;
  TColor FieldColor = 0;
  bool VerticalScrollBar = false;
};
// What section Header of the program settings makes of a header block.
[[nodiscard]] THeaderPaneContent HeaderPaneContent(const TAppData& app, const AnsiString& header);

// ---- folder keywords and unread counts ----

// KeyWord Line1..LineCount of the folder's SetProperty.dat, empty lines left out.
[[nodiscard]] std::vector<AnsiString> ReadFolderKeywords(const AnsiString& folderDir);

// The unread counts the tree draws, read once per folder and refreshed when a count is written.
class TFolderUnreadCache {
public:
  [[nodiscard]] int Count(const AnsiString& folderDir);
  void Refresh(const AnsiString& folderDir);
  void Clear() { FCounts.clear(); }

private:
  std::map<AnsiString, int> FCounts;
};
