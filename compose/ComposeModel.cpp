// The compose model: creation in the five modes, the source mail, the property files and the macros.
#include "compose/ComposeModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "app/AccountSettings.h"
#include "app/FolderProperty.h"
#include "app/MailStore.h"
#include "compose/ComposeDialogs.h"
#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

// Builds the opening state of a compose window and answers later questions about it. Create picks
// one of five modes, loads the source mail where the mode has one, expands the templates and fills
// the public fields and the editor. FM holds the source mail only while Create runs, so what is
// needed after that is copied into the FSource and Org fields. Beside each CP932 text runs a list
// of marks, one for each "?" in it, empty where the "?" was typed; texts and marks have to be
// joined in the same order. Changed compares the present state with the last snapshot.
AnsiString Ansi(const WideString& text) { return tv::FromWide(tv::kSystemCodePage, text); }
WideString Wide(const AnsiString& text) { return tv::ToWide(tv::kSystemCodePage, text); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Works on bytes, so a CP932 trail byte between A and Z changes too. The result serves for
// comparing only; ExtensionFields returns the name as it was written.
AnsiString LowerAscii(AnsiString text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// Header fields that the store writes itself; a re-edited mail gives back every other field.
bool IsStoredField(const AnsiString& lowerName) {
  static const std::array<std::string_view, 15> kNames = {
      "date",        "from",        "subject",      "reply-to",     "to",       "cc",        "bcc",
      "message-id",  "in-reply-to", "references",   "mime-version", "x-mailer", "x-tv-stat", "x-tv-color",
      "x-tv-refused"};
  for (std::string_view n : kNames)
    if (lowerName == n) return true;
  // Searching backwards from position 0 tests the start alone, so this takes in every field whose
  // name begins with "content-".
  return lowerName.rfind("content-", 0) == 0;
}

// The fields of a header block as "Name: value", unfolded.
std::vector<AnsiString> ExtensionFields(const AnsiString& header) {
  std::vector<AnsiString> fields;
  AnsiString current;
  // Ends the field collected so far. It is dropped when it has no colon, an empty name, a blank in
  // the name or a name the store writes. "X-A:" without a value is kept as "X-A: ".
  auto flush = [&] {
    if (current.empty()) return;
    const std::size_t colon = current.find(':');
    if (colon != AnsiString::npos && colon > 0) {
      const AnsiString name = current.substr(0, colon);
      AnsiString value = current.substr(colon + 1);
      const std::size_t start = value.find_first_not_of(" \t");
      value = start == AnsiString::npos ? AnsiString() : value.substr(start);
      if (name.find_first_of(" \t") == AnsiString::npos && !IsStoredField(LowerAscii(name)))
        fields.push_back(name + ": " + value);
    }
    current.clear();
  };
  for (const AnsiString& line : LinesOfText(header)) {
    if (line.empty()) continue;
    // A continuation line: its leading blanks become one space, so "X-A: one" followed by a tab
    // and "two" gives "X-A: one two". A line of blanks only adds nothing.
    if (line[0] == ' ' || line[0] == '\t') {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start != AnsiString::npos) current += " " + line.substr(start);
      continue;
    }
    flush();
    current = line;
  }
  // The last field has no following line to end it.
  flush();
  return fields;
}

}  // namespace

// Only the extension goes, the directory stays: "in/12.txt" gives "in/12". A dot before the last
// "/" belongs to a directory, so "a.b/12" comes back whole.
AnsiString FileStem(const AnsiString& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return fileName;
  return fileName.substr(0, dot);
}

// Takes over the parameters and reads no mail or settings; AppData does not exist until Create has
// run.
TComposeModel::TComposeModel(const TComposeParams& params, IComposeEditor& editor) : FEditor(editor) {
  FM.SetComposeWindowDesignValues();
  SetupMainScrambler(Scrambler);
  DataRoot = params.DataRoot;
  Mode = params.Mode;
  AccountName = params.AccountName;
  FolderDir = params.FolderDir;
  SelectedFile = params.SelectedFile;
}

