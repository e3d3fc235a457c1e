// POP3 client and UIDL file.
#include "mail/QelPop3.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/DosDate.h"
#include "mail/Pop3Reader.h"
#include "mail/rfcMD5.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

// The end of one job's dialogue; the component's next job starts its own only then, so that two jobs never
// read and write one UIDL file at once.
struct TPopGate {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Open = false;

  void Release() {
    {
      std::lock_guard lock(Mutex);
      Open = true;
    }
    Done.notify_all();
  }
};

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  return s;
}

AnsiString Lower(std::string_view s) {
  AnsiString out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Two decimal numbers separated by blanks, tabs or CR; characters other than digits are ignored and an
// absent number reads as -1.
void ReadTwoNumbers(std::string_view text, int& first, int& second) {
  int values[2] = {-1, -1};
  int found = 0;
  std::size_t at = 0;
  while (found < 2 && at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
    if (at >= text.size()) break;
    long long value = 0;
    bool digits = false;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') {
      if (std::isdigit(static_cast<unsigned char>(text[at]))) {
        digits = true;
        value = std::min<long long>(value * 10 + (text[at] - '0'), INT_MAX);
      }
      ++at;
    }
    values[found++] = digits ? static_cast<int>(value) : -1;
  }
  first = values[0];
  second = values[1];
}

// "-ERR [IN-USE] ..." or "-ERR [SYS/TEMP] ...": a refusal that is no verdict on the password (RFC 2449
// and 3206 response codes; a hierarchical code counts by its first two levels).
bool IsTemporaryRefusal(std::string_view reply) {
  if (reply.size() < 4 || Lower(reply.substr(0, 4)) != "-err") return false;
  reply.remove_prefix(4);
  while (!reply.empty() && (reply.front() == ' ' || reply.front() == '\t')) reply.remove_prefix(1);
  if (reply.empty() || reply.front() != '[') return false;
  const auto close = reply.find(']');
  if (close == std::string_view::npos) return false;
  const AnsiString code = Lower(reply.substr(1, close - 1));
  return code == "in-use" || code == "sys/temp" || code.rfind("in-use/", 0) == 0 || code.rfind("sys/temp/", 0) == 0;
}

// The unique id of a UIDL line: the text between its first and last blank (after the only blank, when the
// line has no date).
std::string_view UniqueIdOf(std::string_view line) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return {};
  const auto last = line.rfind(' ');
  if (last == first) return line.substr(first + 1);
  return line.substr(first + 1, last - first - 1);
}

std::string_view DateOf(std::string_view line) {
  const auto last = line.rfind(' ');
  return last == std::string_view::npos ? std::string_view() : line.substr(last + 1);
}

// Whole days from the packed date to now, truncated toward zero; an unreadable date counts as now.
int DaysSince(std::string_view packedText) {
  if (packedText.empty()) return 0;
  long long value = 0;
  bool negative = false;
  std::size_t at = 0;
  if (packedText[0] == '-' || packedText[0] == '+') {
    negative = packedText[0] == '-';
    at = 1;
  }
  if (at >= packedText.size()) return 0;
  for (; at < packedText.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(packedText[at]))) return 0;
    value = value * 10 + (packedText[at] - '0');
    if (value > 0xFFFFFFFFLL) return 0;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  const auto packed = static_cast<std::int32_t>(value);
  TDosDateTime fields;
  if (!DosDateTimeUnpack(packed, fields)) return 0;
  return static_cast<int>(std::trunc(tv::Now() - DosDateToDateTime(packed)));
}

// The known UIDL lines (the file), looked up by unique id without regard to case.
class TKnownList {
public:
  void Load(const AnsiString& path) {
    if (path.empty() || !tv::FileExists(path)) return;
    const auto bytes = tv::ReadFileBytes(path);
    if (!bytes) return;
    std::size_t at = 0;
    while (at < bytes->size()) {
      auto end = bytes->find('\n', at);
      if (end == std::string::npos) {
        // Every line is written whole with its line end: an unterminated last line is an append that was cut
        // short. It is left out, and the file is rewritten before the next append so nothing joins it.
        FChanged = true;
        return;
      }
      std::string_view line = std::string_view(*bytes).substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) Insert(AnsiString(line));
      at = end + 1;
    }
    FChanged = false;
  }

  [[nodiscard]] bool Empty() const { return FLines.empty(); }
  // True when the file must be written whole before anything can be appended to it.
  [[nodiscard]] bool Changed() const { return FChanged; }
  [[nodiscard]] const AnsiString* Find(std::string_view id) const {
    const auto it = FIds.find(Lower(id));
    return it == FIds.end() ? nullptr : &FLines[it->second];
  }
  // False when the id is known already.
  bool Add(const AnsiString& line) {
    if (Find(UniqueIdOf(line))) return false;
    Insert(line);
    return true;
  }
  void Remove(const std::vector<AnsiString>& ids) {
    std::unordered_map<AnsiString, bool> gone;
    for (const auto& id : ids) gone.emplace(Lower(id), true);
    const auto before = FLines.size();
    std::erase_if(FLines, [&](const AnsiString& line) { return gone.contains(Lower(UniqueIdOf(line))); });
    if (FLines.size() == before) return;
    Reindex();
    FChanged = true;
  }
  // The ids of the lines whose id (in lower case) is not in ids.
  [[nodiscard]] std::vector<AnsiString> IdsNotIn(const std::unordered_set<AnsiString>& ids) const {
    std::vector<AnsiString> out;
    for (const auto& line : FLines)
      if (!ids.contains(Lower(UniqueIdOf(line)))) out.emplace_back(UniqueIdOf(line));
    return out;
  }
  void Clear() {
    if (FLines.empty()) return;
    FLines.clear();
    FIds.clear();
    FChanged = true;
  }
  // Writes the file by atomic replace when lines were dropped; false when it could not be written. With
  // removeWhenEmpty an empty list leaves no file.
  [[nodiscard]] bool Save(const AnsiString& path, bool removeWhenEmpty = false) {
    if (!FChanged || path.empty()) return true;
    if (removeWhenEmpty && FLines.empty()) {
      if (tv::PathExists(path) && !tv::DeleteFile(path)) return false;
      FChanged = false;
      return true;
    }
    AnsiString text;
    for (const auto& line : FLines) {
      text += line;
      text += "\r\n";
    }
    if (!tv::ReplaceFileAtomic(path, text, true)) return false;
    FChanged = false;
    return true;
  }

private:
  void Insert(AnsiString line) {
    FIds.emplace(Lower(UniqueIdOf(line)), FLines.size());  // the first line of an id wins
    FLines.push_back(std::move(line));
  }
  void Reindex() {
    FIds.clear();
    for (std::size_t i = 0; i < FLines.size(); ++i) FIds.emplace(Lower(UniqueIdOf(FLines[i])), i);
  }

  std::vector<AnsiString> FLines;
  std::unordered_map<AnsiString, std::size_t> FIds;
  bool FChanged = false;
};

// Where a receive binds each message's UIDL line to the file it is stored under, before the file takes its
// name: a receive killed between storing a message and recording it settles the record at its next start.
AnsiString JournalFileName(const AnsiString& uidlFileName) {
  return uidlFileName.empty() ? AnsiString() : uidlFileName + ".pending";
}

