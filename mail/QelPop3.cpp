// POP3 client and UIDL file.
#include "mail/QelPop3.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/DosDate.h"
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

class UidlFileError : public Exception {
public:
  using Exception::Exception;
};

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

  void Dialogue();
  TReply ReadReply(bool status);
  // What one multi-line answer may hold: `keep` bytes of text in at most `lines` lines. Past that a message
  // is read on without being kept, up to `read` bytes in all, so the connection stays usable (TooBig); a
  // listing (read no more than keep) is not. A peer that sends more is given up (Gone, after
  // OnReplyTooLongHook names the command).
  struct TAnswerCap {
    std::size_t keep;
    std::size_t read;
    std::size_t lines;
  };
  static constexpr TAnswerCap kListingCap{kMaxListingBytes, kMaxListingBytes, kMaxListingLines};
  TReply ReadMultiLine(AnsiString& text, const TAnswerCap& cap, bool progress);
  TReply SkipToTerminator(bool inLine, std::size_t budget);
  TReply GiveUp();
  void ReportMessageError(TPopErrorEventType error, int number);
  // False when the connection is gone and the dialogue must end.
  [[nodiscard]] bool Decide(int number, int size);
  [[nodiscard]] bool Fetch(int number, int size, const AnsiString* uidlLine);
  [[nodiscard]] bool Delete(int number, std::string_view id);
  // Writes the known and owed lists whole when lines were dropped from them.
  void SaveKnown();
  // Adds an accepted message's line to the known list; it reaches the file with its group (Flush), at a cost
  // that does not grow with the file.
  void Record(const AnsiString& line);
  // The same for the owed list: the message is to be deleted; written before its known line.
  void Owe(const AnsiString& line);
  // Ends the group when it is full or old enough.
  void MaybeFlush();
  // Makes the group's mail files durable, then appends their lines to the file and syncs it: a power cut
  // costs at most one group fetched again, never a mail. Waits for a group being synced in the background.
  void Flush();
  void JoinGroupSync();
  struct TGroup {
    std::vector<AnsiString> files, owed, lines;
  };
  // The mail files first, then the owed lines, then the known lines.
  static bool SyncGroup(const TGroup& group, const AnsiString& owedFileName, const AnsiString& uidlFileName);
  // Records what a killed receive stored but did not record, then forgets the journal.
  void SettleJournal();
  void FinishJournal();

  void ReportError(TPopErrorEventType error);
  void ServerStatus(const AnsiString& s);
  void AuthenticateResult(bool ok);
  void Progress();
  [[nodiscard]] std::function<void()> ProgressCall();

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
  AnsiString FText;
  int FNumber = 0, FSize = 0;
  int FStatCount = 0, FStatSize = 0;
  long long FTotalRead = 0, FMessageRead = 0, FReported = 0;
  bool FTooBig = false, FBigEnough = false, FDeleteThis = false;
  int FErrorCode = -1;
  bool FAuthReported = false;
  bool FGreeted = false;  // from here on a connection that breaks off is error 8, not 0
  TGroup FPending;
  std::chrono::steady_clock::time_point FGroupStart;
  bool FGroupOpen = false;
  std::thread FSyncer;  // the previous group's sync
  bool FSyncOk = true;
  bool FRecordFailed = false;
};

void TPopThread::ReportError(TPopErrorEventType error) {
  FErrorCode = error;
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  Synchronize([=] { owner->DoPopError(item, error); });
}