// The source mail has to be loaded before a template is read, because the macros take their values
// from the Org fields. A mode that is none of the five sets no texts, yet the settings are still
// read and the snapshot taken.
void TComposeModel::Create() {
  AppData = std::make_unique<TAppData>(DataRoot);
  FM.Clear();
  XHeaderLines.clear();
  AttachFiles.clear();
  SignatureLines.clear();

  // What each "?" of the opening body stands for, in order.
  std::vector<WideString> marks;
  if (Mode == "/N") {
    TitleText = tv::Sjis(u8"新規メール");
    ModeText = TitleText;
    ReadDefaultAddresses();
    const AnsiString body = ReadMessageTemplate(&marks);
    if (!body.empty()) FEditor.SetEditorText(body);
    SignatureLines = ReadSignatureLines();
    XHeaderLines = LinesOfText(ReadXHeaderLines());
  } else if (Mode == "/R") {
    TitleText = tv::Sjis(u8"返信メール");
    ModeText = TitleText;
    // When the file is not there this does nothing, and FSourceLoaded tells the steps below
    // whether FM holds a mail.
    LoadOriginalMail();
    std::vector<WideString> replyMarks;
    const AnsiString reply = ReadReplyTemplate(&replyMarks);
    // The answer goes to the Reply-To addresses, and to the From only when there are none.
    ToText = FSourceReplyTo.empty() ? FSourceFrom : FSourceReplyTo;
    TBodyText quoted;
    if (FSourceLoaded) {
      // CreateReply works on FM itself, so subject and body are read from it afterwards, while the
      // FSource fields still hold the source's own values.
      FM.CreateReply(WideString(), true, true);
      SubjectText = FM.GetSubject();
      quoted = ToBodyText(FM.GetBodyText());
    }
    const AnsiString body = ReadMessageTemplate(&marks) + reply + quoted.Text;
    // Same order as the body: message template, reply template, quotation. If the template has one
    // "?" and the quotation two, the first mark is the template's; another order would give the
    // marks to the wrong characters.
    marks.insert(marks.end(), replyMarks.begin(), replyMarks.end());
    marks.insert(marks.end(), quoted.Marks.begin(), quoted.Marks.end());
    FEditor.ClearEditor();
    if (!body.empty()) FEditor.SetEditorText(body);
    SignatureLines = ReadSignatureLines();
    XHeaderLines = LinesOfText(ReadXHeaderLines());
  } else if (Mode == "/S") {
    TitleText = FileStem(SelectedFile);
    ModeText = tv::Sjis(u8"再編集");
    LoadOriginalMail();
    ToText = FSourceTo;
    SubjectText = FSourceSubject;
    TBodyText body;
    if (FSourceLoaded) body = ToBodyText(FM.GetBodyText());
    // The store puts a CR LF after the editor's text: it goes again, or every re-edit would add one.
    if (body.Text.ends_with("\r\n")) body.Text.resize(body.Text.size() - 2);
    // The CR LF cut off above holds no "?", so the marks still fit the shortened text.
    marks = body.Marks;
    FEditor.ClearEditor();
    if (!body.Text.empty()) FEditor.SetEditorText(body.Text);
    if (FSourceLoaded) RestoreReEditExtras();
    MailName = FileStem(SelectedFile);
    HoldStem(MailName);
  } else if (Mode == "/F") {
    TitleText = tv::Sjis(u8"新規メール");
    ModeText = tv::Sjis(u8"差出人へ新規メール");
    LoadOriginalMail();
    ToText = FSourceFrom;
    const AnsiString body = ReadMessageTemplate(&marks);
    FEditor.ClearEditor();
    if (!body.empty()) FEditor.SetEditorText(body);
    SignatureLines = ReadSignatureLines();
    XHeaderLines = LinesOfText(ReadXHeaderLines());
  } else if (Mode == "/T") {
    TitleText = tv::Sjis(u8"メール転送");
    ModeText = TitleText;
    LoadOriginalMail();
    ToText.clear();
    // The prefix is put on without looking at the subject: "Fw: a" becomes "Fw: Fw: a".
    SubjectText = u"Fw: " + FSourceSubject;
    const TBodyText source = FSourceLoaded ? ToBodyText(FM.GetBodyText()) : TBodyText();
    const AnsiString body = ReadMessageTemplate(&marks) + OrgFrom + tv::Sjis(u8"さんのメールを転送します") +
                            "\r\n----\r\n\r\n" + source.Text;
    // Index 19 holds the marks of OrgFrom, which stands in the body here without going through a
    // macro. The fixed words around it hold no "?" and need no marks.
    marks.insert(marks.end(), FFieldMarks[19].begin(), FFieldMarks[19].end());
    marks.insert(marks.end(), source.Marks.begin(), source.Marks.end());
    FEditor.ClearEditor();
    // No test for an empty body: the fixed forward line is always in it.
    FEditor.SetEditorText(body);
    SignatureLines = ReadSignatureLines();
    XHeaderLines = LinesOfText(ReadXHeaderLines());
  }
  OpeningLost = JoinLost(marks);
  FEditor.SetEditorStandIns(StandInsByOrder(FEditor.GetEditorText(), marks));
  // ReplyTo gave the templates the source's Reply-To; as the new mail's own it is the user's to set. A
  // re-edited mail keeps its own.
  if (Mode != "/S") ReplyTo.clear();
  // The source mail is dropped here; anything that reads it, such as RestoreReEditExtras, has to
  // run earlier.
  FM.Clear();
  FRecipientState = 0;
  LoadWriteSettings();
  // Stays last, so that everything filled in above counts as the unchanged state.
  MarkUnchanged();
}

