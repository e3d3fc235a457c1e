// Building the composed mail and storing it in the send or drafts folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>

#include "app/AccountSettings.h"
#include "app/GetVerUnit.h"
#include "app/MailStore.h"
#include "app/SentMail.h"
#include "compose/ComposeDialogs.h"
#include "compose/ComposeModel.h"
#include "compose/WarningChecks.h"
#include "mail/HeaderString.h"
#include "mail/MimeParser.h"
#include "mail/MimeStrings.h"
#include "mail/OutgoingCopy.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

namespace {

WideString Wide(const AnsiString& text) { return tv::ToWide(tv::kSystemCodePage, text); }

// Stems held by the compose windows of this process (UI thread only). A multiset: two windows may re-edit
// the same stored mail.
std::multiset<AnsiString>& HeldStems() {
  static std::multiset<AnsiString> stems;
  return stems;
}

// "Name: value" with a name of visible ASCII; an empty line passes (the encoder skips it).
bool IsExtensionLine(const AnsiString& line) {
  if (line.empty()) return true;
  const std::size_t colon = line.find(':');
  if (colon == AnsiString::npos || colon == 0) return false;
  for (std::size_t k = 0; k < colon; ++k) {
    const auto c = static_cast<unsigned char>(line[k]);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

TComposeModel::~TComposeModel() { HoldStem(AnsiString()); }

void TComposeModel::HoldStem(const AnsiString& stem) {
  auto& stems = HeldStems();
  if (!FHeldStem.empty()) {
    const auto it = stems.find(FHeldStem);
    if (it != stems.end()) stems.erase(it);
  }
  FHeldStem = stem;
  if (!stem.empty()) stems.insert(stem);
}

AnsiString TComposeModel::SendFolderDir() const { return AccountDir() + "/" + FixedFolderName(TFolderKind::fkOutbox); }
AnsiString TComposeModel::DraftFolderDir() const { return AccountDir() + "/" + FixedFolderName(TFolderKind::fkDraft); }
AnsiString TComposeModel::SentFolderDir() const { return AccountDir() + "/" + FixedFolderName(TFolderKind::fkSent); }

// Two windows that name their mail in the same second must not share a stem: one would replace the other's
// mail. The digits go up past any stem held or stored; when all are taken the clock is read again.
void TComposeModel::EnsureMailFileName() {
  if (!MailName.empty()) return;
  const AnsiString folders[] = {SendFolderDir(), DraftFolderDir(), SentFolderDir()};
  auto taken = [&](const AnsiString& stem) {
    if (HeldStems().count(stem)) return true;
    for (const AnsiString& dir : folders)
      if (tv::FindNameNoCase(dir, stem + ".txt")) return true;
    return false;
  };
  for (;;) {
    const AnsiString second = tv::FormatDateTime("yyyymmdd-hhnnss", tv::Now());
    for (int n = 0; n < 100; ++n) {
      const AnsiString stem = second + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
      if (taken(stem)) continue;
      MailName = stem;
      HoldStem(stem);
      TitleText = stem;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TComposeModel::ApplyEncodeSettings() {
  static const TMimeCharSet kCharSets[] = {mcsUS_ASCII, mcsISO_2022_JP, mcsSHIFT_JIS, mcsEUC_JP, mcsUTF_7, mcsUTF_8};
  static const TAttachNameEncode kNames[] = {aeMimeB, aeRfc2231, aeJis, aeSjis};
  const int encode = AppData->ReadIniInteger("Encode", "Encode", 0);
  if (encode >= 0 && encode < 6) FM.DefaultEncodeCharSet = kCharSets[encode];
  const int attach = AppData->ReadIniInteger("Encode", "Attach", 0);
  if (attach >= 0 && attach < 4) FM.AttachNameEncode = kNames[attach];
}

WideString TComposeModel::NormalizeAddressList(const WideString& text) {
  WideString out;
  WideString rest = text;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    // An element without an address would be stored as " <>".
    if (!parsed.Address.empty()) {
      // The name as the user meant it, quoted afresh: a quoted name quoted again would gain backslashes. A
      // comment that is all the name there is becomes the name ("a@b (Name)").
      std::vector<WideString> comments;
      WideString name = UnquotePhraseW(parsed.Name, &comments);
      WideString kept;
      for (const WideString& comment : comments) {
        if (name.empty() && comments.size() == 1) {
          name = comment;
          break;
        }
        kept += u" (";
        for (const char16_t c : comment) {
          if (c == u'(' || c == u')' || c == u'\\') kept += u'\\';
          kept += c;
        }
        kept += u')';
      }
      out += QuotePhraseW(name) + kept + u" <" + parsed.Address + u">,";
    }
    // The parser shortens the rest at every element it takes; text it cannot take ends the walk.
    if (parsed.Rest.size() >= rest.size()) break;
    rest = parsed.Rest;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

void TComposeModel::NormalizeRecipients() {
  // Addresses must be ASCII: without SMTPUTF8 any other text in an envelope or header address is mangled
  // into one the user never wrote.
  for (const WideString* field : {&ToText, &CcText, &BccText}) {
    const TUnsendable bad = UnsendableAddress(*field);
    if (!bad.Typed.empty()) throw Exception(UnsendableText(bad));
  }
  ToText = NormalizeAddressList(ToText);
  CcText = NormalizeAddressList(CcText);
  BccText = NormalizeAddressList(BccText);
}

WideString TComposeModel::FromText() {
  // An account named "a,b" would otherwise make From two addresses.
  return QuotePhraseW(Wide(AccountName)) + u" <" + Wide(ReadAccountSetting("FROM", "")) + u">";
}

void TComposeModel::SetReferenceFields() {
  if (Mode == "/R") {
    if (!ThreadCut) FM.SetInReplyTo(OrgMessageId);
    FM.SetReferences(OrgMessageId);
  } else if (Mode == "/S") {
    // A re-edited mail keeps the thread it was written in, not its own id.
    if (!ThreadCut) FM.SetInReplyTo(OrgInReplyTo);
    FM.SetReferences(OrgReferences);
  } else {
    FM.SetReferences(OrgMessageId);
  }
}

void TComposeModel::RunWarningChecks() {
  WarningContinue = true;
  TWarningChecks checks(*this);
  WarningList = checks.Run();
  if (!WarningList.empty() && OnWarningDialog) WarningContinue = OnWarningDialog(WarningList);
  WarningList.clear();
  if (!WarningContinue) {
    FM.Clear();
    Abort();
  }
}

namespace {

Exception BadAccountValue(const AnsiString& key, const AnsiString& value) {
  return Exception(tv::Sjis(u8"アカウント設定の値が正しくありません: ") + key + "=" + value);
}

}  // namespace

bool TComposeModel::ReadAccountBool(const AnsiString& key, const AnsiString& def) {
  const AnsiString value = ReadAccountSetting(key, def);
  const auto b = BoolText(value);
  if (!b) throw BadAccountValue(key, value);
  return *b;
}

int TComposeModel::ReadAccountPort(const AnsiString& key, const AnsiString& def) {
  const AnsiString value = ReadAccountSetting(key, def);
  const auto n = ParsePortNumber(value);
  if (!n) throw BadAccountValue(key, value);
  return *n;
}

bool TComposeModel::SentUnchanged() const {
  return FOutboxCopy && FOutboxCopy->State == State() &&
         (SentInThisRun(FOutboxCopy->Digest) || BeingSent(FOutboxCopy->Digest));
}

void TComposeModel::SaveMailToFolder(const AnsiString& folderDir, bool intoSendFolder) {
  // An error must not cost the user what was typed: these are put back unless the store got through.
  struct Saved {
    WideString To, Cc, Bcc;
    AnsiString Signature;
  } saved{ToText, CcText, BccText, SignatureLines};
  try {
    FM.Clear();
    DroppedControls = 0;
    EnsureMailFileName();
    SignatureLines = ExpandTemplateMacros(SignatureLines);
    ApplyEncodeSettings();
    // Whatever road a header text took (a field, the address book, a re-edited mail, a property file), it
    // holds no control character once here: raw in a header line it would break the mail or add a field.
    int dropped = 0;
    for (WideString* text : {&SubjectText, &ToText, &CcText, &BccText}) dropped += tv::MakeHeaderLine(*text);
    dropped += tv::MakeHeaderLine(ReplyTo);
    for (AnsiString& line : XHeaderLines) dropped += tv::MakeHeaderLine(line);
    NormalizeRecipients();
    WideString from = FromText();
    dropped += tv::MakeHeaderLine(from);
    FM.SetFrom(from);
    FM.SetSubject(SubjectText);
    FM.SetXMailer("TARVO*VOSK Version " + GetFileVersionString(AnsiString()));
    AnsiString body = FEditor.GetEditorText() + "\r\n" + SignatureLines;
    DroppedControls = dropped + tv::EraseControlBytes(body);
    FM.SetBodyText(Wide(body));
    FM.GetAttachments().Assign(AttachFiles);
    // A Reply-To among the extension lines (a folder's standing one, say) stands for the dialog's, as it always
    // did; either is read and checked as To is, and written with the addresses as typed, comma-joined.
    WideString replyTo = Wide(ReplyTo);
    // A To, Cc or Bcc among the extension lines (a folder's standing Cc, say) adds its addresses to the field's:
    // it would otherwise take the place of what was typed, and both sends read the recipients from the stored
    // field. They are read and checked as the typed ones are.
    struct {
      const char* Name;
      WideString Typed, Added;
    } recipients[] = {{"To", ToText, {}}, {"Cc", CcText, {}}, {"Bcc", BccText, {}}};
    std::vector<AnsiString> extra;
    for (const AnsiString& line : XHeaderLines) {
      if (!IsExtensionLine(line))
        throw Exception(tv::Sjis(u8"拡張ヘッダの行が正しくありません: ") + line);
      const std::size_t colon = line.find(':');
      const AnsiString value = colon == AnsiString::npos ? AnsiString() : TrimText(line.substr(colon + 1));
      const AnsiString name = LowerAscii(line.substr(0, colon));
      const auto field = std::find_if(std::begin(recipients), std::end(recipients),
                                      [&](const auto& r) { return LowerAscii(r.Name) == name; });
      if (name == "reply-to" && !value.empty()) {
        replyTo = Wide(value);
      } else if (field != std::end(recipients) && !value.empty()) {
        const TUnsendable bad = UnsendableAddress(Wide(value));
        if (!bad.Typed.empty()) throw Exception(AnsiString(field->Name) + ": " + UnsendableText(bad));
        const WideString added = NormalizeAddressList(Wide(value));
        if (!added.empty()) field->Added += (field->Added.empty() ? u"" : u",") + added;
      } else {
        extra.push_back(line);
      }
    }
    if (const AnsiString refused = ReplyToRefusal(replyTo); !refused.empty()) throw Exception(refused);
    for (auto& r : recipients)
      if (!r.Added.empty()) r.Typed = r.Typed.empty() ? r.Added : r.Typed + u"," + r.Added;
    FM.GetExtraHeaders() = extra;
    FM.SetReplyTo(NormalizeAddressList(replyTo));
    FM.SetTo(recipients[0].Typed);
    FM.SetCc(recipients[1].Typed);
    WideString bcc = recipients[2].Typed;
    if (SendToSelf) bcc = bcc.empty() ? from : bcc + u"," + from;
    FM.SetBcc(bcc);
    SetReferenceFields();
    FM.Encode();
    RunWarningChecks();
    WriteMailFile(folderDir, intoSendFolder);
    // A new mail under the name of one recorded as sent and left in the send folder: the record no longer
    // speaks of it. Should the record not be written, its digest no longer matches the file: no harm.
    if (intoSendFolder) {
      (void)ForgetSentNotMoved(AccountDir(), MailName + ".txt");
      FOutboxCopy = TOutboxCopy{State(), SentMailDigest(FM.GetSource())};
    }
    MarkUnchanged();
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    ToText = saved.To;
    CcText = saved.Cc;
    BccText = saved.Bcc;
    SignatureLines = saved.Signature;
    FM.Clear();
    throw;
  }
}

// Into the send folder the drafts copy is moved, not copied and then deleted: a kill between the two would
// leave the mail in both folders and invite a second send. The new source is written beside the target (so a
// folder that cannot take it fails before anything changes), replaces the draft, and one rename takes the
// draft into the send folder: at every moment the mail is in exactly one of the two.
void TComposeModel::WriteMailFile(const AnsiString& folderDir, bool intoSendFolder) {
  // What a store or receive killed mid-way left in the account's folders goes now, whichever folder this store
  // writes to: its writer is gone.
  for (const AnsiString& folder : tv::ListDirectory(AccountDir(), tv::ListKind::Directories))
    (void)tv::RemoveStaleTemporaryFiles(AccountDir() + "/" + folder);
  const AnsiString target = folderDir + "/" + MailName + ".txt";
  const AnsiString draft = DraftFolderDir() + "/" + MailName + ".txt";
  if (!intoSendFolder || !tv::FileExists(draft)) {
    FM.SaveToFile(target);
    return;
  }
  const EMimeFileError failed(tv::Sjis(u8"ファイルに書き込めません: ") + target);
  const std::optional<AnsiString> temp = tv::WriteTemporaryFile(folderDir, FM.GetSource());
  if (!temp) throw failed;
  // Replaces the window's own earlier copy in the send folder, as a write would.
  auto rename = [](const AnsiString& from, const AnsiString& to) {
    return std::rename(tv::ToSystemPath(from).c_str(), tv::ToSystemPath(to).c_str()) == 0;
  };
  if (rename(*temp, draft)) {
    if (!rename(draft, target)) throw failed;
  } else {
    // The folders are on different file systems: no single step exists, so write and then delete.
    if (!rename(*temp, target)) {
      (void)tv::DeleteFile(*temp);
      throw failed;
    }
    (void)tv::DeleteFile(draft);
  }
  (void)tv::SyncDirectory(DraftFolderDir());
  (void)tv::SyncDirectory(folderDir);
}
