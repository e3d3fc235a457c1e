// The compose model: the fields of one mail being written, the five compose modes, the folder property
// readers and the template macros. The compose window forwards to it; it reaches the editor through a narrow
// interface so that it runs without a window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/AppData.h"
#include "compose/ReplacedCharacters.h"
#include "editor/StandIns.h"
#include "mail/QelMime.h"
#include "mail/XorScrambler.h"
#include "platform/core/Strings.h"

// What the model needs of the body editor.
class IComposeEditor {
public:
  virtual ~IComposeEditor() = default;
  // The lines joined with CR LF (CP932).
  [[nodiscard]] virtual AnsiString GetEditorText() const = 0;
  virtual void SetEditorText(const AnsiString& text) = 0;
  virtual void ClearEditor() = 0;
  // The "?" of the text that stand for lost characters, as the editor follows them through the edits.
  [[nodiscard]] virtual TStandInList EditorStandIns() const = 0;
  virtual void SetEditorStandIns(TStandInList standIns) = 0;
};

// What the main window hands a new compose window.
struct TComposeParams {
  AnsiString DataRoot;      // no trailing "/"
  AnsiString Mode;          // "/N", "/R", "/S", "/F", "/T"
  AnsiString AccountName;
  AnsiString FolderDir;     // the main window's current folder directory
  AnsiString SelectedFile;  // the selected mail's file name, with extension
};

class TComposeModel {
public:
  TComposeModel(const TComposeParams& params, IComposeEditor& editor);
  ~TComposeModel();
  TComposeModel(const TComposeModel&) = delete;
  TComposeModel& operator=(const TComposeModel&) = delete;

  // Creation: runs the steps of the mode and reads the window settings. Raises when the source mail exists
  // but cannot be read.
  void Create();

  // ---- source mail ----
  void LoadOriginalMail();
  void CopyOriginalFields();

  // ---- folder property files ----
  // marks, when given, gets what each "?" of the text stands for (TBodyText::Marks).
  [[nodiscard]] AnsiString ReadMessageTemplate(std::vector<WideString>* marks = nullptr);
  [[nodiscard]] AnsiString ReadReplyTemplate(std::vector<WideString>* marks = nullptr);
  [[nodiscard]] AnsiString ReadSignatureLines();
  [[nodiscard]] AnsiString ReadXHeaderLines();
  // Fills ToText, CcText, BccText and SubjectText.
  void ReadDefaultAddresses();

  // marks, when given, gets what each "?" of the result stands for: a source field may hold characters that
  // CP932 lacks.
  [[nodiscard]] AnsiString ExpandTemplateMacros(const AnsiString& text, std::vector<WideString>* marks = nullptr);

  // ---- characters CP932 lacks ----
  // Those the body lost when the window opened (a quoted or re-edited mail, a source field in a template).
  WideString OpeningLost;
  // What a store would lose now: the characters whose "?" still stand in the body as it is (all the editor
  // holds, while any "?" stands, when its record does not fit the text), and those the signature's macros
  // lose when the store expands them.
  [[nodiscard]] WideString StandingLost();

  // ---- building and storing (ComposeStore.cpp) ----
  // Builds the mail into FM, runs the pre-send checks and writes it as folderDir/MailName.txt; into the send
  // folder it also removes the drafts copy. A stop at the checks raises the silent abort (nothing written).
  // On an error nothing is written and the recipient texts and the signature are as before.
  void SaveMailToFolder(const AnsiString& folderDir, bool intoSendFolder);
  // Control characters that the last store took out of the body (all but tab and line ends) and out of the
  // header texts (all but tab; their line ends became blanks): raw in a mail they break it for its readers (an
  // ISO-2022-JP text cannot be read past an ESC), so they never go in.
  int DroppedControls = 0;
  // Gives the mail its stem: "yyyymmdd-hhmmss" and two digits that no open compose window holds and no mail
  // of the account's send, drafts or sent folder uses.
  void EnsureMailFileName();
  void ApplyEncodeSettings();
  // Raises Exception naming the first address that cannot go out as typed (UnsendableAddress, the check the
  // outbox send makes too); then normalises To, Cc and Bcc.
  void NormalizeRecipients();
  // "name <address>" entries joined by ","; elements without an address are dropped. The name is the one
  // meant (quoted strings resolved, words beside a bare address kept), quoted afresh where it needs it.
  [[nodiscard]] static WideString NormalizeAddressList(const WideString& text);
  void SetReferenceFields();
  // The From text: the account name (quoted when it holds a special) and the account's FROM.
  [[nodiscard]] WideString FromText();
  // The pre-send checks of a store: when they find anything OnWarningDialog shows the lines and sets
  // WarningContinue; a stop clears FM and raises the silent abort.
  void RunWarningChecks();
  bool WarningContinue = true;
  std::vector<AnsiString> WarningList;
  // Shows the lines; returns whether the store goes on. Empty: it goes on.
  std::function<bool(const std::vector<AnsiString>& lines)> OnWarningDialog;

