// The pre-send checks over the compose model.
#include "compose/WarningChecks.h"

#include <algorithm>
#include <cstdint>

#include "compose/ComposeModel.h"
#include "mail/MimeCharSet.h"
#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

// Turns a compose model into a list of warning and notice lines. Run looks up a switch for each
// check, then either adds a fixed text when a predicate is true or calls a check that adds lines
// of its own; both go into the shared WarningList. The address checks draw on RecipientAddresses,
// and those that look for certain domains pass through DomainPart and TableMatches. Text is
// handled as Shift_JIS bytes, so the scanning helpers step over double-byte characters whole. The
// sort and the help topics read kind and number back from the finished text, so they depend on how
// each line begins.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// ASCII letters lowered, double-byte characters (whose trail bytes may be letters) kept.
AnsiString LowerAsciiChars(const AnsiString& text) {
  // Works on a copy of the same length, so byte positions in the result match those in the input.
  AnsiString out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (tv::IsSjisLeadByte(c)) {
      // Skips the trail byte, which can lie in the range of "A" to "Z": 0x83 0x41 is one katakana,
      // and lowering its second byte would make it another character.
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Byte index of the first / last single-byte character in `set`, walking characters.
std::size_t FindChar(const AnsiString& text, const char* set, bool last) {
  // Stays npos when no character of the set occurs, which callers test before they cut the string.
  std::size_t found = AnsiString::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (tv::IsSjisLeadByte(c)) {
      // A trail byte can equal "\" (0x5C) or "@" (0x40). In 0x95 0x5C, one kanji, a plain byte
      // search would see a directory separator.
      ++i;
      continue;
    }
    for (const char* p = set; *p; ++p)
      if (text[i] == *p) {
        found = i;
        // With last set the walk goes on, and found ends at the rightmost match. Searching
        // backwards would not do, since a byte alone does not tell whether it is a trail byte.
        if (!last) return found;
      }
  }
  return found;
}

// A missing key reads as 0, so a check stays off until the ini file turns it on.
bool SwitchOn(TComposeModel& model, const char* key) {
  return model.AppData->ReadIniInteger("Warning", key, 0) != 0;
}

}  // namespace

// clang-format off
const TDomainTables& DefaultDomainTables() {
  // Built on the first call and kept until the program ends, so the reference that TWarningChecks
  // holds by default stays valid.
  static const TDomainTables tables{
      // Mobile carriers: four carrier domains, one domain that also covers its subdomains, one pattern.
      {{"@docomo.ne.jp"}, {"@ezweb.ne.jp"}, {"@softbank.ne.jp"}, {"@ymobile.ne.jp"}, {"au.com"},
       {"@dk-", ".pdx.ne.jp"}},
      // Mailing-list services: four service domains and one pattern.
      {{"@googlegroups.com"}, {"@groups.io"}, {"@freelists.org"}, {"@lists.sourceforge.net"},
       {"@ml-", ".freeml.com"}},
      "@docomo.ne.jp"};
  return tables;
}
// clang-format on

const std::vector<const char*>& WarningSwitchKeys() {
  // The first 13 keys follow kFixed in Run and the last 9 follow kChecks. Run does not read this
  // list, so a new check needs its key in both places.
  static const std::vector<const char*> keys = {
      "TO",           "Subject",         "Body",           "Reply",       "SMTPAuth",    "BeforeSmtp",
      "CC",           "BCC",             "Attach",         "Send",        "InReply",     "XHeader",
      "Signature",    "AttachExists",    "AttachExtension", "MailAddressVal", "MailingList", "AttachTotal",
      "Mobile",       "docomo",          "RcptList",       "LineLength"};
  return keys;
}

// Both arguments are kept as references and must outlive this object.
TWarningChecks::TWarningChecks(TComposeModel& model, const TDomainTables& tables) : FModel(model), FTables(tables) {}

