// Showing one mail of the list, and the plain decisions of the list, the viewers and the header pane.
#include "app/MailView.h"

#include "app/FolderProperty.h"
#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

// Loads and decodes one mail for display, marks it read, and works out as plain values what the
// list, the links and the header pane are to show. SetupDisplayMime has to bind its handlers
// before ShowMailRow runs, because decoding reports the attachment state through them into
// TAppData, and ShowMailRow reads it back to pick the row's icon. The header pane goes from stored
// settings and their defaults through GetHeaderFieldText to a filled THeaderPaneContent. The
// unread cache keeps a count it has read until told to drop it.
AnsiString Join(const AnsiString& dir, const AnsiString& name) { return dir + "/" + name; }

bool StartsWithNoCase(const AnsiString& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A name that TextToColor does not know becomes 0, which is black.
TColor Named(const char* name) { return TextToColor(name).value_or(0); }

}  // namespace

// ---- the display's message object ----

void SetupDisplayMime(TQelMime& fm, TAppData& app) {
  fm.SetMainWindowDesignValues();
  fm.AttachDir = app.RootDir() + "/work/Attach";
  fm.OnAttachDecoding = [](TQelMime* sender, TContentType, const AnsiString&, AnsiString&, bool& canSave) {
    GrantAttachSave(*sender, canSave);
  };
  // The handler holds app by reference, so app has to live as long as fm can still decode.
  fm.OnEndDecode = [&app](TQelMime* sender) { LocateAttachDir(app, *sender); };
}

// Sets canSave both ways, whatever it held before. ShowMailRow switches AttachDecode off around
// its decoding, which makes the answer false there.
void GrantAttachSave(const TQelMime& fm, bool& canSave) { canSave = fm.Option.Contains(TMimeOption::AttachDecode); }

// Runs at the end of decoding, so the attachment state already belongs to the new mail when
// ShowMailRow goes on. A directory that has a name but is not on disk counts as no attachment.
void LocateAttachDir(TAppData& app, TQelMime& fm) {
  const AnsiString dir = MessageAttachDir(app.RootDir(), fm);
  if (!dir.empty() && tv::DirectoryExists(dir)) {
    app.SetHasAttachment(true);
    app.SetAttachDir(dir);
  } else {
    const AnsiString fallback = app.RootDir() + "/temp";
    if (!tv::DirectoryExists(fallback)) (void)tv::ForceDirectories(fallback);  // a failure shows an empty pane
    app.SetHasAttachment(false);
    app.SetAttachDir(fallback);
  }
  app.SetAttachName(AnsiString());
}

// ---- showing a row ----

AnsiString WithReadMark(const AnsiString& source) {
  static const AnsiString kLine = "X-TV-Stat: R\r\n";
  const std::size_t end = source.find("\r\n\r\n");
  // The cut falls after the CR LF that ends the last field. For "A: b\r\n\r\nHi" end is 4: the
  // first 6 characters stay in front, the mark follows, and the blank line and "Hi" come after it.
  if (end != AnsiString::npos) return source.substr(0, end + 2) + kLine + source.substr(end + 2);
  // Header only.
  if (source.empty() || source.ends_with("\r\n")) return source + kLine;
  return source + "\r\n" + kLine;
}