// The ids of stored messages whose deletion the server has not confirmed yet (a lost QUIT, a killed
// receive), in the form of the UIDL file: in delete mode the next receive deletes them, although they are known.
AnsiString OwedFileName(const AnsiString& uidlFileName) {
  return uidlFileName.empty() ? AnsiString() : uidlFileName + ".delete";
}

// The ids of messages that turned out larger than a mail may be here, in the form of the UIDL file with the size
// they came to in place of the message number: they stay on the server and are named at every receive, never
// fetched again.
AnsiString TooLargeFileName(const AnsiString& uidlFileName) {
  return uidlFileName.empty() ? AnsiString() : uidlFileName + ".toolarge";
}

// Appends lines to a record file and syncs it.
bool AppendRecords(const AnsiString& path, const std::vector<AnsiString>& lines) {
  if (lines.empty()) return true;
  AnsiString text;
  for (const auto& line : lines) text += line + "\r\n";
  return tv::AppendFileBytes(path, text, true);
}

// The group's new lines reach the file: appended, or with the whole list when a torn line was dropped from it.
bool WriteRecords(TKnownList& list, const AnsiString& path, const std::vector<AnsiString>& added,
                  bool removeWhenEmpty) {
  return list.Changed() ? list.Save(path, removeWhenEmpty) : AppendRecords(path, added);
}

// The most a mail may hold here: the size a server lists is its own word.
constexpr std::size_t kMaxMessage = 128 * 1024 * 1024;
// A LIST or UIDL answer: far above the largest mailboxes, and what a peer that keeps sending can cost.
constexpr std::size_t kMaxListingBytes = 32 * 1024 * 1024;
constexpr std::size_t kMaxListingLines = 500000;

// Servers count line ends differently, so the LIST size is only a guide; past twice it and 1 MB, or past what
// any mail may hold here, the message is read to its end, dropped and reported, and the next one comes.
TPop3AnswerCap RetrCap(int size) {
  constexpr std::size_t kMargin = 1024 * 1024;
  const std::size_t guide = 2 * static_cast<std::size_t>(std::max(size, 0)) + kMargin;
  const std::size_t keep = std::min(guide, kMaxMessage);
  // The text has CR LF line ends where the server may have counted LF alone.
  const std::size_t expect = static_cast<std::size_t>(std::max(size, 0)) * 17 / 16 + 256;
  return {keep, keep + kMaxMessage, SIZE_MAX, expect};
}

// One progress report per 64 KB of a message: each is a round trip to the UI thread. The last one goes with
// OnPopReceived.
constexpr long long kProgressStep = 64 * 1024;
// What a pipelined receive holds at the most in answers read ahead: commands outstanding, and the LIST sizes
// of the messages among them beyond the first.
constexpr std::size_t kWindow = 32;
constexpr long long kWindowBytes = 4 * 1024 * 1024;

int ClampInt(long long value) { return static_cast<int>(std::min<long long>(value, INT_MAX)); }

// True when a CAPA answer lists the capability (its first word, without regard to case).
bool HasCapability(const AnsiString& capa, std::string_view name) {
  std::size_t at = 0;
  while (at < capa.size()) {
    auto end = capa.find("\r\n", at);
    if (end == std::string::npos) end = capa.size();
    std::string_view line = Trim(std::string_view(capa).substr(at, end - at));
    line = line.substr(0, line.find_first_of(" \t"));
    if (Lower(line) == Lower(name)) return true;
    at = end + 2;
  }
  return false;
}

std::atomic<bool> gPipelining{true};
std::atomic<int> gCapaWaitMs{0};

}  // namespace

// ---- worker ----------------------------------------------------------------------------------------------

class TPopThread final : public TTCPThread {
public:
  explicit TPopThread(TPopItem* item) : TTCPThread(item), FPopItem(item), FOwner(static_cast<TQelPop3*>(item->GetOwner())) {
    FUidlFileName = FOwner ? FOwner->UIDL_FileName : AnsiString();
    Resume();
  }
  ~TPopThread() override {
    if (FSyncer.joinable()) FSyncer.join();
  }

protected:
  void Execute() override;
  void OnTimeoutHook() override { ReportError(5); }
  void OnReplyTooLongHook() override;
  void OnCommandHook(const AnsiString& command, const AnsiString& argument) override;
  void AfterQuit() override;

private:
  // TooBig: a message past its limit, read to its end and dropped.
  enum class TReply { Ok, Refused, Gone, TooBig };

  // One command for a listed message: RETR, or DELE of a message known or just fetched.
  struct TCommand {
    bool Retr;
    int Number;
    int Size;                    // the LIST size
    const AnsiString* UidlLine;  // the message's line of this connection's UIDL listing, if it has one
    bool BigEnough;              // at least MinDeleteSize: deleted once fetched, whatever the mode
    bool Indexed = false;        // RETR: OnPopIndex has fired
  };
  // What the application made of a fetched message.
  struct TFetched {
    bool Posted = false;
    bool Delete = false;
    AnsiString Stored;               // the file it was bound to
    std::vector<AnsiString> Extra;   // its attachments
  };
  // How one dialogue ended: Retry when the server failed at CAPA, before anything was fetched; Again when a
  // message was given up past its cap, and the connection with it, so that the ones after it come on a new one.
  enum class TSession { Done, Retry, Again };