std::vector<AnsiString> TWarningChecks::Run() {
  // Without this a second Run on the same object would return the earlier lines again.
  WarningList.clear();
  struct Fixed {
    const char* Key;
    bool (TWarningChecks::*Test)();
    const char8_t* Line;
  };
  // The texts are the program's own, misspellings included: users know them by sight.
  static const Fixed kFixed[] = {
      {"TO", &TWarningChecks::HasNoTo, u8"[警告01] Toアドレス(送信先)が指定されていません"},
      {"Subject", &TWarningChecks::HasNoSubject, u8"[警告02] 件名がありません"},
      {"Body", &TWarningChecks::HasNoBody, u8"[警告03] 本文がありません"},
      {"Reply", &TWarningChecks::HasReplyTo, u8"[警告04] Reply-Toフィールドが設定されています"},
      {"SMTPAuth", &TWarningChecks::IsSmtpAuth, u8"[警告05] SMTP認証を試みます"},
      {"BeforeSmtp", &TWarningChecks::IsPopBeforeSmtp, u8"[警告06] Pop Before Smtp 認証を試みます"},
      {"CC", &TWarningChecks::HasCc, u8"[注意01] Ccアドレス(送信先)が指定されています"},
      {"BCC", &TWarningChecks::HasBcc, u8"[注意02] Bccアドレス(送信先)が指定されいます"},
      {"Attach", &TWarningChecks::HasAttachment, u8"[注意03] ファイルが添付されています"},
      {"Send", &TWarningChecks::IsAlreadySent, u8"[注意04] すでに送信が完了しいてます"},
      {"InReply", &TWarningChecks::HasInReplyTo, u8"[注意05] In-Reply-Toフィールドが設定されています"},
      {"XHeader", &TWarningChecks::HasXHeader, u8"[注意06] 拡張ヘッダフィールドが設定されています"},
      {"Signature", &TWarningChecks::HasNoSignature, u8"[注意07] 署名がありません"},
  };
  // The switch is tested before the predicate, so an account value that would raise is not read
  // while its check is off.
  for (const Fixed& f : kFixed)
    if (SwitchOn(FModel, f.Key) && (this->*f.Test)()) WarningList.push_back(S(f.Line));
  // These checks return nothing because one of them may add several lines, or a line with a path,
  // address or line number in it.
  struct Check {
    const char* Key;
    void (TWarningChecks::*Run)();
  };
  static const Check kChecks[] = {
      {"AttachExists", &TWarningChecks::CheckAttachFilesExist},
      {"AttachExtension", &TWarningChecks::CheckAttachExtensions},
      {"MailAddressVal", &TWarningChecks::CheckAddressValidity},
      {"MailingList", &TWarningChecks::CheckMailingListAddresses},
      {"AttachTotal", &TWarningChecks::CheckAttachTotalSize},
      {"Mobile", &TWarningChecks::CheckMobileAddresses},
      {"docomo", &TWarningChecks::CheckCarrierBodySize},
      {"RcptList", &TWarningChecks::CheckRecipientCount},
      {"LineLength", &TWarningChecks::CheckLineLength},
  };
  for (const Check& c : kChecks)
    if (SwitchOn(FModel, c.Key)) (this->*c.Run)();
  return WarningList;
}

// ---- predicates ----

bool TWarningChecks::HasNoTo() { return FModel.ToText.empty(); }
bool TWarningChecks::HasNoSubject() { return FModel.FM.GetSubject().empty(); }
// Looks at the editor's text, while the size and line-length checks below take the body from FM.
bool TWarningChecks::HasNoBody() { return FModel.EditorText().empty(); }
bool TWarningChecks::HasReplyTo() { return !FModel.FM.GetReplyTo().empty(); }
bool TWarningChecks::IsSmtpAuth() { return FModel.ReadAccountBool("SMTPAUTH", "0"); }
bool TWarningChecks::IsPopBeforeSmtp() { return FModel.ReadAccountBool("PopBeforeSmtp", "0"); }
bool TWarningChecks::HasCc() { return !FModel.CcText.empty(); }
bool TWarningChecks::HasBcc() { return !FModel.BccText.empty(); }
bool TWarningChecks::HasAttachment() { return !FModel.AttachFiles.empty(); }
// Nothing tells a mail that went out already from one that did not.
bool TWarningChecks::IsAlreadySent() { return false; }
bool TWarningChecks::HasInReplyTo() { return !FModel.FM.GetInReplyTo().empty(); }
bool TWarningChecks::HasXHeader() { return !FModel.FM.GetExtraHeaders().empty(); }
bool TWarningChecks::HasNoSignature() { return FModel.SignatureLines.empty(); }

// ---- checks ----

AnsiString TWarningChecks::DomainPart(const AnsiString& address) {
  const std::size_t at = FindChar(address, "@", false);
  return at == AnsiString::npos ? AnsiString() : address.substr(at);
}