// The parts whose change counts as an edit. Reply-To, signature and extension headers are not
// among them, so altering one of those alone leaves Changed false.
TComposeModel::TKeptState TComposeModel::State() const {
  return {FEditor.GetEditorText(), ToText, CcText, BccText, SubjectText, AttachFiles};
}

// Compares contents, not events: a character typed and deleted again leaves the mail unchanged.
bool TComposeModel::Changed() const { return !(State() == FKept); }

void TComposeModel::MarkUnchanged() { FKept = State(); }

// Needs the AppData that Create makes. A missing key reads as false.
void TComposeModel::LoadWriteSettings() {
  StayOnTop = AppData->ReadIniBool("Editor", "onTop", false);
  SaveToClose = AppData->ReadIniBool("Editor", "SaveToClose", false);
  SendToSelf = AppData->ReadIniBool("Editor", "BCC", false);
}

// ---- source mail ----

void TComposeModel::LoadOriginalMail() {
  const AnsiString path = FolderDir + "/" + SelectedFile;
  if (SelectedFile.empty() || !tv::FileExists(path)) return;
  FM.Clear();
  FM.AttachDir = DataRoot + "/work/Attach/";
  FM.LoadFromFile(path);
  FM.Decode();
  CopyOriginalFields();
  // Set last, so an exception while loading or decoding leaves it as it was.
  FSourceLoaded = true;
}

// Fills two sets from FM: the FSource fields keep Unicode for the recipient and subject inputs,
// the Org fields are CP932 for the templates. The conversion can turn characters into "?", and
// FFieldMarks keeps what they were.
void TComposeModel::CopyOriginalFields() {
  // The recipient fields take the address lists (a decoded name that holds a comma stays one name there); the
  // template fields and the forward line are read by people: names as their owners wrote them, whether the
  // header carried them as encoded words or as quoted strings (the quotes and escapes are header syntax).
  FSourceFrom = FM.GetAddressList("From:");
  FSourceSubject = FM.GetSubject();
  FSourceTo = FM.GetAddressList("To:");
  FSourceCc = FM.GetAddressList("Cc:");
  FSourceBcc = FM.GetAddressList("Bcc:");
  FSourceReplyTo = FM.GetAddressList("Reply-To:");
  const WideString from = PlainAddressListW(FSourceFrom), to = PlainAddressListW(FSourceTo),
                   cc = PlainAddressListW(FSourceCc), sender = PlainAddressListW(FM.GetAddressList("Sender:"));
  OrgFrom = Ansi(from);
  OrgSubject = Ansi(FSourceSubject);
  OrgTo = Ansi(to);
  OrgCc = Ansi(cc);
  OrgSender = Ansi(sender);
  OrgMessageId = FM.GetMessageId();
  OrgContentType = FM.GetContentType();
  OrgInReplyTo = FM.GetInReplyTo();
  OrgReferences = FM.GetReferences();
  ReplyTo = Ansi(FSourceReplyTo);
  OrgXMailer = FM.GetXMailer();
  OrgDate = tv::DateTimeToStr(FM.GetDate());
  // The index is the Field number of the macro table in ExpandTemplateMacros. Fields not filled
  // below keep an empty list, so a "?" in their values counts as typed.
  for (auto& m : FFieldMarks) m.clear();
  FFieldMarks[19] = ToBodyText(from).Marks;
  FFieldMarks[20] = ToBodyText(FSourceSubject).Marks;
  FFieldMarks[21] = ToBodyText(to).Marks;
  FFieldMarks[22] = ToBodyText(cc).Marks;
  FFieldMarks[23] = ToBodyText(sender).Marks;
  // Taken from the plain form, because that is what "%replyto%" inserts; marks are used only if
  // their number equals that of the "?" in the value.
  FFieldMarks[28] = ToBodyText(PlainAddressListW(FSourceReplyTo)).Marks;
}