void TPopThread::ReportMessageError(TPopErrorEventType error, int number) {
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  Synchronize([=] {
    item->ErrorNumber = number;
    owner->DoPopError(item, error);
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

std::function<void()> TPopThread::ProgressCall() {
  FReported = FMessageRead;
  TPopItem* item = FPopItem;
  TQelPop3* owner = FOwner;
  const int aMax = FSize, aPos = static_cast<int>(std::min<long long>(FMessageRead, INT_MAX)), tMax = FStatSize,
            tPos = static_cast<int>(std::min<long long>(FTotalRead, INT_MAX));
  return [=] { owner->DoProgress(item, aMax, aPos, tMax, tPos); };
}

void TPopThread::Progress() { Synchronize(ProgressCall()); }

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

// The status line, then lines up to the one that is a lone dot; every line loses one leading dot. The text
// is the lines joined by CR LF without the last line end (empty for an empty body), within the cap.
TPopThread::TReply TPopThread::ReadMultiLine(AnsiString& text, const TAnswerCap& cap, bool progress) {
  text.clear();
  const TReply status = ReadReply(false);
  if (status != TReply::Ok) return status;
  // One report per 64 KB: each is a round trip to the UI thread. The last one goes with OnPopReceived.
  constexpr long long kProgressStep = 64 * 1024;
  if (progress) {
    FMessageRead += static_cast<long long>(FReply.size());
    FTotalRead += static_cast<long long>(FReply.size());
  }
  // A message is held once at the most it may be: growing it by doubling could cost twice that.
  if (cap.read > cap.keep) text.reserve(cap.keep + 3);
  const auto over = [&](bool inLine) {
    if (cap.read <= cap.keep) return GiveUp();
    const std::size_t kept = text.size();
    text.clear();
    text.shrink_to_fit();
    return SkipToTerminator(inLine, cap.read - std::min(cap.read, kept));
  };
  std::size_t lines = 0;
  bool first = true;
  for (;;) {
    const std::size_t start = text.size() + (first ? 0 : 2);
    if (!first) text += "\r\n";
    // One byte more than is left, so that the terminator is read even when the text is full.
    const std::size_t room = (cap.keep > start ? cap.keep - start : 0) + 1;
    const tv::IoStatus io = ReceiveLineInto(&text, room);
    if (io == tv::IoStatus::TooLong) return over(true);
    if (io != tv::IoStatus::Ok) {
      if (io == tv::IoStatus::Closed && !Terminated()) ReportError(8);
      return TReply::Gone;
    }
    const std::size_t length = text.size() - start;
    if (progress) {
      FMessageRead += static_cast<long long>(length) + 2;
      FTotalRead += static_cast<long long>(length) + 2;
    }
    if (length == 1 && text[start] == '.') {
      text.resize(first ? 0 : start - 2);
      break;
    }
    first = false;
    if (length > 0 && text[start] == '.') text.erase(start, 1);
    if (text.size() > cap.keep || ++lines > cap.lines) return over(false);
    if (progress && FMessageRead - FReported >= kProgressStep) Progress();
  }
  return TReply::Ok;
}

// Reads and drops the rest of an answer (the rest of a line first when inLine) up to its lone dot, holding
// one piece at a time.
TPopThread::TReply TPopThread::SkipToTerminator(bool inLine, std::size_t budget) {
  AnsiString piece;
  std::size_t read = 0;
  for (;;) {
    piece.clear();
    const tv::IoStatus io = ReceiveLineInto(&piece, 64 * 1024);
    if (io != tv::IoStatus::Ok && io != tv::IoStatus::TooLong) {
      if (io == tv::IoStatus::Closed && !Terminated()) ReportError(8);
      return TReply::Gone;
    }
    if (io == tv::IoStatus::Ok && !inLine && piece == ".") return TReply::TooBig;
    inLine = io == tv::IoStatus::TooLong;
    read += piece.size() + (inLine ? 0 : 2);
    if (read > budget) return GiveUp();
  }
}

TPopThread::TReply TPopThread::GiveUp() {
  HandleFailure(tv::IoStatus::TooLong);
  return TReply::Gone;
}

void TPopThread::OnReplyTooLongHook() {
  const AnsiString& command = LastCommand();
  if (command == "RETR") return ReportMessageError(6, FNumber);
  ReportError(command == "STAT" ? 1 : command == "LIST" ? 2 : command == "UIDL" ? 3 : 0);
}

void TPopThread::SaveKnown() {
  if (!FOwed.Save(OwedFileName(FUidlFileName), true) || !FKnown.Save(FUidlFileName)) {
    FRecordFailed = true;
    throw UidlFileError("UIDL file not writable");
  }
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
  if (FPending.files.empty() && FPending.lines.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!FGroupOpen) {
    FGroupOpen = true;
    FGroupStart = now;
  }
  if (FPending.files.size() < kGroup && FPending.lines.size() < kGroup && now - FGroupStart < kGroupAge) return;
  // A file written whole first (a torn line was dropped) is a rare case: it goes the plain way.
  if (FKnown.Changed() || FOwed.Changed()) return Flush();
  // The group is synced on a thread of its own while the next messages come; the one before it is finished
  // first, so groups reach the file in order.
  JoinGroupSync();
  FGroupOpen = false;
  FSyncer = std::thread([this, group = std::move(FPending)] {
    FSyncOk = SyncGroup(group, OwedFileName(FUidlFileName), FUidlFileName);
  });
  FPending = {};
}

void TPopThread::JoinGroupSync() {
  if (FSyncer.joinable()) FSyncer.join();
  if (!FSyncOk) {
    FSyncOk = true;
    FRecordFailed = true;
    throw UidlFileError("UIDL file not writable");
  }
}

bool TPopThread::SyncGroup(const TGroup& group, const AnsiString& owedFileName, const AnsiString& uidlFileName) {
  // The mail files first: an id on the disk must never name a mail that is not. Then the owed ids: a known
  // id must never miss the deletion it is owed.
  const auto& files = group.files;
  std::vector<AnsiString> dirs;
  const std::vector<bool> synced = tv::SyncFiles(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!synced[i]) continue;  // gone already (moved or deleted): nothing to keep
    const AnsiString dir = files[i].substr(0, files[i].rfind('/') + 1);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const auto& dir : dirs) tv::SyncDirectory(dir);
  return AppendRecords(owedFileName, group.owed) && AppendRecords(uidlFileName, group.lines);
}

void TPopThread::Flush() {
  JoinGroupSync();
  FGroupOpen = false;
  if (FPending.files.empty() && FPending.lines.empty() && FPending.owed.empty()) return;
  bool ok;
  if (FKnown.Changed() || FOwed.Changed()) {
    ok = SyncGroup({FPending.files, {}, {}}, {}, {}) &&
         WriteRecords(FOwed, OwedFileName(FUidlFileName), FPending.owed, true) &&
         WriteRecords(FKnown, FUidlFileName, FPending.lines, false);
  } else {
    ok = SyncGroup(FPending, OwedFileName(FUidlFileName), FUidlFileName);
  }
  FPending = {};
  if (!ok) {
    FRecordFailed = true;
    throw UidlFileError("UIDL file not writable");
  }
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
  try {
    Flush();
    SaveKnown();
  } catch (const UidlFileError&) {
  }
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
    ReportError(7);
    return;
  }
  FKnown.Remove(FDeleted);
  FOwed.Remove(FDeleted);
  FDeleted.clear();
  if (!FOwed.Save(OwedFileName(FUidlFileName), true) || !FKnown.Save(FUidlFileName)) {
    FRecordFailed = true;
    ReportError(0);
  }
}

bool TPopThread::Delete(int number, std::string_view id) {
  SendCommand("DELE", std::to_string(number));
  const TReply reply = ReadReply(false);
  if (reply == TReply::Gone) return false;
  if (reply == TReply::Ok && !id.empty()) FDeleted.emplace_back(id);
  return true;
}

bool TPopThread::Fetch(int number, int size, const AnsiString* uidlLine) {
  {
    TPopItem* item = FPopItem;
    TQelPop3* owner = FOwner;
    Synchronize([=] { owner->DoPopIndex(item, number, size); });
  }
  FText.clear();
  FMessageRead = 0;
  FReported = 0;
  SendCommand("RETR", std::to_string(number));
  // Servers count line ends differently, so the LIST size is only a guide; past twice it and 1 MB, or past
  // what any mail may hold here, the message is dropped and reported, and the next one comes.
  constexpr std::size_t kMargin = 1024 * 1024;
  const std::size_t guide = 2 * static_cast<std::size_t>(std::max(size, 0)) + kMargin;
  const std::size_t keep = std::min(guide, kMaxMessage);
  const TReply reply = ReadMultiLine(FText, {keep, keep + kMaxMessage, SIZE_MAX}, true);
  if (reply == TReply::Gone) return false;
  if (reply == TReply::Refused) return true;
  if (reply == TReply::TooBig) {
    ReportMessageError(6, number);
    return true;
  }

  bool posted = false;
  TPopDeleteAction action = 0;
  AnsiString stored;
  {
    TPopItem* item = FPopItem;
    TQelPop3* owner = FOwner;
    const auto progress = ProgressCall();
    const AnsiString journal = JournalFileName(FUidlFileName);
    Synchronize([&] {
      progress();
      owner->ReceivedText = std::move(FText);
      owner->FBindLine = uidlLine ? *uidlLine : AnsiString();
      owner->FJournalFileName = journal;
      owner->FBoundPath.clear();
      owner->FInReceived = true;
      owner->DoPopReceived(item, posted, action);
      owner->FInReceived = false;
      owner->FBindLine.clear();
      stored = std::move(owner->FBoundPath);
    });
  }
  FText.clear();
  if (action == 1)
    FDeleteThis = true;
  else if (action == 2)
    FDeleteThis = false;
  else
    FDeleteThis = FPopItem->DeleteMode == dmDelete || FBigEnough;
  if (!posted) return true;
  if (!stored.empty()) FPending.files.push_back(stored);
  if (uidlLine) {
    if (FDeleteThis) Owe(*uidlLine);
    Record(*uidlLine);
  }
  MaybeFlush();
  if (FDeleteThis) return Delete(number, uidlLine ? UniqueIdOf(*uidlLine) : std::string_view());
  return true;
}

bool TPopThread::Decide(int number, int size) {
  const AnsiString* uidlLine = nullptr;
  if (const auto it = FUidlByNumber.find(number); it != FUidlByNumber.end()) uidlLine = &FUidlLines[it->second];
  const AnsiString* known = nullptr;
  if (FPopItem->UIDL && !FUidlLines.empty() && !FKnown.Empty() && uidlLine) known = FKnown.Find(UniqueIdOf(*uidlLine));
  if (!known) return Fetch(number, size, uidlLine);

  switch (FPopItem->DeleteMode) {
    case dmDelete: FDeleteThis = !FPopItem->ReadedKeep; break;
    case dmKeep: FDeleteThis = false; break;
    case dmAfterDel: FDeleteThis = DaysSince(DateOf(*known)) >= FPopItem->AfterDeleteDays; break;
  }
  // Stored, and its deletion decided when it was fetched but never confirmed (the QUIT was lost, the receive
  // killed): it goes as a message fetched now would.
  if (!FDeleteThis && (FPopItem->DeleteMode == dmDelete || FBigEnough) && FOwed.Find(UniqueIdOf(*uidlLine)))
    FDeleteThis = true;
  if (FDeleteThis) return Delete(number, UniqueIdOf(*uidlLine));
  return true;
}

void TPopThread::Dialogue() {
  FKnown.Load(FUidlFileName);
  FOwed.Load(OwedFileName(FUidlFileName));
  if (!FUidlFileName.empty()) {
    (void)tv::RemoveStaleTemporaryFiles(FUidlFileName.substr(0, FUidlFileName.rfind('/') + 1));
    SettleJournal();
  }
  try {
    Connect();
  } catch (const tv::SocketError&) {
    ReportError(0);
    return;
  }
  // Greeting.
  TReply reply = ReadReply(true);
  if (reply == TReply::Gone) return;
  if (reply == TReply::Refused) {
    ReportError(0);
    CloseAfterPause();
    return;
  }
  const AnsiString greeting(Trim(FReply));
  FGreeted = true;
  if (Terminated()) {
    CloseSocket();
    return;
  }

  // Login. A refused step ends the job as a failed authentication, unless the server says the mailbox is
  // locked or it is in trouble: then the password was not the problem, and the server's text says what was.
  const auto loginRefused = [this] {
    const AnsiString text(Trim(FReply));
    if (IsTemporaryRefusal(text)) {
      TPopItem* item = FPopItem;
      TQelPop3* owner = FOwner;
      FErrorCode = 4;
      Synchronize([=] {
        item->ErrorText = text;
        owner->DoPopError(item, 4);
      });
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
    if (reply == TReply::Gone) return;
    if (reply == TReply::Refused) return loginRefused();
    SendCommand("PASS", FPassword);
  }
  reply = ReadReply(true);
  if (reply == TReply::Gone) return;
  if (reply == TReply::Refused) return loginRefused();
  AuthenticateResult(true);
  if (FPopItem->AuthenticateOnly || Terminated()) {
    Disconnect();
    return;
  }

  // STAT.
  SendCommand("STAT", "");
  reply = ReadReply(true);
  if (reply == TReply::Gone) return;
  if (reply == TReply::Refused) {
    ReportError(1);
    Disconnect();
    return;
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
    return;
  }

  // LIST.
  AnsiString text;
  SendCommand("LIST", "");
  reply = ReadMultiLine(text, kListingCap, false);
  if (reply == TReply::Gone) return;
  if (reply == TReply::Refused) {
    ReportError(2);
    Disconnect();
    return;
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
    return;
  }

  // UIDL.
  SendCommand("UIDL", "");
  reply = ReadMultiLine(text, kListingCap, false);
  if (reply == TReply::Gone) return;
  if (reply == TReply::Refused) {
    ReportError(3);
    Disconnect();
    return;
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
  FTotalRead = 0;

  for (const auto& listLine : FListLines) {
    ReadTwoNumbers(Trim(listLine), FNumber, FSize);
    if (FNumber < 0 || Terminated()) break;
    FTooBig = FBigEnough = FDeleteThis = false;
    FTooBig = FPopItem->MaxSize != 0 && FPopItem->MaxSize <= FSize;
    FBigEnough = FPopItem->MinDeleteSize != 0 && FPopItem->MinDeleteSize <= FSize;
    // The records go in groups (Flush), and whatever way the dialogue ends, FinishJournal writes the rest.
    if (!FTooBig && !Decide(FNumber, FSize)) return;
  }
  Disconnect();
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