bool TWarningChecks::IsRiskyExtension(const AnsiString& path) {
  // The last dot counts: "photo.jpg.exe" is judged by ".exe".
  const std::size_t dot = FindChar(path, ".", true);
  if (dot == AnsiString::npos) return false;
  const std::size_t sep = FindChar(path, "/\\:", true);
  // A dot before the last separator belongs to a directory. In "C:\a.b\readme" the dot is at 4 and
  // the separator at 6, so the file has no extension.
  if (sep != AnsiString::npos && sep > dot) return false;
  static const char* const kRisky[] = {".exe", ".bat", ".xls", ".doc", ".com", ".pif",
                                       ".vbs", ".scr", ".js",  ".htm", ".html"};
  // The extension is compared whole and in lower case: "A.EXE" matches ".exe", but ".docx" does
  // not match ".doc".
  const AnsiString ext = LowerAsciiChars(path.substr(dot));
  return std::any_of(std::begin(kRisky), std::end(kRisky), [&](const char* r) { return ext == r; });
}

bool TWarningChecks::TableMatches(const std::vector<std::vector<AnsiString>>& table, const AnsiString& domain) {
  // An address without "@" has an empty domain part and so belongs to no table.
  if (domain.empty()) return false;
  const AnsiString lower = LowerAsciiChars(domain);
  return std::any_of(table.begin(), table.end(), [&](const std::vector<AnsiString>& entry) {
    // The test for an empty entry is needed because all_of is true over no pieces, which would
    // make such an entry match every domain. With two pieces, "@dk-x.pdx.ne.jp" holds both "@dk-"
    // and ".pdx.ne.jp" and matches.
    return !entry.empty() && std::all_of(entry.begin(), entry.end(), [&](const AnsiString& piece) {
      return lower.find(LowerAsciiChars(piece)) != AnsiString::npos;
    });
  });
}

std::vector<AnsiString> TWarningChecks::RecipientAddresses() {
  std::vector<AnsiString> out;
  for (const WideString& field :
       {FModel.FM.GetAddressList("To:"), FModel.FM.GetAddressList("Cc:"), FModel.FM.GetAddressList("Bcc:")}) {
    // Each field is converted to the system code page first, since the domain tables and FindChar
    // work on bytes.
    AnsiString rest = ExtractAddresses(tv::FromWide(tv::kSystemCodePage, field));
    while (!rest.empty()) {
      AnsiString name, next, address;
      ParseAddress(rest, name, next, address);
      // Nothing is filtered: an address in both To and Cc comes out twice and is reported twice.
      out.push_back(address);
      // Goes on only while the remainder gets shorter, which guarantees that the loop ends.
      if (next.size() >= rest.size()) break;
      rest = next;
    }
  }
  return out;
}

void TWarningChecks::CheckAttachFilesExist() {
  for (const AnsiString& path : FModel.AttachFiles)
    if (!tv::FileExists(path)) WarningList.push_back(S(u8"[警告07] 添付指定されているファイルが見つかりません") + path);
}

void TWarningChecks::CheckAttachExtensions() {
  for (const AnsiString& path : FModel.AttachFiles) {
    if (!IsRiskyExtension(path)) continue;
    // The line shows the file name alone, cut after the last separator; a path without one is
    // shown whole.
    const std::size_t sep = FindChar(path, "/\\:", true);
    const AnsiString name = sep == AnsiString::npos ? path : path.substr(sep + 1);
    WarningList.push_back(S(u8"[警告08] 添付ファイルは警戒されやすいファイル形式です ") + name);
  }
}

void TWarningChecks::CheckAddressValidity() {
  for (const AnsiString& a : RecipientAddresses())
    if (FindChar(a, "@", false) == AnsiString::npos)
      WarningList.push_back(S(u8"[警告09] メールアドレスとしては無効と思われます ") + a);
}

void TWarningChecks::CheckMailingListAddresses() {
  for (const AnsiString& a : RecipientAddresses())
    if (TableMatches(FTables.MailingList, DomainPart(a)))
      WarningList.push_back(S(u8"[注意08] メーリングリストへの投稿です ") + a);
}

// Summed in 64 bits: files above 4 GiB exist. A file that cannot be read counts nothing (row 14 reports it).
void TWarningChecks::CheckAttachTotalSize() {
  std::int64_t total = 0;
  for (const AnsiString& path : FModel.AttachFiles) total += tv::FileSize(path).value_or(0);
  // 307200 is 300 * 1024. A total of exactly 307200 bytes gives the line, 307199 does not.
  if (total >= 307200) WarningList.push_back(S(u8"[警告10] 添付ファイルの合計サイズが 300 KB 以上です"));
}