// A re-edited mail also gets back what the store wrote from it: Cc, Bcc, the attachments and, from the
// account's own outgoing folders, its extension headers (elsewhere the extra fields are trace fields).
void TComposeModel::RestoreReEditExtras() {
  // Reads FM, so it has to run before Create clears it. To and Subject are set by Create itself.
  CcText = FSourceCc;
  BccText = FSourceBcc;
  // An attachment without a file name, or whose file is gone, is left out without notice.
  for (const auto& item : FM.GetAttachments().Items)
    if (!item.FileName.empty() && tv::FileExists(item.FileName)) AttachFiles.push_back(item.FileName);
  const TFolderKind kind = FolderKindOfDir(DataRoot, AccountName, FolderDir);
  if (kind == TFolderKind::fkOutbox || kind == TFolderKind::fkDraft || kind == TFolderKind::fkSent)
    XHeaderLines = ExtensionFields(FM.GetHeader().Text());
}

// ---- property files ----

AnsiString TComposeModel::FolderPropertyFile() const { return ::FolderPropertyFile(FolderDir); }
// The leading "::" reaches the free function, which the member of the same name hides.
AnsiString TComposeModel::AccountPropertyFile() const { return ::FolderPropertyFile(AccountDir()); }

// With fallBack the lookup gets the account's directory as well as the folder's, otherwise the
// folder's file alone is read. Every line gets a CR LF, the last one too, so texts can be appended
// directly; no lines give an empty text.
AnsiString TComposeModel::ReadPropertyLines(const AnsiString& section, bool fallBack) const {
  const std::vector<AnsiString> lines =
      fallBack ? LookupPropertyLines(FolderDir, AccountDir(), section)
               : ::ReadPropertyLines(tv::IniFile(FolderPropertyFile()), section);
  AnsiString text;
  for (const AnsiString& line : lines) text += line + "\r\n";
  return text;
}

// The message template comes from the folder alone, while reply template, signature and extension
// headers may fall back to the account.
AnsiString TComposeModel::ReadMessageTemplate(std::vector<WideString>* marks) {
  return ExpandTemplateMacros(ReadPropertyLines("MesTemplate", false), marks);
}

AnsiString TComposeModel::ReadReplyTemplate(std::vector<WideString>* marks) {
  return ExpandTemplateMacros(ReadPropertyLines("ResTemplate", true), marks);
}

// The macros stay unexpanded here; StandingLost expands them when it needs their marks.
AnsiString TComposeModel::ReadSignatureLines() { return ReadPropertyLines("Signature", true); }

