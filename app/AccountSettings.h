// The account settings file: root/<account>/<account>.ini, section [Mail]. Keys, their stored forms, the
// readers' defaults, and the scrambling of the stored password.
#pragma once

#include <optional>

#include "platform/core/Strings.h"

class TXorScrambler;

// Sets the main window's scrambler to its fixed keys and mode.
void SetupMainScrambler(TXorScrambler& scrambler);

// Runs text through the scrambler in XMD_SUBKEYALSO mode; both scrambles and unscrambles. Empty when the
// scrambler refuses.
[[nodiscard]] AnsiString DecodePassword(TXorScrambler& scrambler, const AnsiString& text);

// The account's settings file; an existing file whose name differs only in ASCII case is used as it is.
[[nodiscard]] AnsiString AccountFileName(const AnsiString& root, const AnsiString& account);

// One key of [Mail] (default when missing). PASSWORD comes back unscrambled when Encodeing is true.
[[nodiscard]] AnsiString ReadAccountSetting(const AnsiString& root, const AnsiString& account,
                                            TXorScrambler& scrambler, const AnsiString& key, const AnsiString& def);

// A boolean text of the account file: "True"/"False" in any case, or an integer (non-zero is true);
// nullopt for anything else.
[[nodiscard]] std::optional<bool> BoolText(const AnsiString& text);
// A port number of the account file: a number in 1-65535.
[[nodiscard]] std::optional<int> ParsePortNumber(const AnsiString& text);

// Every key the account dialog edits, with the dialog's values for missing keys.
struct TAccountSettings {
  AnsiString SMTP;
  AnsiString POP3;
  AnsiString USER_ID;
  AnsiString FROM;
  bool SMTPAUTH = false;
  AnsiString SMTPPORT = "25";
  bool PopBeforeSmtp = false;
  bool APOP = false;
  AnsiString POPPORT = "110";
  AnsiString Password;  // plain
  bool Encodeing = false;
  bool UIDL = true;
  int DeleteMode = 0;
  int AfterDeleteDays = 1;
};

// The largest number of days kept: the POP3 client holds them in one byte.
inline constexpr int kMaxAfterDeleteDays = 255;

[[nodiscard]] TAccountSettings LoadAccount(const AnsiString& root, const AnsiString& account,
                                           TXorScrambler& scrambler);
// Writes every key (other keys and sections stay). The password is stored between double quotes, scrambled
// when Encodeing is on; the days as their absolute value, at most 255. The file keeps mode 0600 because it
// holds a recoverable password. Throws Exception when the file cannot be written (it is then unchanged).
void SaveAccount(const AnsiString& root, const AnsiString& account, TXorScrambler& scrambler,
                 const TAccountSettings& settings);