void TWarningChecks::CheckMobileAddresses() {
  for (const AnsiString& a : RecipientAddresses())
    if (TableMatches(FTables.Mobile, DomainPart(a))) WarningList.push_back(S(u8"[注意09] 携帯アドレスへの送信です ") + a);
}

void TWarningChecks::CheckCarrierBodySize() {
  // One matching recipient is enough, and the line appears once however many there are.
  bool carrier = false;
  for (const AnsiString& a : RecipientAddresses())
    carrier = carrier || TableMatches({{FTables.CarrierDomain}}, DomainPart(a));
  // A body of 500 bytes passes and one of 501 is reported.
  if (carrier && FModel.FM.GetBody().size() > 500)
    WarningList.push_back(S(u8"[警告11] ") + FTables.CarrierDomain + S(u8" への送信で本文が 500byte を超えています"));
}

void TWarningChecks::CheckRecipientCount() {
  // The limit itself is allowed: 100 recipients pass, 101 give the line.
  if (FModel.FM.GetRecipients().Count() > 100) WarningList.push_back(S(u8"[警告12] 送信先の合計が 100 件を超えています"));
}

void TWarningChecks::CheckLineLength() {
  // Counted in the charset the text goes out in: a kanji takes two bytes in Shift_JIS but three in UTF-8.
  const TQelTextPart* main = FModel.FM.MainTextPart();
  const WideString text = FModel.FM.GetBodyText();
  auto bytes = [&](std::size_t start, std::size_t end) {
    const WideString line = text.substr(start, end - start);
    // Without a main text part there is no charset to go by, so the system code page sets the
    // count.
    if (!main) return tv::FromWide(tv::kSystemCodePage, line).size();
    // A copy, so that the call cannot change the charset of the mail's own part.
    TMimeCharSet charset = main->CharSet;
    bool failed = false;
    return WideToCharsetBytes(line, charset, failed, false).size();
  };
  std::size_t start = 0;
  int number = 1;
  auto line = [&](std::size_t end) {
    // Line ends are not counted: start to end covers the text between them. 999 bytes pass, 1000
    // are reported.
    if (bytes(start, end) >= 1000)
      WarningList.push_back(S(u8"[警告13] 1000byte を超えている行があります Line: ") + std::to_string(number));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    line(i);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
    ++number;
  }
  // Checks a last line that has no line end; text that ends in a line break has nothing left here.
  if (start < text.size()) line(text.size());
}

// ---- lines ----

TWarningTag ParseWarningTag(const AnsiString& line) {
  TWarningTag tag;
  const AnsiString warning = "[" + S(u8"警告");
  const AnsiString notice = "[" + S(u8"注意");
  // rfind with position 0 tests only the beginning of the line, so the same words further on do
  // not count.
  if (line.rfind(warning, 0) == 0) tag.Kind = 0;
  else if (line.rfind(notice, 0) == 0) tag.Kind = 1;
  else return tag;
  // Serves both kinds: each of the two words is two kanji, four bytes in Shift_JIS, so the digits
  // start at byte 5 either way.
  const std::size_t d = warning.size();
  if (line.size() >= d + 2 && std::isdigit(static_cast<unsigned char>(line[d])) &&
      std::isdigit(static_cast<unsigned char>(line[d + 1]))) {
    const int n = (line[d] - '0') * 10 + (line[d + 1] - '0');
    // Any other number leaves 0, while the kind already found is kept.
    if (n >= 1 && n <= 15) tag.Number = n;
  }
  return tag;
}

void SortWarningLines(std::vector<AnsiString>& lines) {
  // Lines that are neither kind have Kind 2 and come last. Within one kind and number the bytes of
  // the text decide, so several lines from one check are grouped by path or address.
  std::stable_sort(lines.begin(), lines.end(), [](const AnsiString& a, const AnsiString& b) {
    const TWarningTag ta = ParseWarningTag(a), tb = ParseWarningTag(b);
    if (ta.Kind != tb.Kind) return ta.Kind < tb.Kind;
    if (ta.Number != tb.Number) return ta.Number < tb.Number;
    return a < b;
  });
}

int WarningHelpTopic(const AnsiString& line) {
  const TWarningTag tag = ParseWarningTag(line);
  // A line starting "[警告07]" gives 207 and "[注意03]" gives 303; a line of neither kind gives 300.
  return (tag.Kind == 0 ? 200 : 300) + tag.Number;
}