AnsiString TComposeModel::ReadXHeaderLines() {
  AnsiString text = ReadPropertyLines("XHeader", true);
  // A text that is not empty ends with the CR LF ReadPropertyLines added, so these two bytes are
  // that break.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

// Without a property file the four fields keep what they had.
void TComposeModel::ReadDefaultAddresses() {
  if (!tv::FileExists(FolderPropertyFile())) return;
  const TFolderProperty property = LoadFolderProperty(FolderDir);
  ToText = Wide(property.To);
  CcText = Wide(property.Cc);
  BccText = Wide(property.Bcc);
  SubjectText = Wide(property.Subject);
}

// ---- macros ----

AnsiString TComposeModel::ReadAccountSetting(const AnsiString& key, const AnsiString& def) {
  return ::ReadAccountSetting(DataRoot, AccountName, Scrambler, key, def);
}

// One left-to-right scan: at each "%" the macros are tried in table order, and an inserted value is never
// scanned again (a sender's Subject holding "%address%" stays as it is).
AnsiString TComposeModel::ExpandTemplateMacros(const AnsiString& text, std::vector<WideString>* marks) {
  struct Macro {
    const char* Name;
    const char* Token;  // date token, or nullptr
    // Selects the value in the switch below and the marks in FFieldMarks, so a new number has to
    // fit all three places. Date macros go by their token and share 0.
    int Field;
  };
  // Names have to be lower case, since only the text is lowered for the comparison. The closing
  // "%" keeps any name from being the start of another: "%m%" cannot match "%mm%".
  static const Macro kMacros[] = {
      {"%yyyy%", "yyyy", 0}, {"%yy%", "yy", 0},     {"%mm%", "mm", 0},       {"%m%", "m", 0},
      {"%dd%", "dd", 0},     {"%d%", "d", 0},       {"%ddd%", "ddd", 0},     {"%dddd%", "dddd", 0},
      {"%mmm%", "mmm", 0},   {"%mmmm%", "mmmm", 0}, {"%hh%", "hh", 0},       {"%h%", "h", 0},
      {"%nn%", "nn", 0},     {"%n%", "n", 0},       {"%ss%", "ss", 0},       {"%s%", "s", 0},
      {"%name%", nullptr, 17},       {"%address%", nullptr, 18},   {"%from%", nullptr, 19},
      {"%subject%", nullptr, 20},    {"%to%", nullptr, 21},        {"%cc%", nullptr, 22},
      {"%sender%", nullptr, 23},     {"%messageid%", nullptr, 24}, {"%contenttype%", nullptr, 25},
      {"%inreplyto%", nullptr, 26},  {"%references%", nullptr, 27}, {"%replyto%", nullptr, 28},
      {"%xmailer%", nullptr, 29},    {"%date%", nullptr, 30},      {"%fname%", nullptr, 31},
      {"%faddress%", nullptr, 32},
  };
  auto value = [this](const Macro& m) -> AnsiString {
    if (m.Token) return tv::FormatDateTime(m.Token, tv::Now());
    switch (m.Field) {
      case 17: return AccountName;
      case 18: return ReadAccountSetting("FROM", "");
      case 19: return OrgFrom;
      case 20: return OrgSubject;
      case 21: return OrgTo;
      case 22: return OrgCc;
      case 23: return OrgSender;
      case 24: return OrgMessageId;
      case 25: return OrgContentType;
      case 26: return OrgInReplyTo;
      case 27: return OrgReferences;
      // ReplyTo holds the address list form, so it is brought to the plain form only here.
      case 28: return Ansi(PlainAddressListW(Wide(ReplyTo)));
      case 29: return OrgXMailer;
      case 30: return OrgDate;
      // Name and address are cut from the Unicode From, not from OrgFrom, and converted
      // afterwards.
      case 31: return Ansi(PlainNameW(ParseAddressW(FSourceFrom).Name));
      case 32: return Ansi(ParseAddressW(FSourceFrom).Address);
    }
    return {};
  };
  // A "?" of the template itself was typed; one of a source field's value may stand for a lost character.
  auto literal = [marks](std::string_view piece) {
    // Growing the list adds empty marks: "Why? When?" adds two. "?" (0x3F) lies below the CP932
    // trail bytes, so counting bytes counts characters.
    if (marks) marks->resize(marks->size() + static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '?')));
  };
  auto inserted = [this, marks, &literal](const Macro& m, const AnsiString& value) {
    if (!marks) return;
    const auto count = static_cast<std::size_t>(std::count(value.begin(), value.end(), '?'));
    const std::vector<WideString>& field = FFieldMarks[m.Field];
    // Marks are given out by position, so they are used only when there is exactly one for each
    // "?". With three "?" and two marks the assignment would be a guess, and all three count as
    // typed.
    if (count > 0 && field.size() == count) {
      marks->insert(marks->end(), field.begin(), field.end());
      return;
    }
    // Parts of the From: which "?" is which is not known, so each names what the From lost.
    const WideString fromLost = m.Field == 31 || m.Field == 32 ? JoinLost(FFieldMarks[19]) : WideString();
    if (fromLost.empty()) literal(value);
    else marks->insert(marks->end(), count, fromLost);
  };
  // "%" (0x25) is never a CP932 trail byte, so every "%" starts a character and a byte scan is safe.
  AnsiString out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t percent = text.find('%', pos);
    if (percent == AnsiString::npos) {
      out.append(text, pos, AnsiString::npos);
      literal(std::string_view(text).substr(pos));
      break;
    }
    out.append(text, pos, percent - pos);
    // Each piece is passed on right after it is appended, which keeps marks and output in step.
    literal(std::string_view(text).substr(pos, percent - pos));
    const Macro* hit = nullptr;
    for (const Macro& m : kMacros) {
      const std::string_view name(m.Name);
      // Keeps the comparison below inside the text when a "%" stands near its end.
      if (text.size() - percent < name.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) same = LowerAscii(text[percent + k]) == name[k];
      if (same) {
        hit = &m;
        break;
      }
    }
    if (hit) {
      const AnsiString v = value(*hit);
      inserted(*hit, v);
      out += v;
      // Skips the whole macro, its closing "%" included: in "%cc%to%" only "%cc%" is replaced and
      // "to%" stays.
      pos = percent + std::string_view(hit->Name).size();
    } else {
      out += '%';
      // Skips one byte only, so the next "%" can still open a macro: "100%%to%" gives "100%" and
      // then the To value.
      pos = percent + 1;
    }
  }
  return out;
}