  void Dialogue();
  // Forgets what a connection that ended left behind, for the next one.
  void NewSession();
  // Remembers a message that turned out too large, so that no receive fetches it again; false when it has no id.
  bool TooLarge(const TCommand& command, long long bytes);
  // One connection: login, listings and the messages. allowCapa false: no CAPA, one command at a time.
  TSession Session(bool allowCapa);
  // Asks CAPA; false when the server closed, kept silent or flooded instead of answering (nothing reported).
  [[nodiscard]] bool AskCapabilities(bool& pipelining);
  [[nodiscard]] AnsiString CapaKey() const;
  TReply ReadReply(bool status);
  static constexpr TPop3AnswerCap kListingCap{kMaxListingBytes, kMaxListingBytes, kMaxListingLines};
  static constexpr TPop3AnswerCap kCapabilityCap{kMaxReply, kMaxReply, kMaxReply};
  TReply ReadMultiLine(AnsiString& text, const TPop3AnswerCap& cap);
  // The outcome of an answer; a failed one ends the connection (after the hooks of a time-out or a reply past
  // its cap, which name command and number, and error 8 for a connection that broke off).
  TReply Settle(const TPop3Answer& answer, const AnsiString& command, int number);
  void ReportMessageError(TPopErrorEventType error, int number, int size = 0);
  // The commands the listed messages need, in list order: RETR for the new, DELE for known ones that are to go.
  void PlanCommands();
  // RETR and DELE of the plan: written together, bounded by a window, when the server announced PIPELINING
  // (its answers read ahead meanwhile), else one at a time. False when the connection is gone.
  [[nodiscard]] bool Messages();
  // At least one answer, of the oldest outstanding commands first; progress of a RETR meanwhile.
  void TakeAnswers(std::vector<TPop3Answer>& answers, TPop3Reader* reader);
  void LiveProgress(TCommand& command, long long bytes);
  // On the UI thread: the events of one answer to RETR.
  void Deliver(TCommand& command, TPop3Answer& answer, TFetched& fetched);
  // On the UI thread, once `answered` answers are taken: the commands to write next (the deletions of the
  // mails just fetched, then the plan within the window) and their status events.
  void NextCommands(std::size_t answered, const std::vector<TFetched>& fetched, std::vector<TCommand>& out);
  // Writes the commands in one go; the reader, when there is one, is told what comes back.
  void WriteCommands(const std::vector<TCommand>& commands, TPop3Reader* reader);
  // Writes the known and owed lists whole when lines were dropped from them.
  void SaveKnown();
  // Adds an accepted message's line to the known list; it reaches the file with its group (Flush), at a cost
  // that does not grow with the file.
  void Record(const AnsiString& line);
  // The same for the owed list: the message is to be deleted; written before its known line.
  void Owe(const AnsiString& line);
  // Ends the group when it is full or old enough, unless the one before it is still being synced.
  void MaybeFlush();
  // Makes the group's mail files durable, then appends their lines to the file and syncs it: a power cut
  // costs at most one group fetched again, never a mail. Waits for a group being synced in the background.
  void Flush();
  void JoinGroupSync();
  struct TGroup {
    std::vector<AnsiString> files, extra, owed, lines;
    std::vector<TCommand> deles;  // of its mails: written once the group is durable
  };
  struct TSyncOutcome {
    bool ok = true;
    bool filesLost = false;  // a mail file, attachment or folder could not be made durable
    AnsiString what;         // the file or folder that failed
  };
  // The mail files and attachments with their folders first, then the owed lines, then the known lines.
  static TSyncOutcome SyncGroup(const TGroup& group, const AnsiString& owedFileName, const AnsiString& uidlFileName);
  // A group's outcome: its DELEs may go, or its mails are forgotten (files not durable removed) and the job
  // reports error 9 and fetches no more.
  void Settled(TGroup& group, const TSyncOutcome& outcome);
  // Error 9 once per job, naming what failed.
  void StoreFailed(const AnsiString& what);
  // Records what a killed receive stored but did not record, then forgets the journal.
  void SettleJournal();
  void FinishJournal();

  void ReportError(TPopErrorEventType error);
  // Raises the error event on the UI thread, fill first setting the job's fields that the event reads.
  void Report(TPopErrorEventType error, const std::function<void(TPopItem&)>& fill);
  void ServerStatus(const AnsiString& s);
  void AuthenticateResult(bool ok);

  TPopItem* FPopItem;
  TQelPop3* FOwner;
  AnsiString FUidlFileName;
  std::vector<AnsiString> FListLines;
  std::vector<AnsiString> FUidlLines;
  std::unordered_map<int, std::size_t> FUidlByNumber;
  TKnownList FKnown;
  TKnownList FOwed;
  // Ids deleted in this session; their lines go only when the server confirms QUIT, which is when it
  // really deletes them.
  std::vector<AnsiString> FDeleted;
  int FStatCount = 0, FStatSize = 0;
  long long FTotalRead = 0;
  bool FPipelining = false;
  std::vector<TCommand> FPlan;
  std::size_t FNext = 0;               // the first command of the plan not written yet
  std::deque<TCommand> FOutstanding;   // written, answer not taken yet
  long long FOutstandingBytes = 0;     // the LIST sizes of the RETRs among them
  std::size_t FWindow = 1;
  // The command and message whose answer failed, for OnReplyTooLongHook.
  AnsiString FFailedCommand;
  int FFailedNumber = 0;
  long long FFailedBytes = 0;
  int FErrorCode = -1;
  bool FAuthReported = false;
  bool FGreeted = false;  // from here on a connection that breaks off is error 8, not 0
  TGroup FPending;
  std::chrono::steady_clock::time_point FGroupStart;
  bool FGroupOpen = false;
  std::thread FSyncer;  // the previous group's sync
  std::atomic<bool> FSyncDone{true};
  TGroup FSyncing;            // the group FSyncer works on
  TSyncOutcome FSyncOutcome;  // its outcome, once FSyncDone
  std::vector<TCommand> FReadyDeles;  // DELEs of durable mails, not written yet
  bool FRecordFailed = false;
  bool FStoreFailed = false;  // error 9 reported: nothing more is fetched
  // Listed past what any mail may hold here: named, never asked for.
  std::vector<std::pair<int, int>> FOversized;
  // Stored files removed again by a group that could not be made durable.
  std::vector<AnsiString> FRemoved;
  // Messages that turned out too large (the file), and the ids of those this job named already: a connection
  // after one given up does not name them again.
  TKnownList FTooLarge;
  std::unordered_set<AnsiString> FNamed;
  // A message was given up past its cap, and the connection with it.
  bool FGaveUp = false;
};

void TPopThread::Report(TPopErrorEventType error, const std::function<void(TPopItem&)>& fill) {
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  Synchronize([&] {
    if (fill) fill(*item);
    owner->DoPopError(item, error);
  });
}

void TPopThread::ReportError(TPopErrorEventType error) {
  FErrorCode = error;
  Report(error, {});
}

void TPopThread::ReportMessageError(TPopErrorEventType error, int number, int size) {
  Report(error, [=](TPopItem& item) {
    item.ErrorNumber = number;
    item.ErrorSize = size;
  });
}

void TPopThread::ServerStatus(const AnsiString& s) {
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  Synchronize([&] { owner->DoServerStatus(item, s); });
}

void TPopThread::AuthenticateResult(bool ok) {
  FAuthReported = true;
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  const bool beforeSmtp = item->BeforeSmtp;
  Synchronize([=] {
    if (ok)
      owner->DoAuthenticated(item, beforeSmtp);
    else
      owner->DoAuthenticateFail(item, beforeSmtp);
  });
}

void TPopThread::OnCommandHook(const AnsiString& command, const AnsiString& argument) {
  // The server deletes at QUIT: every record reaches the disk first.
  if (command == "QUIT") Flush();
  AnsiString line = argument.empty() ? command : command + " " + argument;
  line = AnsiString(Trim(line));
  const AnsiString head = Lower(std::string_view(line).substr(0, 4));
  if (head == "apop" || head == "pass") line.resize(4);
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  Synchronize([&] { owner->DoPopStatus(item, line); });
}

TPopThread::TReply TPopThread::ReadReply(bool status) {
  const int n = ReceiveReply();
  if (n < 0) return TReply::Gone;  // the time-out hook reported it
  if (n == 0) {
    if (!Terminated()) ReportError(FGreeted ? 8 : 0);
    return TReply::Gone;
  }
  if (status) ServerStatus(FReply);
  return CheckReply("+ok") ? TReply::Ok : TReply::Refused;
}

TPopThread::TReply TPopThread::ReadMultiLine(AnsiString& text, const TPop3AnswerCap& cap) {
  TPop3Answer answer = ReadPop3Answer(FSocket, GetTimeOut(), true, cap, nullptr);
  text = std::move(answer.Text);
  return Settle(answer, LastCommand(), 0);
}