// A return before Decode leaves Shown false. A read mark that cannot be written does not stop the
// showing: the texts are still returned, with Error beside them.
TMailShowResult ShowMailRow(TMailStore& store, TQelMime& fm, std::size_t row) {
  TMailShowResult result;
  if (row >= store.List.Items.size()) return result;
  TAppData& app = store.AppData();
  const AnsiString file = store.List.Items[row].FileName();
  // Set ahead of the checks, so AppData names this row's file even when the mail cannot be shown.
  app.SetMailFileName(file);
  if (!IsPlainFileName(file)) return result;
  const AnsiString path = Join(app.FolderDir(), file);
  if (!tv::FileExists(path)) return result;
  try {
    fm.LoadFromFile(path);
  } catch (const Exception&) {
    return result;
  }
  // Showing never writes attachment files: those of received mail were written when it arrived.
  const TMimeOptions options = fm.Option;
  fm.Option.Exclude(TMimeOption::AttachDecode);
  fm.Option.Exclude(TMimeOption::ZeroByteFile);
  // The destructor puts the options back however the function is left, also when Decode throws.
  // Otherwise fm would stay with attachment decoding switched off.
  struct RestoreOptions {
    TQelMime& m;
    TMimeOptions o;
    ~RestoreOptions() { m.Option = o; }
  } restore{fm, options};
  fm.Decode();
  result.Shown = true;

  const TFolderKind kind = FolderKindOfDir(app.RootDir(), app.UserName(), app.FolderDir());
  // An X-TV-Stat field with any value counts as marked, so a marked mail is not rewritten at later
  // showings.
  if (fm.GetHeaderFieldRaw("X-TV-Stat:").empty() && kind != TFolderKind::fkOutbox && kind != TFolderKind::fkDraft) {
    // The file first: an index that says read for a file that does not would stay wrong for good.
    if (WriteMailFile(path, WithReadMark(fm.GetSource()))) {
      TMailListItem& item = store.List.Items[row];
      // The file may lack the mark while the index already shows the row as read; such a row must
      // not lower the count a second time.
      if (IsUnreadImage(item.ImageIndex) && store.List.UnreadCount > 0) --store.List.UnreadCount;
      // HasAttachment was set for this mail by LocateAttachDir during Decode.
      item.ImageIndex = app.HasAttachment() ? kImageRead + kImageAttachOffset : kImageRead;
      (void)store.SaveFolderIndex();
      result.MarkedRead = true;
    } else {
      result.Error = tv::Sjis(u8"既読にできませんでした (書き込めません): ") + file;
    }
  }
  // Both texts have to be taken before Clear.
  result.HeaderText = fm.GetHeaderText();
  result.BodyText = tv::FromWide(tv::kSystemCodePage, fm.GetBodyText());
  fm.Clear();
  return result;
}

// ---- paging ----

int NextUnreadRow(const TMailList& list, int from) {
  // A negative start counts as row 0; a start past the last row finds nothing.
  for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < list.Items.size(); ++i)
    if (IsUnreadImage(list.Items[i].ImageIndex)) return static_cast<int>(i);
  return -1;
}

// ---- drawing a row ----

std::optional<TColor> ColorLabelValue(const AnsiString& label) {
  // Ten digits at most keep v far inside 64 bits, so the range check below sees the true number
  // and not a wrapped one. "255" gives 0x0000FF, which is red, as the low byte holds red.
  if (label.empty() || label.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : label) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 0xFFFFFF) return std::nullopt;
  return static_cast<TColor>(v);
}

TMailRowDraw MailRowDrawDecision(const TMailListItem& item, bool colorMode, TColor listColor, TColor textColor,
                                 bool selected, bool focused) {
  TMailRowDraw d;
  d.Bold = IsUnreadImage(item.ImageIndex);
  const std::optional<TColor> label = ColorLabelValue(item.SubItems[siColorLabel]);
  d.Brush = listColor;
  d.Text = textColor;
  if (colorMode) {
    if (label) d.Brush = *label;
  } else if (label) {
    d.Text = *label;
  }
  // Comes after the label so that the selection colours win in both modes; Bold still shows an
  // unread mail.
  if (selected) {
    d.Brush = 0xFF0000;  // blue, as a Windows value
    d.Text = 0xFFFFFF;
  }
  d.Frame = focused;
  return d;
}

// ---- links ----

AnsiString LinkTarget(int kind, const AnsiString& token) {
  if (token.empty()) return {};
  if (kind == kTokenUrl) return StartsWithNoCase(token, "www.") ? "http://" + token : token;
  if (kind == kTokenMailAddress) return "mailto:" + token;
  return {};
}

// ---- the header pane ----

AnsiString GetHeaderFieldText(const AnsiString& header, const AnsiString& name) {
  const AnsiString field = TrimText(name);
  if (field.empty()) return {};
  THeaderString h;
  // The search key starts with a line break so that it matches at the start of a line; the header
  // gets one in front so that its first field can be found too.
  h.SetText("\r\n" + header);
  const AnsiString raw = h.GetField("\r\n" + LowerAscii(field) + ":");
  if (raw.empty()) return {};
  TMimeCharSet met = mcsUS_ASCII;
  WideString text = DetectRawCharset(raw, met);
  // Encoded words are decoded only if the raw bytes are plain ASCII. Text found to be in another
  // charset is used as DetectRawCharset returned it.
  if (met == mcsUS_ASCII) text = DecodeHeaderField(raw, /*unfold=*/true, met);
  for (char16_t& c : text)
    if (c < 0x20 || c == 0x7F) c = u' ';
  return TrimText(tv::FromWide(tv::kSystemCodePage, text));
}

