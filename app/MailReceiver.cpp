// The receive command: settings check, the POP3 job, storing each received mail durably, status texts.
#include "app/MailReceiver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailStore.h"
#include "mail/QelSmtp.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

namespace {

// Fixed-point text of a non-negative value, halves rounded away from zero.
AnsiString Fixed(double value, int decimals) {
  const double scale = decimals == 0 ? 1.0 : std::pow(10.0, decimals);
  const long long units = static_cast<long long>(std::floor(value * scale + 0.5));
  AnsiString text = std::to_string(units / static_cast<long long>(scale));
  if (decimals > 0) {
    AnsiString frac = std::to_string(units % static_cast<long long>(scale));
    text += "." + AnsiString(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
  }
  return text;
}

// The byte counts include the status line and terminator, which the LIST and STAT sizes do not: a whole mail would
// read as 103%, so the shown share stops at 100.
AnsiString Percent(int pos, int max) {
  return max == 0 ? AnsiString("0") : Fixed(std::min(100.0, 100.0 * pos / max), 0);
}

// The POP3 client's delete mode for the stored number.
TPopDeleteMode DeleteModeOf(int value) {
  if (value == 0) return dmDelete;
  if (value == 2) return dmAfterDel;
  return dmKeep;
}

}  // namespace

AnsiString PopProgressText(const AnsiString& progressCaption, int AMax, int APos, int TMax, int TPos) {
  return tv::Sjis(u8"受信中... (") + progressCaption + ") " + Percent(APos, AMax) + "%" + " [" +
         Fixed(AMax / 1024.0, 1) + "KB]" + "  Total:  " + Percent(TPos, TMax) + "%";
}

AnsiString PopErrorTag(TPopErrorEventType error) {
  static const char* const kTags[] = {"(Connect)", "(Stat)",         "(List)", "(UIDL)", "(Auth)",
                                      "(TimeOut)", "(Retr)", "(Quit)", "(Disconnected)", "(Store)"};
  if (error < 0 || error >= static_cast<int>(std::size(kTags))) return {};
  return kTags[error];
}

AnsiString PopEndText(int kept, const AnsiString& errorText) {
  const AnsiString count = tv::Sjis(u8"新着 ") + std::to_string(kept) + tv::Sjis(u8" 通");
  if (errorText.empty()) return tv::Sjis(u8"受信完了! ") + count;
  return tv::Sjis(u8"受信中にエラーが発生しました... ") + errorText + "  " + count;
}

std::vector<AnsiString> PopEndSounds(int received, int above) {
  std::vector<AnsiString> sounds;
  if (received > 0) {
    if (above != 0 && above <= received) sounds.push_back("Pop3nAbove");
  } else {
    sounds.push_back("Pop3Zero");
  }
  sounds.push_back("Pop3End");
  return sounds;
}

AnsiString ReceivedMailStem(int n) {
  char number[16];
  std::snprintf(number, sizeof number, "%.2d", n);
  return tv::FormatDateTime("yyyymmdd-hhnnss", tv::Now()) + number;
}

TMailReceiver::TMailReceiver(TAppData& appData, TQelPop3& qelPop, TXorScrambler& xorScrambler, TMailStore* store,
                             TQelSmtp* qelSmtp)
    : FAppData(appData), FQelPop(qelPop), FXorScrambler(xorScrambler), FStore(store), FQelSmtp(qelSmtp) {
  FM.SetMainWindowDesignValues();
  FM.Option.Exclude(TMimeOption::AttachDecode);
  FQelPop.OnPopReceived = [this](TPopItem* i, bool& p, TPopDeleteAction& d) { QelPopPopReceived(i, p, d); };
  FQelPop.OnPopError = [this](TPopItem* i, TPopErrorEventType e) { QelPopPopError(i, e); };
  FQelPop.OnPopIndex = [this](TPopItem* i, int n, int s) { QelPopPopIndex(i, n, s); };
  FQelPop.OnPopStatus = [this](TPopItem* i, const AnsiString& s) { QelPopPopStatus(i, s); };
  FQelPop.OnServerStatus = [this](TPopItem* i, const AnsiString& s) { QelPopServerStatus(i, s); };
  FQelPop.OnProgress = [this](TPopItem* i, int a, int b, int c, int d) { QelPopProgress(i, a, b, c, d); };
  FQelPop.OnAuthenticated = [this](TPopItem* i, bool b) { QelPopAuthenticated(i, b); };
  FQelPop.OnItemDestroy = [this](TPopItem* i) { QelPopItemDestroy(i); };
}

TMailReceiver::~TMailReceiver() {
  FQelPop.OnPopReceived = nullptr;
  FQelPop.OnPopError = nullptr;
  FQelPop.OnPopIndex = nullptr;
  FQelPop.OnPopStatus = nullptr;
  FQelPop.OnServerStatus = nullptr;
  FQelPop.OnProgress = nullptr;
  FQelPop.OnAuthenticated = nullptr;
  FQelPop.OnItemDestroy = nullptr;
}

void TMailReceiver::ShowStatus(const AnsiString& text) const {
  if (OnStatusText) OnStatusText(text);
}

void TMailReceiver::PlaySound(const AnsiString& eventName) const {
  FAppData.PlayEventSound(eventName);
}

void TMailReceiver::SetTransferActions(bool enabled) const {
  if (OnTransferActionsEnabled) OnTransferActionsEnabled(enabled);
}

void TMailReceiver::ActionMailReceveExecute() {
  SendThenReceive = false;
  FAppData.SetTransferUser(FAppData.UserName());
  StartReceiving();
}

bool TMailReceiver::StartReceiving() {
  // The settings are checked first, so a bad value leaves the transfer commands usable.
  if (!LoadPopSettings()) {
    ShowStatus(tv::Sjis(u8"アカウント設定の値が正しくありません: ") + BadKey);
    SendThenReceive = false;
    SetTransferActions(true);
    return false;
  }
  SetTransferActions(false);
  ReceivedCount = 0;
  FStoredFiles.clear();
  LoadPopHeaderSounds();
  PlaySound("Pop3Start");
  FQelPop.Receive();
  return true;
}

AnsiString TMailReceiver::ReadAccountSetting(const AnsiString& key, const AnsiString& def) const {
  return ::ReadAccountSetting(FAppData.RootDir(), FAppData.UserName(), FXorScrambler, key, def);
}

bool TMailReceiver::LoadPopSettings() {
  FQelPop.ClearItems();
  BadKey.clear();
  const AnsiString host = ReadAccountSetting("POP3", "");
  AnsiString password = ReadAccountSetting("PASSWORD", "");
  const AnsiString user = ReadAccountSetting("USER_ID", "");
  const AnsiString port = ReadAccountSetting("PopPort", "110");
  AnsiString apop = ReadAccountSetting("APOP", "FALSE");
  const AnsiString uidl = ReadAccountSetting("UIDL", "True");
  const AnsiString deleteMode = ReadAccountSetting("DeleteMode", "0");
  const AnsiString days = ReadAccountSetting("AfterDeleteDays", "1");
  password = ReadAccountSetting("PASSWORD", "");
  apop = ReadAccountSetting("APOP", "FALSE");

  const auto portValue = ParseIniInteger(port);
  const auto modeValue = ParseIniInteger(deleteMode);
  const auto daysValue = ParseIniInteger(days);
  if (!portValue || *portValue < 1 || *portValue > 65535)
    BadKey = "PopPort";
  else if (!modeValue)
    BadKey = "DeleteMode";
  else if (!daysValue || *daysValue < 0 || *daysValue > kMaxAfterDeleteDays)
    BadKey = "AfterDeleteDays";
  if (!BadKey.empty()) return false;

  if (password.empty() && OnPasswordQuery) {
    AnsiString answer;
    if (OnPasswordQuery(answer)) password = answer;
  }
  FQelPop.Host = host;
  FQelPop.Password = password;
  FQelPop.User = user;
  FQelPop.Port = *portValue;
  FQelPop.APOP = BoolText(apop).value_or(false);
  FQelPop.UIDL = BoolText(uidl).value_or(true);
  FQelPop.DeleteMode = DeleteModeOf(*modeValue);
  FQelPop.AfterDeleteDays = static_cast<std::uint8_t>(*daysValue);
  FQelPop.UIDL_FileName = FAppData.RootDir() + "/" + FAppData.TransferUser() + "/UIDL.txt";
  return true;
}

void TMailReceiver::LoadPopHeaderSounds() {
  HeaderSoundHeaders.clear();
  HeaderSoundStrings.clear();
  HeaderSoundFiles.clear();
  const int count = FAppData.ReadIniInteger("Pop3HeaderSound", "SountCount", 0);
  for (int i = 1; i <= count; ++i) {
    const AnsiString n = std::to_string(i);
    HeaderSoundHeaders.push_back(FAppData.ReadIniString("Pop3HeaderSound", "Header" + n, ""));
    HeaderSoundStrings.push_back(FAppData.ReadIniString("Pop3HeaderSound", "String" + n, ""));
    HeaderSoundFiles.push_back(FAppData.ReadIniString("Pop3HeaderSound", "Sound" + n, ""));
  }
}

AnsiString TMailReceiver::SaveReceivedMail() {
  const AnsiString dir = FAppData.RootDir() + "/" + FAppData.TransferUser() + "/" + FixedFolderName(TFolderKind::fkInbox);
  // The mail becomes visible under its name only once it is whole: a temporary file that is no mail file (not
  // "*.txt"), renamed without replacing anything. Inside a receive job the job makes it durable together with
  // the other mails of its group before it records the id; elsewhere it is synced here.
  const bool syncHere = !FQelPop.SyncsReceivedFiles();
  const auto temp = tv::WriteTemporaryFile(dir, FM.GetSource(), std::nullopt, syncHere);
  if (!temp) {
    FQelPop.ReceiveFailed(dir);
    return {};
  }
  // The names this receive took in the current second are taken still: the search starts behind them, so a
  // burst of mails costs one look-up each instead of one per mail before it.
  int n = FNextStemNumber;
  AnsiString stem = ReceivedMailStem(n);
  if (n != 0 && stem.compare(0, FLastStemSecond.size(), FLastStemSecond) != 0) stem = ReceivedMailStem(n = 0);
  for (;;) {
    const AnsiString path = dir + "/" + stem + ".txt";
    if (!tv::PathExists(path)) {
      // The message's id is bound to this name before the name appears, so a receive killed between the two
      // neither loses the mail nor fetches it twice.
      if (!FQelPop.BindReceivedFile(path)) {
        FQelPop.ReceiveFailed(FQelPop.UIDL_FileName + ".pending");
        break;
      }
      if (tv::RenameNoReplace(*temp, path)) {
        if (syncHere) (void)tv::SyncDirectory(dir);
        FLastStemSecond = stem.substr(0, stem.size() - std::max<std::size_t>(2, std::to_string(n).size()));
        FNextStemNumber = n + 1;
        return stem;
      }
      if (!tv::PathExists(path)) {  // the rename failed for another reason than a taken name
        FQelPop.ReceiveFailed(path);
        break;
      }
    }
    if (++n > 9999) {
      FQelPop.ReceiveFailed(dir);
      break;
    }
    stem = ReceivedMailStem(n);
  }
  (void)tv::DeleteFile(*temp);
  return {};
}

void TMailReceiver::QelPopPopReceived(TPopItem* /*Item*/, bool& Posted, TPopDeleteAction& DelAction) {
  // The fetched text is taken over, not copied: a mail near the size cap is held once.
  FM.SetSource(std::move(FQelPop.ReceivedText));
  FM.AttachDir = FAppData.RootDir() + "/work/Attach/";
  // An attachment that could not be written costs the mail: stored without it, it would be gone from the
  // server for good. The cap on what one mail may write is no failure of the disk.
  AnsiString attachFailure;
  const auto shown = FM.OnAttachError;
  FM.OnAttachError = [&attachFailure, &shown](TQelMime* m, const AnsiString& message, const AnsiString& path) {
    if (attachFailure.empty() && message != AttachLimitMessage()) attachFailure = path.empty() ? message : path;
    if (shown) shown(m, message, path);
  };
  {
    // Attachments are written at receive time only; the option is restored however the decode ends, and a
    // decode that fails still lets the raw mail be stored.
    struct AttachDecodeOn {
      TQelMime& m;
      bool was;
      explicit AttachDecodeOn(TQelMime& mime) : m(mime), was(mime.Option.Contains(TMimeOption::AttachDecode)) {
        m.Option.Include(TMimeOption::AttachDecode);
      }
      ~AttachDecodeOn() {
        if (!was) m.Option.Exclude(TMimeOption::AttachDecode);
      }
    } guard(FM);
    try {
      (void)FM.Decode();
    } catch (...) {
    }
  }
  FM.OnAttachError = shown;
  (void)PlayHeaderSound(FAppData, HeaderSoundHeaders, HeaderSoundStrings, HeaderSoundFiles, FM.GetSource());
  ++ReceivedCount;
  if (!attachFailure.empty()) {
    FQelPop.ReceiveFailed(attachFailure);
    Posted = false;
    DelAction = 0;
    return;
  }
  // The attachments are made durable with the mail: the folder of this mail and every file in it.
  const AnsiString attachDir = FM.GetMessageAttachDir();
  if (!attachDir.empty() && tv::DirectoryExists(attachDir)) {
    std::vector<AnsiString> files;
    const AnsiString base = attachDir.back() == '/' ? attachDir : attachDir + "/";
    for (const auto& file : tv::ListDirectory(base, tv::ListKind::Files)) files.push_back(base + file);
    files.push_back(base);
    FQelPop.AddReceivedFiles(files);
  }
  const AnsiString name = SaveReceivedMail();
  Posted = !name.empty();
  const AnsiString inbox =
      FAppData.RootDir() + "/" + FAppData.TransferUser() + "/" + FixedFolderName(TFolderKind::fkInbox);
  if (Posted) FStoredFiles.push_back(inbox + "/" + name + ".txt");
  if (Posted && FStore != nullptr) {
    if (FAppData.FolderDir() == inbox) {
      const auto add = [&] { FStore->AddMailRow(FM, name + ".txt", FM.GetAttachments().Count() > 0); };
      if (OnListLock) {
        OnListLock(add);
      } else {
        add();
      }
      if (OnMailListed) OnMailListed();
      if (OnMailStored) OnMailStored(inbox);
    } else {
      // Counting a folder not on show reads its whole index: once at the end of the receive, not per mail.
      FStoredInbox = inbox;
    }
  }
  DelAction = 0;
  // What the mail held goes now, not when the next one comes.
  FM.SetSource(AnsiString());
}

int TMailReceiver::ForgetRemovedMails(const std::vector<AnsiString>& removed) {
  int ours = 0;
  bool shown = false;
  for (const AnsiString& path : removed) {
    if (std::find(FStoredFiles.begin(), FStoredFiles.end(), path) != FStoredFiles.end()) ++ours;
    shown = shown || path.compare(0, path.rfind('/'), FAppData.FolderDir()) == 0;
  }
  if (!shown || FStore == nullptr) return ours;
  const auto forget = [&] {
    TMailList& list = FStore->List;
    std::erase_if(list.Items, [&](const TMailListItem& item) {
      const AnsiString path = FAppData.FolderDir() + "/" + item.FileName();
      if (std::find(removed.begin(), removed.end(), path) == removed.end()) return false;
      if (IsUnreadImage(item.ImageIndex) && list.UnreadCount > 0) --list.UnreadCount;
      if (list.TotalCount > 0) --list.TotalCount;
      return true;
    });
  };
  if (OnListLock) {
    OnListLock(forget);
  } else {
    forget();
  }
  if (OnMailListed) OnMailListed();
  if (OnMailStored) OnMailStored(FAppData.FolderDir());
  return ours;
}

void TMailReceiver::QelPopPopError(TPopItem* Item, TPopErrorEventType Error) {
  FFailedItem = Item;
  LastErrorText.clear();
  LastErrorText = PopErrorTag(Error);
  if (Item != nullptr) {
    // A message that could not be taken is named, so the user can find it on the server.
    if (Error == 6) {
      LastErrorText += " #" + std::to_string(Item->ErrorNumber);
      if (Item->ErrorSize > 0) LastErrorText += " (" + std::to_string(Item->ErrorSize) + " bytes)";
    }
    // A command with no stage of its own is named itself ("(User)", "(Capa)").
    if (Error == 0 && !Item->ErrorCommand.empty()) {
      AnsiString command = Item->ErrorCommand;
      for (std::size_t i = 1; i < command.size(); ++i)
        command[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(command[i])));
      LastErrorText = "(" + command + ")";
    }
    // What could not be stored, below the data root.
    if (Error == 9) {
      AnsiString what = Item->ErrorText;
      const AnsiString root = FAppData.RootDir() + "/";
      if (what.compare(0, root.size(), root) == 0) what.erase(0, root.size());
      LastErrorText += " " + what;
    }
    // A locked or troubled mailbox is no wrong password: the server's own words say what to do.
    if (Error == 4 && !Item->ErrorText.empty()) LastErrorText = Item->ErrorText;
  }
  ShowStatus(tv::Sjis(u8"受信中にエラーが発生しました... ") + LastErrorText);
  PlaySound("Pop3Errer");
}

