// The account settings file: its keys and defaults, the scrambled password, a private atomic save.
#include "app/AccountSettings.h"

#include <cstdlib>
#include <sstream>

#include "app/AppData.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

// Maps the [Mail] section of one account's ini file to and from a TAccountSettings. Readers and
// the writer resolve the path through AccountFileName, so they meet in the same file. The password
// is plain in memory, and DecodePassword is called on load and again on save, because one
// transform works in both directions. SaveAccount builds the complete new text in memory and
// writes it in one replacement. The scrambler is passed in by the caller and must already hold its
// keys.
const char kSection[] = "Mail";

}  // namespace

void SetupMainScrambler(TXorScrambler& scrambler) {
  // DecodePassword sets the mode again but leaves the keys alone, so they have to be in place
  // before a scrambled PASSWORD is read or written.
  scrambler.SetPassword(XorScramblerKeys::MainPassword);
  scrambler.SetSubKey(XorScramblerKeys::MainSubKey);
  scrambler.SetMode(XMD_SUBKEYALSO);
}

AnsiString DecodePassword(TXorScrambler& scrambler, const AnsiString& text) {
  std::istringstream source(text);
  std::ostringstream target;
  scrambler.SetMode(XMD_SUBKEYALSO);
  if (!scrambler.Execute(source, target)) return {};
  return target.str();
}

AnsiString AccountFileName(const AnsiString& root, const AnsiString& account) {
  const AnsiString dir = root + "/" + account;
  // Only the file name is looked up; the directory is used as spelled. With account "Work" and a
  // file "WORK.INI" present, that file is used, so a save does not create a second one beside it.
  const auto found = tv::FindNameNoCase(dir, account + ".ini");
  return dir + "/" + (found ? *found : account + ".ini");
}

AnsiString ReadAccountSetting(const AnsiString& root, const AnsiString& account, TXorScrambler& scrambler,
                              const AnsiString& key, const AnsiString& def) {
  const tv::IniFile ini(AccountFileName(root, account));
  const AnsiString value = ini.ReadString(kSection, key, def);
  // The comparison is case-sensitive: only the exact spelling "PASSWORD" leads to the decoding
  // step.
  if (key != "PASSWORD") return value;
  if (!ini.ReadBool(kSection, "Encodeing", false)) return value;
  return DecodePassword(scrambler, value);
}

std::optional<bool> BoolText(const AnsiString& text) {
  AnsiString lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "true") return true;
  if (lower == "false") return false;
  // Gets the untouched text, since ParseIniInteger does its own trimming: " 1 " is true, "$0" is
  // false, "yes" is nullopt.
  if (const auto n = ParseIniInteger(text)) return *n != 0;
  return std::nullopt;
}

std::optional<int> ParsePortNumber(const AnsiString& text) {
  const auto n = ParseIniInteger(text);
  // Hexadecimal passes too: "$19" is port 25. "$FFFFFFFF" parses as -1 and is refused here, as is
  // 0.
  if (!n || *n < 1 || *n > 65535) return std::nullopt;
  return *n;
}

TAccountSettings LoadAccount(const AnsiString& root, const AnsiString& account, TXorScrambler& scrambler) {
  const tv::IniFile ini(AccountFileName(root, account));
  TAccountSettings s;
  s.SMTP = ini.ReadString(kSection, "SMTP", "");
  s.POP3 = ini.ReadString(kSection, "POP3", "");
  s.USER_ID = ini.ReadString(kSection, "USER_ID", "");
  s.FROM = ini.ReadString(kSection, "FROM", "");
  s.SMTPAUTH = ini.ReadBool(kSection, "SMTPAUTH", false);
  // Ports stay text, so a stored value that is no number reaches the caller unchanged;
  // ParsePortNumber is the separate check.
  s.SMTPPORT = ini.ReadString(kSection, "SMTPPORT", "25");
  s.PopBeforeSmtp = ini.ReadBool(kSection, "PopBeforeSmtp", false);
  s.APOP = ini.ReadBool(kSection, "APOP", false);
  s.POPPORT = ini.ReadString(kSection, "POPPORT", "110");
  const AnsiString stored = ini.ReadString(kSection, "PASSWORD", "");
  s.Encodeing = ini.ReadBool(kSection, "Encodeing", false);
  s.Password = s.Encodeing ? DecodePassword(scrambler, stored) : stored;
  s.UIDL = ini.ReadBool(kSection, "UIDL", true);
  s.DeleteMode = ini.ReadInteger(kSection, "DeleteMode", 0);
  s.AfterDeleteDays = ini.ReadInteger(kSection, "AfterDeleteDays", 1);
  return s;
}

void SaveAccount(const AnsiString& root, const AnsiString& account, TXorScrambler& scrambler,
                 const TAccountSettings& s) {
  const AnsiString path = AccountFileName(root, account);
  // An existing file that cannot be read would come back empty and lose its other keys.
  if (tv::FileExists(path) && !tv::ReadFileBytes(path))
    throw Exception(tv::Sjis(u8"アカウント設定ファイルを読めません: ") + path);
  tv::IniFile ini(path);
  // s.Password is plain whatever Encodeing says, so the stored form is made here, from the flag
  // being saved and not from the one in the file.
  const AnsiString password = s.Encodeing ? DecodePassword(scrambler, s.Password) : s.Password;
  // Widened before the sign is dropped, because the absolute value of the smallest int does not
  // fit an int. -3 becomes 3; -300 becomes 300 and is cut to 255 below.
  const long days = std::labs(static_cast<long>(s.AfterDeleteDays));
  // A value that would break its line throws here, before anything reaches the disk.
  ini.WriteString(kSection, "SMTP", s.SMTP);
  ini.WriteString(kSection, "POP3", s.POP3);
  ini.WriteString(kSection, "USER_ID", s.USER_ID);
  ini.WriteString(kSection, "FROM", s.FROM);
  // The quotes go round the finished text, after scrambling, so they are not scrambled themselves.
  ini.WriteString(kSection, "PASSWORD", "\"" + password + "\"");
  ini.WriteBool(kSection, "Encodeing", s.Encodeing);
  ini.WriteBool(kSection, "SMTPAUTH", s.SMTPAUTH);
  ini.WriteString(kSection, "SMTPPORT", s.SMTPPORT);
  ini.WriteBool(kSection, "PopBeforeSmtp", s.PopBeforeSmtp);
  ini.WriteBool(kSection, "APOP", s.APOP);
  ini.WriteString(kSection, "POPPORT", s.POPPORT);
  ini.WriteInteger(kSection, "DeleteMode", s.DeleteMode);
  ini.WriteInteger(kSection, "AfterDeleteDays", static_cast<int>(days > kMaxAfterDeleteDays ? kMaxAfterDeleteDays : days));
  ini.WriteBool(kSection, "UIDL", s.UIDL);
  // The only write to disk. It goes through ReplaceFileAtomic with ini.Text() instead of
  // ini.Save() so that the mode 0600 can be given.
  if (!tv::ReplaceFileAtomic(path, ini.Text(), true, 0600)) throw Exception(tv::Sjis(u8"アカウント設定ファイルに書き込めません: ") + path);
}