THeaderDefaults HeaderDefaults(const TAppData& app) {
  THeaderDefaults d;
  // With the section present Fields stays empty, so a section that lists no fields gives a pane
  // without lines.
  if (tv::IniFile(app.IniFileName()).SectionExists("Header")) {
    d.FontColor = d.Field = Named("clBlack");
    d.Background = {Named("clRed"), Named("clYellow"), Named("clLime"), Named("clAqua"), Named("clGray")};
  } else {
    constexpr auto kWindow = static_cast<TColor>(0x80000005u), kWindowText = static_cast<TColor>(0x80000008u);
    d.Fields = "From\r\nTo\r\nSubject\r\nDate\r\n";
    d.FontColor = d.Field = kWindowText;
    d.Background = {Named("clRed"), Named("clYellow"), kWindow, Named("clAqua"), Named("clGray")};
  }
  // A data folder brought with its own normal-importance colour keeps it until the dialog stores BgColor3.
  d.Background[2] = app.ReadIniColor("ViewHead", "Lv3", d.Background[2]);
  return d;
}

THeaderPaneContent HeaderPaneContent(const TAppData& app, const AnsiString& header) {
  THeaderPaneContent pane;
  const THeaderDefaults defaults = HeaderDefaults(app);
  const AnsiString open = tv::Sjis(u8"〔"), close = tv::Sjis(u8"〕");
  const AnsiString fields = app.ReadIniLines("Header");
  for (const AnsiString& name : SplitTextLines(fields.empty() ? defaults.Fields : fields)) {
    const AnsiString value = GetHeaderFieldText(header, name);
    if (!value.empty()) pane.Lines.push_back(open + name + close + value);
  }
  // A mail without X-Priority is of normal importance, not of the importance of the mail shown before it.
  const AnsiString priority = GetHeaderFieldText(header, "X-Priority");
  static const char* const kKeys[] = {"BgColor1", "BgColor2", "BgColor3", "BgColor4", "BgColor5"};
  // Only the first character counts: "1 (Highest)" gives slot 0. A value that starts with none of
  // 1, 2, 4 and 5 falls to slot 2, normal importance.
  const char c = priority.empty() ? '3' : priority[0];
  const int slot = c == '1' ? 0 : c == '2' ? 1 : c == '4' ? 3 : c == '5' ? 4 : 2;
  // One slot picks both the key and its default, so kKeys and Background have to keep the same
  // order.
  pane.Background = app.ReadIniColor("Header", kKeys[slot], defaults.Background[static_cast<std::size_t>(slot)]);
  pane.FontName = app.ReadIniString("Header", "Font", tv::Sjis(u8"ＭＳ ゴシック"));
  pane.FontSize = app.ReadIniInteger("Header", "Size", 9);
  pane.FontColor = app.ReadIniColor("Header", "FontColor", defaults.FontColor);
  pane.FieldColor = app.ReadIniColor("Header", "Field", defaults.Field);
  pane.VerticalScrollBar = pane.Lines.size() >= 5;
  return pane;
}

// ---- folder keywords and unread counts ----

std::vector<AnsiString> ReadFolderKeywords(const AnsiString& folderDir) {
  std::vector<AnsiString> words;
  const AnsiString path = FolderPropertyFile(folderDir);
  if (!tv::FileExists(path)) return words;
  for (AnsiString& word : ReadPropertyLines(tv::IniFile(path), "KeyWord"))
    if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The path is the key as it is spelled, so one folder written in two ways is read and kept twice.
int TFolderUnreadCache::Count(const AnsiString& folderDir) {
  const auto it = FCounts.find(folderDir);
  if (it != FCounts.end()) return it->second;
  const int n = ReadFolderUnread(folderDir);
  FCounts.emplace(folderDir, n);
  return n;
}

// Reads nothing itself; the next Count does. It has to follow the writing of a count, or a Count
// in between would store the old number again.
void TFolderUnreadCache::Refresh(const AnsiString& folderDir) { FCounts.erase(folderDir); }
