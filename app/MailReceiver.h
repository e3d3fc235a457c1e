// Receiving mail for one account: the receive command, the POP3 settings of the account, and the handlers of
// the POP3 client's events (decode, store in the inbox, list, status texts, sounds, end of the job). Plain
// class: the main window forwards its command to it and shows what the hooks hand out.
#pragma once

#include <functional>
#include <vector>

#include "mail/QelMime.h"
#include "mail/QelPop3.h"
#include "platform/core/Strings.h"

class TAppData;
class TMailStore;
class TQelSmtp;
class TXorScrambler;

class TMailReceiver {
public:
  // The main window's objects; all must outlive the receiver. store and smtp may be null.
  TMailReceiver(TAppData& appData, TQelPop3& qelPop, TXorScrambler& xorScrambler, TMailStore* store = nullptr,
                TQelSmtp* qelSmtp = nullptr);
  ~TMailReceiver();
  TMailReceiver(const TMailReceiver&) = delete;
  TMailReceiver& operator=(const TMailReceiver&) = delete;

  // ---- what the window supplies ----
  // Status panel 0.
  std::function<void(const AnsiString& text)> OnStatusText;
  // ActionMailSend, ActionMailReceve and ActionMailSendToReceve together.
  std::function<void(bool enabled)> OnTransferActionsEnabled;
  // Asks for the password of this transfer (masked); false when cancelled.
  std::function<bool(AnsiString& password)> OnPasswordQuery;
  // Runs the adding of a received mail's row while the window's list is locked (not set: added directly).
  std::function<void(const std::function<void()>& add)> OnListLock;
  // A received mail was added to the shown list (the counts of panels 1 and 2 changed).
  std::function<void()> OnMailListed;
  // Received mail was stored in the inbox, so its unread count changed: after each mail listed while the inbox
  // is on show, otherwise once when the receive ends.
  std::function<void(const AnsiString& inboxDir)> OnMailStored;
  // A login-only job (POP before SMTP) ended: the send batch decides what follows, not the receive's end.
  std::function<void(TPopItem* Item)> OnLoginOnlyEnded;

  // ---- commands ----
  // F3 and the tray menu: the current account becomes the account of the transfer.
  void ActionMailReceveExecute();
  // Also the last step of a send that is to receive afterwards. Returns false when the settings stopped it
  // before any job was queued (panel 0 names the bad key; the actions stay enabled).
  bool StartReceiving();
  // Reads the account's POP3 settings into the client; false when a value cannot be used (BadKey names it).
  [[nodiscard]] bool LoadPopSettings();
  void LoadPopHeaderSounds();
  // One key of [Mail] of the current account's file; PASSWORD unscrambled when Encodeing is on.
  [[nodiscard]] AnsiString ReadAccountSetting(const AnsiString& key, const AnsiString& def) const;
  // Stores the message object's source in the inbox of the account of the transfer; its name without ".txt",
  // or empty when it could not be stored (then no file is left behind).
  [[nodiscard]] AnsiString SaveReceivedMail();

  // ---- handlers of the POP3 client's events ----
  void QelPopPopReceived(TPopItem* Item, bool& Posted, TPopDeleteAction& DelAction);
  void QelPopPopError(TPopItem* Item, TPopErrorEventType Error);
  void QelPopPopIndex(TPopItem* Item, int AIndex, int ASize);
  void QelPopPopStatus(TPopItem* Item, const AnsiString& S);
  void QelPopServerStatus(TPopItem* Item, const AnsiString& S);
  void QelPopProgress(TPopItem* Item, int AMax, int APos, int TMax, int TPos);
  void QelPopAuthenticated(TPopItem* Item, bool BeforeSmtp);
  void QelPopItemDestroy(TPopItem* Item);

  // ---- state ----
  bool SendThenReceive = false;
  int ReceivedCount = 0;
  std::vector<AnsiString> HeaderSoundHeaders;
  std::vector<AnsiString> HeaderSoundStrings;
  std::vector<AnsiString> HeaderSoundFiles;
  AnsiString LastErrorText;
  AnsiString ProgressCaption;
  AnsiString BadKey;  // the key LoadPopSettings refused

  // The receive's own message object, so a fetched mail never waits for the one the window shows.
  TQelMime FM;

private:
  void ShowStatus(const AnsiString& text) const;
  void PlaySound(const AnsiString& eventName) const;
  void SetTransferActions(bool enabled) const;
  // Takes the rows of removed mail files out of the shown list; how many of them this receive had stored.
  int ForgetRemovedMails(const std::vector<AnsiString>& removed);

  TAppData& FAppData;
  TQelPop3& FQelPop;
  TXorScrambler& FXorScrambler;
  TMailStore* FStore;
  TQelSmtp* FQelSmtp;
  // The job whose error panel 0 shows: its later status lines (QUIT) do not cover it.
  TPopItem* FFailedItem = nullptr;
  // Files of the mails this receive stored in the inbox (ReceivedCount counts those fetched); those the job
  // removed again are not kept.
  std::vector<AnsiString> FStoredFiles;
  // The inbox not on show that this receive stored mail into; counted when the receive ends.
  AnsiString FStoredInbox;
  // Where the search for a free received-mail name starts within the second FLastStemSecond.
  AnsiString FLastStemSecond;
  int FNextStemNumber = 0;
};

// The status texts of the receive, exact to the byte (CP932).
[[nodiscard]] AnsiString PopProgressText(const AnsiString& progressCaption, int AMax, int APos, int TMax, int TPos);
// Panel 0 at the end of a receive: the mails it kept, after the error when there was one.
[[nodiscard]] AnsiString PopEndText(int kept, const AnsiString& errorText);
// The stage tag of a POP3 error code; empty for an unknown code.
[[nodiscard]] AnsiString PopErrorTag(TPopErrorEventType error);
// The end sounds of a receive that stored `received` mails with the setting Above.
[[nodiscard]] std::vector<AnsiString> PopEndSounds(int received, int above);
// The stem of a received mail's file name: "yyyymmdd-hhmmss" of the clock + n as two digits at least.
[[nodiscard]] AnsiString ReceivedMailStem(int n);