TPopThread::TReply TPopThread::Settle(const TPop3Answer& answer, const AnsiString& command, int number) {
  switch (answer.Kind) {
    case TPop3Answer::TKind::Ok: FReply = answer.Status + "\r\n"; return TReply::Ok;
    case TPop3Answer::TKind::Refused: FReply = answer.Status + "\r\n"; return TReply::Refused;
    case TPop3Answer::TKind::TooBig: return TReply::TooBig;
    case TPop3Answer::TKind::Failed: break;
  }
  FFailedCommand = command;
  FFailedNumber = number;
  FFailedBytes = answer.Bytes;
  HandleFailure(answer.Io);
  if ((answer.Io == tv::IoStatus::Closed || answer.Io == tv::IoStatus::Interrupted) && !Terminated())
    ReportError(FGreeted ? 8 : 0);
  return TReply::Gone;
}

void TPopThread::OnReplyTooLongHook() {
  const AnsiString& command = FFailedCommand.empty() ? LastCommand() : FFailedCommand;
  if (command == "RETR") return ReportMessageError(6, FFailedNumber, ClampInt(FFailedBytes));
  const int code = command == "STAT" ? 1 : command == "LIST" ? 2 : command == "UIDL" ? 3 : 0;
  if (code != 0 || command.empty() || !FGreeted) return ReportError(code);
  // No code of its own: the command is named, so a flooded USER reply is not taken for a failed connection.
  FErrorCode = 0;
  Report(0, [&](TPopItem& item) { item.ErrorCommand = command; });
}

void TPopThread::StoreFailed(const AnsiString& what) {
  FRecordFailed = true;
  if (FStoreFailed) return;
  FStoreFailed = true;
  FErrorCode = 9;
  Report(9, [&](TPopItem& item) { item.ErrorText = what; });
}

void TPopThread::SaveKnown() {
  if (!FTooLarge.Save(TooLargeFileName(FUidlFileName), true)) return StoreFailed(TooLargeFileName(FUidlFileName));
  if (!FOwed.Save(OwedFileName(FUidlFileName), true)) return StoreFailed(OwedFileName(FUidlFileName));
  if (!FKnown.Save(FUidlFileName)) StoreFailed(FUidlFileName);
}

void TPopThread::Record(const AnsiString& line) {
  if (FKnown.Add(line) && !FUidlFileName.empty()) FPending.lines.push_back(line);
}

void TPopThread::Owe(const AnsiString& line) {
  if (FOwed.Add(line) && !FUidlFileName.empty()) FPending.owed.push_back(line);
}

void TPopThread::MaybeFlush() {
  constexpr std::size_t kGroup = 64;
  constexpr auto kGroupAge = std::chrono::seconds(1);
  // A group synced meanwhile lets its DELEs go at the next turn.
  if (FSyncer.joinable() && FSyncDone) JoinGroupSync();
  if (FPending.files.empty() && FPending.lines.empty() && FPending.deles.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!FGroupOpen) {
    FGroupOpen = true;
    FGroupStart = now;
  }
  if (FPending.files.size() < kGroup && FPending.lines.size() < kGroup && now - FGroupStart < kGroupAge) return;
  // A file written whole first (a torn line was dropped) is a rare case: it goes the plain way.
  if (FKnown.Changed() || FOwed.Changed()) return Flush();
  // The group is synced on a thread of its own while the next messages come. Groups reach the file in order:
  // while the one before is still being synced, this one grows instead of waiting for it.
  if (!FSyncDone) return;
  JoinGroupSync();
  FGroupOpen = false;
  FSyncDone = false;
  FSyncing = std::exchange(FPending, {});
  FSyncer = std::thread([this] {
    FSyncOutcome = SyncGroup(FSyncing, OwedFileName(FUidlFileName), FUidlFileName);
    FSyncDone = true;
  });
}

void TPopThread::JoinGroupSync() {
  if (!FSyncer.joinable()) return;
  FSyncer.join();
  TGroup group = std::exchange(FSyncing, {});
  Settled(group, FSyncOutcome);
}

TPopThread::TSyncOutcome TPopThread::SyncGroup(const TGroup& group, const AnsiString& owedFileName,
                                               const AnsiString& uidlFileName) {
  // The mail files and their attachments first: an id on the disk must never name a mail that is not, and no
  // DELE goes for one. Then the owed ids: a known id must never miss the deletion it is owed.
  std::vector<AnsiString> files = group.files;
  files.insert(files.end(), group.extra.begin(), group.extra.end());
  std::vector<AnsiString> dirs;
  const std::vector<tv::SyncResult> synced = tv::SyncFiles(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (synced[i] == tv::SyncResult::Failed) return {false, true, files[i]};
    if (synced[i] == tv::SyncResult::Gone) continue;  // moved or deleted by the user already: nothing to keep
    AnsiString dir = files[i];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const auto& dir : dirs)
    if (!tv::SyncDirectory(dir)) return {false, true, dir};
  if (!AppendRecords(owedFileName, group.owed)) return {false, false, owedFileName};
  if (!AppendRecords(uidlFileName, group.lines)) return {false, false, uidlFileName};
  return {};
}

void TPopThread::Settled(TGroup& group, const TSyncOutcome& outcome) {
  if (outcome.ok) {
    FReadyDeles.insert(FReadyDeles.end(), group.deles.begin(), group.deles.end());
    return;
  }
  // None of the group's mails is recorded nor deleted on the server. A mail whose file may not be on the disk
  // is removed, so the next receive fetches it again; one that is, is recorded then from the journal.
  std::vector<AnsiString> ids;
  for (const auto& line : group.lines) ids.emplace_back(UniqueIdOf(line));
  for (const auto& line : group.owed) ids.emplace_back(UniqueIdOf(line));
  FKnown.Remove(ids);
  FOwed.Remove(ids);
  if (outcome.filesLost)
    for (const auto& file : group.files)
      if (tv::DeleteFile(file)) FRemoved.push_back(file);
  StoreFailed(outcome.what);
}

void TPopThread::Flush() {
  JoinGroupSync();
  FGroupOpen = false;
  if (FPending.files.empty() && FPending.lines.empty() && FPending.owed.empty() && FPending.deles.empty()) return;
  TGroup group = std::exchange(FPending, {});
  TSyncOutcome outcome;
  if (FKnown.Changed() || FOwed.Changed()) {
    outcome = SyncGroup({group.files, group.extra, {}, {}, {}}, {}, {});
    if (outcome.ok && !WriteRecords(FOwed, OwedFileName(FUidlFileName), group.owed, true))
      outcome = {false, false, OwedFileName(FUidlFileName)};
    if (outcome.ok && !WriteRecords(FKnown, FUidlFileName, group.lines, false))
      outcome = {false, false, FUidlFileName};
  } else {
    outcome = SyncGroup(group, OwedFileName(FUidlFileName), FUidlFileName);
  }
  Settled(group, outcome);
}