// ---- recipient field ----

const char* TComposeModel::RecipientCaption(int state) {
  switch (state) {
    case 1: return "CC:";
    case 2: return "BCC:";
    default: return "TO:";
  }
}

// Goes from To to Cc to Bcc and back to To. SetRecipientText writes to the current field, so an
// edited text has to be stored before this call or it would land in the next field.
WideString TComposeModel::CycleRecipient() {
  FRecipientState = (FRecipientState + 1) % 3;
  return RecipientText();
}

// State 0 is To here, in RecipientCaption and in SetRecipientText; the three have to agree, or a
// text would appear under the wrong caption.
const WideString& TComposeModel::RecipientText() const {
  switch (FRecipientState) {
    case 1: return CcText;
    case 2: return BccText;
    default: return ToText;
  }
}

void TComposeModel::SetRecipientText(const WideString& text) {
  switch (FRecipientState) {
    case 1: CcText = text; break;
    case 2: BccText = text; break;
    default: ToText = text; break;
  }
}

AnsiString TComposeModel::Caption() const {
  return tv::Sjis(u8"TARVO☆VOSK - ") + AccountName + " - " + TitleText;
}

WideString TComposeModel::StandingLost() {
  const AnsiString text = FEditor.GetEditorText();
  const TStandInList standIns = FEditor.EditorStandIns();
  std::vector<WideString> lost;
  lost.reserve(standIns.size() + 1);
  for (const TStandIn& s : standIns) lost.push_back(s.Lost);
  // A record that does not fit the text cannot tell which "?" are which: while any stands, each may be one.
  if (!StandInsFit(text, standIns) && text.find('?') == AnsiString::npos) lost.clear();
  (void)ExpandTemplateMacros(SignatureLines, &lost);
  return JoinLost(lost);
}

void TComposeModel::FolderRenamed(const AnsiString& oldDir, const AnsiString& newDir) {
  // "/" is never a CP932 trail byte: a byte prefix is a path prefix.
  auto under = [&](const AnsiString& dir) { return dir == oldDir || dir.starts_with(oldDir + "/"); };
  // Only the front is exchanged: "/d/in" renamed to "/d/old" turns "/d/in/a" into "/d/old/a".
  if (under(FolderDir)) FolderDir = newDir + FolderDir.substr(oldDir.size());
  // The account name changes only when the account's own directory was renamed and still lies
  // under DataRoot: with "/d" as DataRoot, "/d/Work" gives "Work".
  if (oldDir == AccountDir() && newDir.starts_with(DataRoot + "/")) AccountName = newDir.substr(DataRoot.size() + 1);
}