void TMailReceiver::QelPopPopIndex(TPopItem* /*Item*/, int AIndex, int /*ASize*/) {
  ProgressCaption = "Receive " + std::to_string(AIndex);
}

void TMailReceiver::QelPopPopStatus(TPopItem* Item, const AnsiString& S) {
  if (Item != FFailedItem) ShowStatus(tv::Sjis(u8"コマンドを送信中... ") + S);
}

void TMailReceiver::QelPopServerStatus(TPopItem* Item, const AnsiString& S) {
  if (Item != FFailedItem) ShowStatus(tv::Sjis(u8"サーバからの応答... ") + S);
}

void TMailReceiver::QelPopProgress(TPopItem* /*Item*/, int AMax, int APos, int TMax, int TPos) {
  ShowStatus(PopProgressText(ProgressCaption, AMax, APos, TMax, TPos));
}

void TMailReceiver::QelPopAuthenticated(TPopItem* /*Item*/, bool /*BeforeSmtp*/) {
  ShowStatus(tv::Sjis(u8"POP3認証に成功"));
  if (FQelSmtp != nullptr)
    if (TSmtpItem* next = FQelSmtp->GetNextItem()) next->Start();
}

void TMailReceiver::QelPopItemDestroy(TPopItem* Item) {
  const bool failed = Item != nullptr && Item == FFailedItem;
  if (failed) FFailedItem = nullptr;
  if (Item != nullptr && Item->AuthenticateOnly) {
    if (OnLoginOnlyEnded) OnLoginOnlyEnded(Item);
    return;
  }
  const int lost = Item != nullptr ? ForgetRemovedMails(Item->RemovedFiles) : 0;
  if (!FStoredInbox.empty()) {
    const AnsiString inbox = std::exchange(FStoredInbox, AnsiString());
    if (OnMailStored) OnMailStored(inbox);
  }
  // Mails listed in their place in a sorted inbox are written there in its index once, now.
  if (FStore != nullptr) (void)FStore->FlushFolderIndex();
  // The last word of a receive: how many mails it kept, and what went wrong if anything did.
  ShowStatus(PopEndText(static_cast<int>(FStoredFiles.size()) - lost, failed ? LastErrorText : AnsiString()));
  for (const AnsiString& sound : PopEndSounds(ReceivedCount, FAppData.ReadIniInteger("Sound", "Above", 0)))
    PlaySound(sound);
  HeaderSoundHeaders.clear();
  HeaderSoundStrings.clear();
  HeaderSoundFiles.clear();
  SendThenReceive = false;
  SetTransferActions(true);
}