void TPopThread::SettleJournal() {
  const AnsiString journal = JournalFileName(FUidlFileName);
  if (journal.empty()) return;
  const auto bytes = tv::ReadFileBytes(journal);
  if (!bytes) return;
  // Entries are "UIDL line TAB path" in the order they were bound; a path belongs to its last entry (a name
  // given back by a failed store may be bound again). An unterminated last entry was cut short.
  std::vector<std::pair<AnsiString, AnsiString>> entries;
  std::unordered_map<AnsiString, std::size_t> lastOfPath;
  std::size_t at = 0;
  for (;;) {
    const auto end = bytes->find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string_view entry = std::string_view(*bytes).substr(at, end - at);
    at = end + 2;
    const auto tab = entry.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    entries.emplace_back(AnsiString(entry.substr(0, tab)), AnsiString(entry.substr(tab + 1)));
    lastOfPath[entries.back().second] = entries.size() - 1;
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (lastOfPath[entries[i].second] == i && tv::FileExists(entries[i].second)) {
      // A file a killed receive stored may not be on the disk for good yet. In delete mode it is to go from
      // the server as a mail fetched now would.
      FPending.files.push_back(entries[i].second);
      if (FPopItem->DeleteMode == dmDelete) Owe(entries[i].first);
      Record(entries[i].first);
    }
  Flush();
  if (!FRecordFailed) (void)tv::DeleteFile(journal);
}

void TPopThread::FinishJournal() {
  Flush();
  SaveKnown();
  // Every binding of this job is settled by the records themselves unless one could not be written.
  const AnsiString journal = JournalFileName(FUidlFileName);
  if (!FRecordFailed && !journal.empty() && tv::PathExists(journal)) (void)tv::DeleteFile(journal);
}

void TPopThread::AfterQuit() {
  // The server deletes at QUIT only: drop the lines of deleted messages once it says so.
  AnsiString line;
  const bool answered = FSocket.AppendLine(&line, kMaxReply, GetTimeOut()) == tv::IoStatus::Ok;
  if (answered) FReply = line + "\r\n";
  if (FDeleted.empty()) return;
  if (!answered || !CheckReply("+ok")) {
    // Whether the server deleted them is unknown: they are owed their deletion, which the next receive
    // gives them or finds done.
    for (const auto& id : FDeleted)
      if (const AnsiString* line = FKnown.Find(id)) Owe(*line);
    ReportError(7);
    return;
  }
  FKnown.Remove(FDeleted);
  FOwed.Remove(FDeleted);
  FDeleted.clear();
  SaveKnown();
}

void TPopThread::PlanCommands() {
  for (const auto& listLine : FListLines) {
    int number = -1, size = -1;
    ReadTwoNumbers(Trim(listLine), number, size);
    if (number < 0) break;
    if (FPopItem->MaxSize != 0 && FPopItem->MaxSize <= size) continue;
    const bool bigEnough = FPopItem->MinDeleteSize != 0 && FPopItem->MinDeleteSize <= size;
    const AnsiString* uidlLine = nullptr;
    if (const auto it = FUidlByNumber.find(number); it != FUidlByNumber.end()) uidlLine = &FUidlLines[it->second];
    const AnsiString* known = nullptr;
    if (FPopItem->UIDL && !FUidlLines.empty() && !FKnown.Empty() && uidlLine)
      known = FKnown.Find(UniqueIdOf(*uidlLine));
    if (!known) {
      // Past what any mail may hold here: asking for it would read it only to drop it, at every receive. So is
      // one that turned out so when it came, named with the size it came to.
      const AnsiString* tooLarge = uidlLine ? FTooLarge.Find(UniqueIdOf(*uidlLine)) : nullptr;
      if (!tooLarge && static_cast<std::size_t>(std::max(size, 0)) <= kMaxMessage) {
        FPlan.push_back({true, number, size, uidlLine, bigEnough});
        continue;
      }
      int named = size;
      if (tooLarge) {
        int cameTo = -1, unused = -1;
        ReadTwoNumbers(std::string_view(*tooLarge).substr(0, tooLarge->find(' ')), cameTo, unused);
        named = std::max(cameTo, size);
      }
      // Once a job, also where the job takes more than one connection.
      if (!uidlLine || FNamed.insert(Lower(UniqueIdOf(*uidlLine))).second) FOversized.emplace_back(number, named);
      continue;
    }
    bool deleteThis = false;
    switch (FPopItem->DeleteMode) {
      case dmDelete: deleteThis = !FPopItem->ReadedKeep; break;
      case dmKeep: deleteThis = false; break;
      case dmAfterDel: deleteThis = DaysSince(DateOf(*known)) >= FPopItem->AfterDeleteDays; break;
    }
    // Stored, and its deletion decided when it was fetched but never confirmed (the QUIT was lost, the receive
    // killed): it goes as a message fetched now would.
    if (!deleteThis && (FPopItem->DeleteMode == dmDelete || bigEnough) && FOwed.Find(UniqueIdOf(*uidlLine)))
      deleteThis = true;
    if (deleteThis) FPlan.push_back({false, number, size, uidlLine, bigEnough});
  }
}

bool TPopThread::Messages() {
  for (const auto& [number, size] : FOversized) ReportMessageError(6, number, size);
  if (FPlan.empty()) return true;
  FWindow = FPipelining ? kWindow : 1;
  std::unique_ptr<TPop3Reader> reader;
  if (FPipelining) reader = std::make_unique<TPop3Reader>(FSocket, GetTimeOut(), kProgressStep);
  // However the phase ends, the reader is gone before anyone else reads the socket: answers still due are
  // cut short.
  struct ReaderEnd {
    std::unique_ptr<TPop3Reader>& reader;
    tv::TcpClient& socket;
    ~ReaderEnd() {
      if (reader && reader->Due()) socket.Interrupt();
      reader.reset();
    }
  } readerEnd{reader, FSocket};

  std::vector<TPop3Answer> answers;
  std::vector<TFetched> fetched;
  std::vector<TCommand> next;
  for (;;) {
    answers.clear();
    if (!FOutstanding.empty()) TakeAnswers(answers, reader.get());
    fetched.assign(answers.size(), {});
    next.clear();
    // One trip to the UI thread for the events of every answer taken and of the commands that follow. A
    // handler that throws ends the trip; the mails before it are recorded all the same.
    std::exception_ptr thrown;
    Synchronize([&] {
      try {
        for (std::size_t i = 0; i < answers.size(); ++i) Deliver(FOutstanding[i], answers[i], fetched[i]);
        NextCommands(answers.size(), fetched, next);
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    bool gone = false;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const TCommand command = FOutstanding.front();
      FOutstanding.pop_front();
      if (command.Retr) FOutstandingBytes -= command.Size;
      const TPop3Answer& answer = answers[i];
      // A message past its cap stays on the server for good; one that ran past what may be read of it ends the
      // connection too.
      const bool pastCap = answer.Kind == TPop3Answer::TKind::Failed && answer.Io == tv::IoStatus::TooLong;
      const bool remembered =
          command.Retr && (answer.Kind == TPop3Answer::TKind::TooBig || pastCap) && TooLarge(command, answer.Bytes);
      if (answer.Kind == TPop3Answer::TKind::Failed) {
        FGaveUp = pastCap && remembered;
        (void)Settle(answer, command.Retr ? "RETR" : "DELE", command.Number);
        gone = true;
        break;
      }
      if (!command.Retr) {
        const std::string_view id = command.UidlLine ? UniqueIdOf(*command.UidlLine) : std::string_view();
        if (answer.Kind == TPop3Answer::TKind::Ok && !id.empty()) FDeleted.emplace_back(id);
        continue;
      }
      TFetched& mail = fetched[i];
      if (!mail.Posted) continue;
      if (!mail.Stored.empty()) FPending.files.push_back(mail.Stored);
      FPending.extra.insert(FPending.extra.end(), mail.Extra.begin(), mail.Extra.end());
      if (command.UidlLine) {
        if (mail.Delete) Owe(*command.UidlLine);
        Record(*command.UidlLine);
      }
      // The DELE goes once the mail is durable with its group.
      if (mail.Delete) FPending.deles.push_back({false, command.Number, command.Size, command.UidlLine, command.BigEnough});
    }
    MaybeFlush();
    if (thrown) std::rethrow_exception(thrown);
    if (gone) return false;
    if (!next.empty()) {
      WriteCommands(next, reader.get());
    } else if (FOutstanding.empty()) {
      // Everything asked is answered: the last group is made durable and its DELEs go, unless storing failed.
      if (FStoreFailed || Terminated() ||
          (FPending.deles.empty() && FSyncing.deles.empty() && FReadyDeles.empty()))
        return true;
      Flush();
      if (FStoreFailed || FReadyDeles.empty()) return true;
    }
  }
}

void TPopThread::TakeAnswers(std::vector<TPop3Answer>& answers, TPop3Reader* reader) {
  TCommand& head = FOutstanding.front();
  if (reader) {
    for (;;) {
      const long long live = reader->Wait(answers);
      if (!answers.empty()) return;
      if (!reader->Due()) {
        // Every command written is answered, or the reader failed and handed that out: none is left to wait for.
        answers.emplace_back().Io = tv::IoStatus::Closed;
        return;
      }
      LiveProgress(head, live);
    }
  }
  long long read = 0, reported = 0;
  const TPop3AnswerCap cap = head.Retr ? RetrCap(head.Size) : TPop3AnswerCap{};
  answers.push_back(ReadPop3Answer(FSocket, GetTimeOut(), head.Retr, cap, [&](long long bytes) {
    read += bytes;
    if (read - reported < kProgressStep) return;
    reported = read;
    LiveProgress(head, read);
  }));
}

void TPopThread::LiveProgress(TCommand& command, long long bytes) {
  if (!command.Retr) return;
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  const int tMax = FStatSize, aPos = ClampInt(bytes), tPos = ClampInt(FTotalRead + bytes);
  Synchronize([&] {
    if (!command.Indexed) owner->DoPopIndex(item, command.Number, command.Size);
    command.Indexed = true;
    owner->DoProgress(item, command.Size, aPos, tMax, tPos);
  });
}

void TPopThread::Deliver(TCommand& command, TPop3Answer& answer, TFetched& fetched) {
  // Once storing failed, the answers still due are read and dropped: their mails stay on the server.
  if (!command.Retr || answer.Kind == TPop3Answer::TKind::Failed || FStoreFailed) return;
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  if (!command.Indexed) owner->DoPopIndex(item, command.Number, command.Size);
  command.Indexed = true;
  if (answer.Kind == TPop3Answer::TKind::Refused) return;  // left as it is
  FTotalRead += answer.Bytes;
  if (answer.Kind == TPop3Answer::TKind::TooBig) {
    item->ErrorNumber = command.Number;
    item->ErrorSize = ClampInt(answer.Bytes);
    owner->DoPopError(item, 6);
    return;
  }
  owner->DoProgress(item, command.Size, ClampInt(answer.Bytes), FStatSize, ClampInt(FTotalRead));
  owner->ReceivedText = std::move(answer.Text);
  owner->FBindLine = command.UidlLine ? *command.UidlLine : AnsiString();
  owner->FJournalFileName = JournalFileName(FUidlFileName);
  owner->FBoundPath.clear();
  owner->FBoundExtra.clear();
  owner->FStoreFailure.clear();
  struct InReceived {
    TQelPop3* owner;
    explicit InReceived(TQelPop3* o) : owner(o) { owner->FInReceived = true; }
    ~InReceived() {
      owner->FInReceived = false;
      owner->FBindLine.clear();
    }
  };
  bool posted = false;
  TPopDeleteAction action = 0;
  {
    InReceived scope(owner);
    owner->DoPopReceived(item, posted, action);
  }
  if (!owner->FStoreFailure.empty()) {
    posted = false;
    FStoreFailed = true;
    FRecordFailed = true;
    FErrorCode = 9;
    item->ErrorText = std::move(owner->FStoreFailure);
    owner->FStoreFailure.clear();
    owner->DoPopError(item, 9);
  }
  fetched.Posted = posted;
  fetched.Stored = std::move(owner->FBoundPath);
  fetched.Extra = std::move(owner->FBoundExtra);
  fetched.Delete = action == 1 || (action != 2 && (FPopItem->DeleteMode == dmDelete || command.BigEnough));
}

void TPopThread::NextCommands(std::size_t answered, const std::vector<TFetched>& /*fetched*/,
                              std::vector<TCommand>& out) {
  if (Terminated() || FStoreFailed) return;
  const std::size_t ahead = FOutstanding.size() - answered;  // still outstanding after this trip
  // The DELEs of mails made durable first; one at a time where the server reads one command at a time.
  std::size_t dele = 0;
  while (dele < FReadyDeles.size() && (FPipelining || ahead + out.size() < FWindow)) out.push_back(FReadyDeles[dele++]);
  FReadyDeles.erase(FReadyDeles.begin(), FReadyDeles.begin() + static_cast<std::ptrdiff_t>(dele));
  long long bytes = FOutstandingBytes;
  for (std::size_t i = 0; i < answered; ++i)
    if (FOutstanding[i].Retr) bytes -= FOutstanding[i].Size;
  while (FNext < FPlan.size() && ahead + out.size() < FWindow) {
    const TCommand& command = FPlan[FNext];
    if (command.Retr && bytes > 0 && bytes + command.Size > kWindowBytes) break;
    if (command.Retr) bytes += command.Size;
    out.push_back(command);
    ++FNext;
  }
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  for (std::size_t i = 0; i < out.size(); ++i) {
    TCommand& command = out[i];
    // A fetch that nothing is ahead of is named before its RETR goes, as in a dialogue one at a time.
    if (command.Retr && i == 0 && ahead == 0) {
      owner->DoPopIndex(item, command.Number, command.Size);
      command.Indexed = true;
    }
    owner->DoPopStatus(item, AnsiString(command.Retr ? "RETR " : "DELE ") + std::to_string(command.Number));
  }
}

void TPopThread::WriteCommands(const std::vector<TCommand>& commands, TPop3Reader* reader) {
  AnsiString lines;
  for (const TCommand& command : commands) {
    lines += AnsiString(command.Retr ? "RETR " : "DELE ") + std::to_string(command.Number) + "\r\n";
    if (reader) reader->Expect(command.Retr, command.Retr ? RetrCap(command.Size) : TPop3AnswerCap{});
    FOutstanding.push_back(command);
    if (command.Retr) FOutstandingBytes += command.Size;
  }
  FSocket.Write(lines, GetTimeOut());
}

void TPopThread::Dialogue() {
  FKnown.Load(FUidlFileName);
  FOwed.Load(OwedFileName(FUidlFileName));
  FTooLarge.Load(TooLargeFileName(FUidlFileName));
  if (!FUidlFileName.empty()) {
    // What a killed store or receive left in the account's folders goes: its writer is gone.
    const AnsiString account = FUidlFileName.substr(0, FUidlFileName.rfind('/') + 1);
    (void)tv::RemoveStaleTemporaryFiles(account);
    for (const auto& folder : tv::ListDirectory(account, tv::ListKind::Directories))
      (void)tv::RemoveStaleTemporaryFiles(account + folder);
    SettleJournal();
    if (FStoreFailed) return;
  }
  bool allowCapa;
  {
    std::lock_guard lock(FOwner->FNoCapaLock);
    allowCapa = std::find(FOwner->FNoCapa.begin(), FOwner->FNoCapa.end(), CapaKey()) == FOwner->FNoCapa.end();
  }
  // Each connection after a message given up skips that one: a server that lists many such is left after a few.
  constexpr int kMostConnections = 4;
  for (int connection = 1;; ++connection) {
    const TSession outcome = Session(allowCapa);
    if (outcome == TSession::Done || Terminated() || FStoreFailed) return;
    if (outcome == TSession::Retry) {
      std::lock_guard lock(FOwner->FNoCapaLock);
      FOwner->FNoCapa.push_back(CapaKey());
      allowCapa = false;
    } else if (connection >= kMostConnections) {
      return;
    }
    NewSession();
  }
}

void TPopThread::NewSession() {
  // The records of what the last one fetched go first; its DELEs, by its message numbers, go with it: the server
  // deleted nothing without its QUIT, and the next plan asks again for what is owed.
  Flush();
  FReadyDeles.clear();
  FOutstanding.clear();
  FOutstandingBytes = 0;
  FDeleted.clear();
  FListLines.clear();
  FUidlLines.clear();
  FUidlByNumber.clear();
  FPlan.clear();
  FOversized.clear();
  FNext = 0;
  FPipelining = false;
  FGreeted = false;
  FGaveUp = false;
}

bool TPopThread::TooLarge(const TCommand& command, long long bytes) {
  if (!command.UidlLine) return false;  // nothing to know it by
  const AnsiString record = std::to_string(std::max<long long>(bytes, command.Size)) + " " +
                           AnsiString(UniqueIdOf(*command.UidlLine)) + " " + AnsiString(DateOf(*command.UidlLine));
  FNamed.insert(Lower(UniqueIdOf(record)));
  const AnsiString path = TooLargeFileName(FUidlFileName);
  if (FTooLarge.Add(record) && !path.empty() && !WriteRecords(FTooLarge, path, {record}, true)) StoreFailed(path);
  return true;
}

AnsiString TPopThread::CapaKey() const {
  return FPopItem->Host + ":" + std::to_string(FPopItem->Port) + ":" + FPopItem->User;
}

bool TPopThread::AskCapabilities(bool& pipelining) {
  // A server that does not know CAPA should refuse it; some close the connection or never answer instead. The
  // wait is short: a server that answers at all answers this at once.
  const std::chrono::milliseconds capaWait{gCapaWaitMs > 0 ? gCapaWaitMs.load() : 15000};
  try {
    SendCommand("CAPA", "");
  } catch (const tv::SocketError&) {
    FDead = true;
    CloseSocket();
    return false;
  }
  const TPop3Answer answer = ReadPop3Answer(FSocket, std::min(GetTimeOut(), capaWait), true, kCapabilityCap, nullptr);
  if (answer.Kind == TPop3Answer::TKind::Failed || answer.Kind == TPop3Answer::TKind::TooBig) {
    FDead = true;
    CloseSocket();
    return false;
  }
  FReply = answer.Status + "\r\n";
  pipelining = answer.Kind == TPop3Answer::TKind::Ok && HasCapability(answer.Text, "PIPELINING");
  return true;
}

TPopThread::TSession TPopThread::Session(bool allowCapa) {
  try {
    Connect();
  } catch (const tv::SocketError&) {
    ReportError(0);
    return TSession::Done;
  }
  // Greeting.
  TReply reply = ReadReply(true);
  if (reply == TReply::Gone) return TSession::Done;
  if (reply == TReply::Refused) {
    ReportError(0);
    CloseAfterPause();
    return TSession::Done;
  }
  const AnsiString greeting(Trim(FReply));
  FGreeted = true;
  if (Terminated()) {
    CloseSocket();
    return TSession::Done;
  }

  // Login. A refused step ends the job as a failed authentication, unless the server says the mailbox is
  // locked or it is in trouble: then the password was not the problem, and the server's text says what was.
  const auto loginRefused = [this] {
    const AnsiString text(Trim(FReply));
    if (IsTemporaryRefusal(text)) {
      FErrorCode = 4;
      Report(4, [&](TPopItem& item) { item.ErrorText = text; });
    } else {
      AuthenticateResult(false);
      ReportError(4);
    }
    Disconnect();
  };
  if (FPopItem->APOP) {
    AnsiString stamp = greeting;
    const auto lt = greeting.rfind('<');
    if (lt != std::string::npos && !greeting.empty() && greeting.back() == '>') stamp = greeting.substr(lt);
    SendCommand("APOP", FUser + " " + MD5Hex(stamp + FPassword));
  } else {
    SendCommand("USER", FUser);
    reply = ReadReply(true);
    if (reply == TReply::Gone) return TSession::Done;
    if (reply == TReply::Refused) {
      loginRefused();
      return TSession::Done;
    }
    SendCommand("PASS", FPassword);
  }
  reply = ReadReply(true);
  if (reply == TReply::Gone) return TSession::Done;
  if (reply == TReply::Refused) {
    loginRefused();
    return TSession::Done;
  }
  // A second connection, after a server that failed at CAPA, logs in again without telling anyone twice.
  if (!FAuthReported) AuthenticateResult(true);
  if (FPopItem->AuthenticateOnly || Terminated()) {
    Disconnect();
    return TSession::Done;
  }

  // STAT.
  SendCommand("STAT", "");
  reply = ReadReply(true);
  if (reply == TReply::Gone) return TSession::Done;
  if (reply == TReply::Refused) {
    ReportError(1);
    Disconnect();
    return TSession::Done;
  }
  ReadTwoNumbers(Trim(std::string_view(FReply).substr(std::min<std::size_t>(3, FReply.size()))), FStatCount,
                 FStatSize);
  {
    TPopItem* item = FPopItem;
    TQelPop3* owner = FOwner;
    const int count = FStatCount, size = FStatSize;
    Synchronize([=] {
      item->MessageCount = count;
      item->MailboxSize = size;
      owner->DoPopIndex(item, 0, 0);
    });
  }
  if (FStatCount == 0) {
    FKnown.Clear();
    FOwed.Clear();
    SaveKnown();
  }
  // An unreadable count (-1) leaves the file alone: it must not forget what was fetched.
  if (FStatCount < 1 || Terminated()) {
    Disconnect();
    return TSession::Done;
  }

  // LIST.
  AnsiString text;
  SendCommand("LIST", "");
  reply = ReadMultiLine(text, kListingCap);
  if (reply == TReply::Gone) return TSession::Done;
  if (reply == TReply::Refused) {
    ReportError(2);
    Disconnect();
    return TSession::Done;
  }
  auto splitLines = [](const AnsiString& all, std::vector<AnsiString>& out) {
    out.clear();
    std::size_t at = 0;
    while (at < all.size()) {
      auto end = all.find("\r\n", at);
      if (end == std::string::npos) end = all.size();
      out.emplace_back(all, at, end - at);
      at = end + 2;
    }
  };
  splitLines(text, FListLines);
  if (Terminated()) {
    Disconnect();
    return TSession::Done;
  }

  // UIDL.
  SendCommand("UIDL", "");
  reply = ReadMultiLine(text, kListingCap);
  if (reply == TReply::Gone) return TSession::Done;
  if (reply == TReply::Refused) {
    ReportError(3);
    Disconnect();
    return TSession::Done;
  }
  splitLines(text, FUidlLines);
  const AnsiString stamp = " " + std::to_string(DateTimeToDosDate(tv::Now()));
  for (std::size_t i = 0; i < FUidlLines.size(); ++i) {
    FUidlLines[i] += stamp;
    int number = -1, unused = -1;
    const auto blank = FUidlLines[i].find(' ');
    ReadTwoNumbers(std::string_view(FUidlLines[i]).substr(0, blank), number, unused);
    if (number >= 0) FUidlByNumber.emplace(number, i);
  }
  // An id owed its deletion that the server lists no more was deleted (a QUIT it carried out but whose answer
  // was lost): its records go. Only a listing that covers every message says so.
  // So does one too large that is gone from the server.
  if ((!FOwed.Empty() || !FTooLarge.Empty()) && !FUidlLines.empty() && FUidlLines.size() >= FListLines.size()) {
    std::unordered_set<AnsiString> listed;
    for (const auto& line : FUidlLines) listed.insert(Lower(UniqueIdOf(line)));
    const std::vector<AnsiString> gone = FOwed.IdsNotIn(listed);
    FOwed.Remove(gone);
    FKnown.Remove(gone);
    FTooLarge.Remove(FTooLarge.IdsNotIn(listed));
  }
  FTotalRead = 0;

  PlanCommands();
  // Pipelining needs more than one command: for fewer, asking is not worth its round trip.
  if (FPlan.size() > 1 && gPipelining && allowCapa && !Terminated()) {
    if (!AskCapabilities(FPipelining)) {
      if (Terminated()) return TSession::Done;
      return TSession::Retry;
    }
  }
  // The records go in groups (Flush), and whatever way the dialogue ends, FinishJournal writes the rest.
  if (!Messages()) return FGaveUp ? TSession::Again : TSession::Done;
  Disconnect();
  return TSession::Done;
}

void TPopThread::Execute() {
  struct GateRelease {
    TPopGate* gate;
    ~GateRelease() {
      if (gate) gate->Release();
    }
  } release{FPopItem->FGate.get()};

  if (const auto& previous = FPopItem->FPrevious) {
    std::unique_lock lock(previous->Mutex);
    while (!previous->Open && !Terminated()) previous->Done.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (!Terminated()) {
    try {
      Dialogue();
    } catch (const tv::SocketError&) {
      // A write that fails: the connection broke off.
      if (!Terminated()) ReportError(FGreeted ? 8 : 0);
      Disconnect();
    } catch (...) {
      if (!Terminated()) ReportError(0);
      Disconnect();
    }
    FinishJournal();
  }
  if (!FRemoved.empty()) {
    TPopItem* item = FPopItem;
    Synchronize([&] { item->RemovedFiles = FRemoved; });
  }
  // The compose window waits for one of the two answers of a login-only job, whatever went wrong.
  if (FPopItem->AuthenticateOnly && !FAuthReported) AuthenticateResult(false);
}

// ---- items and component ---------------------------------------------------------------------------------

TPopItem::TPopItem(TQelPop3* owner) : TTCPItem(owner) {
  ReadedKeep = owner->ReadedKeep;
  UIDL = owner->UIDL;
  APOP = owner->APOP;
  MaxSize = owner->MaxSize;
  MinDeleteSize = owner->MinDeleteSize;
  AfterDeleteDays = owner->AfterDeleteDays;
  DeleteMode = owner->DeleteMode;
  AuthenticateOnly = owner->FAuthenticateOnly;
  BeforeSmtp = owner->FBeforeSmtp;
}

TQelPop3::TQelPop3() { Port = 110; }

TQelPop3::~TQelPop3() { ShutdownItems(); }

TPopItem* TQelPop3::StartItem(bool authenticateOnly) {
  FAuthenticateOnly = authenticateOnly;
  auto* item = new TPopItem(this);
  item->FGate = std::make_shared<TPopGate>();
  item->FPrevious = std::exchange(FLastGate, item->FGate);
  AddItem(item);
  item->FThread = std::make_unique<TPopThread>(item);
  return item;
}

TPopItem* TQelPop3::Receive() { return StartItem(false); }

void TQelPop3::SetPipeliningForTests(bool allowed) { gPipelining = allowed; }

void TQelPop3::SetCapabilityWaitForTests(std::chrono::milliseconds wait) {
  gCapaWaitMs = static_cast<int>(wait.count());
}

void TQelPop3::AddReceivedFiles(const std::vector<AnsiString>& paths) {
  if (FInReceived) FBoundExtra.insert(FBoundExtra.end(), paths.begin(), paths.end());
}

void TQelPop3::ReceiveFailed(const AnsiString& what) {
  if (FInReceived && FStoreFailure.empty()) FStoreFailure = what.empty() ? AnsiString("?") : what;
}

bool TQelPop3::BindReceivedFile(const AnsiString& path) {
  if (!FInReceived) return true;
  FBoundPath = path;
  if (FBindLine.empty() || FJournalFileName.empty()) return true;
  return tv::AppendFileBytes(FJournalFileName, FBindLine + "\t" + path + "\r\n");
}

TPopItem* TQelPop3::Authenticate(bool BeforeSmtp) {
  FBeforeSmtp = BeforeSmtp;
  return StartItem(true);
}

void TQelPop3::DoServerStatus(TPopItem* item, const AnsiString& s) {
  if (OnServerStatus) OnServerStatus(item, s);
}
void TQelPop3::DoPopStatus(TPopItem* item, const AnsiString& s) {
  if (OnPopStatus) OnPopStatus(item, s);
}
void TQelPop3::DoPopError(TPopItem* item, TPopErrorEventType error) {
  if (OnPopError) OnPopError(item, error);
}
void TQelPop3::DoAuthenticated(TPopItem* item, bool beforeSmtp) {
  if (OnAuthenticated) OnAuthenticated(item, beforeSmtp);
}
void TQelPop3::DoAuthenticateFail(TPopItem* item, bool beforeSmtp) {
  if (OnAuthenticateFail) OnAuthenticateFail(item, beforeSmtp);
}
void TQelPop3::DoPopIndex(TPopItem* item, int index, int size) {
  if (OnPopIndex) OnPopIndex(item, index, size);
}
void TQelPop3::DoProgress(TPopItem* item, int aMax, int aPos, int tMax, int tPos) {
  if (OnProgress) OnProgress(item, aMax, aPos, tMax, tPos);
}
void TQelPop3::DoPopReceived(TPopItem* item, bool& posted, TPopDeleteAction& delAction) {
  if (OnPopReceived) OnPopReceived(item, posted, delAction);
}
void TQelPop3::DoItemDestroy(TTCPItem* item) {
  if (OnItemDestroy) OnItemDestroy(static_cast<TPopItem*>(item));
}