  // Account values that must convert; an Exception names the key of one that does not.
  [[nodiscard]] bool ReadAccountBool(const AnsiString& key, const AnsiString& def);
  [[nodiscard]] int ReadAccountPort(const AnsiString& key, const AnsiString& def);
  // The body editor's text.
  [[nodiscard]] AnsiString EditorText() const { return FEditor.GetEditorText(); }
  [[nodiscard]] AnsiString SendFolderDir() const;
  [[nodiscard]] AnsiString DraftFolderDir() const;
  [[nodiscard]] AnsiString SentFolderDir() const;
  [[nodiscard]] AnsiString ReadAccountSetting(const AnsiString& key, const AnsiString& def);

  // ---- changes since the window opened or last stored ----
  // True when the body, the subject, a recipient text or the attachments differ from the last mark.
  [[nodiscard]] bool Changed() const;
  // Marks the present state as kept: at creation and after every store.
  void MarkUnchanged();
  // True while the body, the subject, the recipient texts and the attachments are still those of the last
  // store into the send folder and the server took that stored mail or is taking it now, whichever window sends
  // it (this window's send or the main window's outbox send), until ForgetSent.
  [[nodiscard]] bool SentUnchanged() const;
  void ForgetSent() { FOutboxCopy.reset(); }

  // ---- the recipient field: one of the three texts at a time ----
  [[nodiscard]] int RecipientState() const noexcept { return FRecipientState; }
  // "TO:", "CC:" or "BCC:".
  [[nodiscard]] static const char* RecipientCaption(int state);
  // Moves to the next state; returns the text the field shows now.
  WideString CycleRecipient();
  // The text of the current state (what the field shows).
  [[nodiscard]] const WideString& RecipientText() const;
  // Every change of the field lands in the text of the current state only.
  void SetRecipientText(const WideString& text);

  // ---- shown texts ----
  // "TARVO☆VOSK - " + AccountName + " - " + TitleText (CP932).
  [[nodiscard]] AnsiString Caption() const;
  // Panel 1: the text of the mode.
  AnsiString ModeText;

  // ---- fields ----
  std::unique_ptr<TAppData> AppData;
  AnsiString OrgFrom, OrgSubject, OrgTo, OrgCc, OrgSender, OrgMessageId, OrgContentType, OrgInReplyTo,
      OrgReferences, ReplyTo, OrgXMailer, OrgDate;
  AnsiString MailName;
  AnsiString TitleText;
  AnsiString SelectedFile;
  bool Activated = false;
  AnsiString Mode;
  AnsiString StageTag;
  AnsiString FolderDir;
  AnsiString DataRoot;
  AnsiString AccountName;
  // The recipient field and the Subject field hold UTF-16: text CP932 lacks reaches the encoder intact.
  WideString ToText, CcText, BccText;
  WideString SubjectText;
  std::vector<AnsiString> XHeaderLines;
  std::vector<AnsiString> AttachFiles;
  AnsiString SignatureLines;  // every line followed by CR LF

  // Check marks read at creation.
  bool StayOnTop = false;    // "onTop"
  bool SaveToClose = false;  // "SaveToClose"
  bool SendToSelf = false;   // MM_BCC, "BCC"
  bool ThreadCut = false;    // MM_ThreadCut

  TQelMime FM;
  TXorScrambler Scrambler;

  // The property file of the folder and of the account.
  [[nodiscard]] AnsiString FolderPropertyFile() const;
  [[nodiscard]] AnsiString AccountPropertyFile() const;
  [[nodiscard]] AnsiString AccountDir() const { return DataRoot + "/" + AccountName; }
  // The main window renamed the directory oldDir to newDir: when it is this window's account, the window stores
  // and sends under the new name; when it holds the window's folder, the folder follows.
  void FolderRenamed(const AnsiString& oldDir, const AnsiString& newDir);

private:
  void LoadWriteSettings();
  // The built source as folderDir/MailName.txt; into the send folder the drafts copy moves there.
  void WriteMailFile(const AnsiString& folderDir, bool intoSendFolder);
  void HoldStem(const AnsiString& stem);
  AnsiString FHeldStem;
  void RestoreReEditExtras();
  // The multi-line value of one section, every line followed by CR LF: the folder's file, or with fallBack
  // the account's wherever the folder's file lacks the section.
  [[nodiscard]] AnsiString ReadPropertyLines(const AnsiString& section, bool fallBack) const;

  struct TKeptState {
    AnsiString Body;
    WideString To, Cc, Bcc, Subject;
    std::vector<AnsiString> Attach;
    bool operator==(const TKeptState&) const = default;
  };
  [[nodiscard]] TKeptState State() const;
  TKeptState FKept;
  // The last store into the send folder: the state it was made from and the digest of the file it wrote.
  struct TOutboxCopy {
    TKeptState State;
    AnsiString Digest;
  };
  std::optional<TOutboxCopy> FOutboxCopy;

  IComposeEditor& FEditor;
  int FRecipientState = 0;
  // The decoded mail's From, To, Cc, Bcc and Reply-To read as address lists, and its Subject, as wide text
  // (the Org fields hold CP932 as people read them).
  WideString FSourceFrom, FSourceTo, FSourceCc, FSourceBcc, FSourceReplyTo, FSourceSubject;
  bool FSourceLoaded = false;
  // What each "?" of a source field's CP932 text stands for, by macro number.
  std::vector<WideString> FFieldMarks[33];
};

// The stem of a file name: the name without its extension.
[[nodiscard]] AnsiString FileStem(const AnsiString& fileName);
