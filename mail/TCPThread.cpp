// Mail-server jobs and their worker threads.
#include "mail/TCPThread.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace {

// Zero means no override. It is read when a worker is constructed, so a change reaches only jobs
// started afterwards.
std::atomic<long long> gTestTimeOut{0};
// Here 0 is a real value, no pause at all, so -1 has to mean no override.
std::atomic<long long> gTestPause{-1};

constexpr std::chrono::milliseconds kClosePause{3000};
// Each progress report is a round trip to the UI thread.
constexpr std::size_t kProgressStep = 64 * 1024;

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  return s;
}

// True for "250-SIZE", false for "250 OK". A line that does not start with three digits, such as
// "+OK", also counts as the last one of its reply.
bool IsContinuation(std::string_view line) {
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
         line[3] == '-';
}

}  // namespace

// ---- free helpers ----------------------------------------------------------------------------------------

std::chrono::milliseconds WorkerTimeOut(int componentTimeOut) {
  // Values up to 10000 are replaced, not raised to a minimum: 10000 gives 600000 ms, while 10001
  // stays as it is.
  return std::chrono::milliseconds(componentTimeOut > 10000 ? componentTimeOut : 600000);
}

// Matches when any line starts with the code and a blank. For "250-A", "250 OK" and code "250",
// the first line fails on its hyphen and the second matches. The code must have three characters,
// because four are compared.
bool ReplyHasCode(const AnsiString& reply, const AnsiString& code) {
  const std::string_view trimmed = TrimRight(reply);
  // A reply of just "250" or "+OK" has no blank after the code, so the line test below would miss
  // it.
  if (trimmed.size() == 3) return SameTextAscii(trimmed, code);
  const AnsiString wanted = code + " ";
  std::size_t at = 0;
  while (at < reply.size()) {
    std::size_t end = reply.find('\n', at);
    if (end == std::string::npos) end = reply.size();
    const std::string_view line = Trim(std::string_view(reply).substr(at, end - at));
    if (line.size() >= 4 && SameTextAscii(line.substr(0, 4), wanted)) return true;
    at = end + 1;
  }
  return false;
}

// Builds what follows the 354 reply, terminator included: "a\n.b" becomes "a\r\n..b\r\n.\r\n", and
// an empty text becomes ".\r\n".
AnsiString DotStuffedData(const AnsiString& text) {
  // One pass: line ends made CR LF first, so that a bare LF before a dot cannot smuggle a terminator past
  // the stuffing. Nothing in the text is taken for a terminator and nothing is trimmed: the server gets the
  // text exactly, its last "." line and trailing blank lines included.
  AnsiString out;
  out.reserve(text.size() + text.size() / 32 + 8);
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end and add a
      // blank line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  // Only an unfinished last line gets a line end; adding one to a finished line would lengthen the
  // message by a blank line.
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

// ---- TTCPComponent ---------------------------------------------------------------------------------------

void TTCPComponent::SetTimingForTests(std::chrono::milliseconds timeout, std::chrono::milliseconds pause) {
  gTestTimeOut = timeout.count();
  gTestPause = pause.count();
}

// TQelSmtp's destructor has already made this call while its own members were alive; the repeat
// returns at once on FDestroying.
TTCPComponent::~TTCPComponent() { ShutdownItems(); }

void TTCPComponent::AddItem(TTCPItem* item) {
  std::lock_guard lock(FLock);
  FItems.push_back(item);
}

// The job stays in the list and is returned again until it has a worker.
TTCPItem* TTCPComponent::GetNextItem() {
  std::lock_guard lock(FLock);
  for (TTCPItem* item : FItems)
    if (!item->FThread) return item;
  return nullptr;
}

std::size_t TTCPComponent::ItemCount() const {
  std::lock_guard lock(FLock);
  return FItems.size();
}

void TTCPComponent::ClearItems() {
  // Stopping a queued job frees it, and its destructor takes the lock and raises an event: collect first.
  std::vector<TTCPItem*> items;
  {
    std::lock_guard lock(FLock);
    items = FItems;
  }
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TTCPItem* item = *it;
    // An earlier Stop's destroy handler may have freed more jobs.
    bool present;
    {
      std::lock_guard lock(FLock);
      // The pointer may already dangle, so it is only compared here, not followed.
      present = std::find(FItems.begin(), FItems.end(), item) != FItems.end();
    }
    if (present) item->Stop();
  }
}

void TTCPComponent::ShutdownItems() {
  if (FDestroying) return;
  // Set before any job is stopped: from here on Free deletes jobs without calling DoItemDestroy.
  FDestroying = true;
  ClearItems();
  std::vector<TTCPItem*> running;
  {
    std::lock_guard lock(FLock);
    running = FItems;
  }
  for (TTCPItem* item : running) {
    if (!item->FThread) continue;
    try {
      (void)item->FThread->WaitFor(std::chrono::milliseconds::max());
    } catch (const tv::ThreadError&) {
      // Destroyed from inside this very job's event: it cannot be joined here.
      continue;
    }
  }
  // Jobs whose end-of-job call could not run any more.
  std::vector<TTCPItem*> left;
  {
    std::lock_guard lock(FLock);
    left = FItems;
  }
  for (TTCPItem* item : left)
    if (!item->FThread || item->FThread->Finished()) delete item;  // no events: the owner is going
}

// ---- TTCPItem --------------------------------------------------------------------------------------------

TTCPItem::TTCPItem(TTCPComponent* owner) : FOwner(owner) {
  if (owner) {
    Host = owner->Host;
    User = owner->User;
    Password = owner->Password;
    Port = owner->Port;
  }
}

void TTCPItem::Free(TTCPItem* item) {
  if (!item) return;
  // The handler runs before the delete, so it can still read the job, which also stays in the
  // owner's list until its destructor removes it.
  if (item->FOwner && !item->FOwner->FDestroying) item->FOwner->DoItemDestroy(item);
  delete item;
}

TTCPItem::~TTCPItem() {
  if (FOwner) {
    std::lock_guard lock(FOwner->FLock);
    auto& items = FOwner->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
}

// A started job is only told to end and is freed later, when Run finishes. One not started is
// freed here, so the caller must not use the pointer afterwards.
void TTCPItem::Stop() {
  if (FThread && FThread->Started())
    FThread->Terminate();
  else
    Free(this);
}

// ---- TTCPThread ------------------------------------------------------------------------------------------

TTCPThread::TTCPThread(TTCPItem* item)
    : FItem(item),
      FTimeOut(gTestTimeOut > 0 ? std::chrono::milliseconds(gTestTimeOut.load())
                                : WorkerTimeOut(item && item->FOwner ? item->FOwner->TimeOut : 0)) {
  if (item) {
    FHost = item->Host;
    FPort = item->Port;
    FUser = item->User;
    FPassword = item->Password;
  } else {
    FPort = 0;
  }
  // Created but not started: Run calls the virtual Execute, so a derived class calls Resume once
  // its own fields are set, as TSmtpThread does at the end of its constructor.
  FThread = std::make_unique<tv::WorkerThread>([this](tv::Worker& worker) { Run(worker); });
  // Breaks off a blocked socket call, so that a stop need not wait for the time-out.
  FThread->SetOnTerminate([this] { FSocket.Interrupt(); });
}

// Ends the thread before any member is destroyed, since its callbacks use FSocket and this object.
TTCPThread::~TTCPThread() { FThread.reset(); }

void TTCPThread::Resume() { FThread->Start(); }
void TTCPThread::Terminate() { FThread->Terminate(); }
bool TTCPThread::Terminated() const { return FThread->Terminated(); }
bool TTCPThread::Started() const { return FThread->Started(); }
bool TTCPThread::Finished() const { return FThread->Finished(); }

bool TTCPThread::WaitFor(std::chrono::milliseconds timeout) {
  if (timeout == std::chrono::milliseconds::max()) {
    FThread->Join();
    return true;
  }
  return FThread->Join(timeout);
}

void TTCPThread::Run(tv::Worker& worker) {
  FWorker = &worker;
  try {
    Execute();
  } catch (...) {
    // The protocols report their own failures; nothing may escape the thread.
  }
  CloseSocket();
  // The member Synchronize is not used below because it calls Terminate on failure, which would
  // touch this object.
  TTCPItem* item = FItem;
  // Frees the job, and with it this worker object, on the UI thread. Nothing of *this may be touched after.
  (void)tv::Synchronize([item] { TTCPItem::Free(item); });
}

// False when the call could not be run on the UI thread; the job is then stopped, as its events
// can no longer be delivered.
bool TTCPThread::Synchronize(const std::function<void()>& fn) {
  if (tv::Synchronize(fn)) return true;
  Terminate();
  return false;
}

std::chrono::milliseconds TTCPThread::ClosePause() const {
  return gTestPause >= 0 ? std::chrono::milliseconds(gTestPause.load()) : kClosePause;
}

void TTCPThread::Pause(std::chrono::milliseconds time) {
  if (FWorker)
    FWorker->Sleep(time);
}

void TTCPThread::CloseSocket() noexcept { FSocket.Close(); }

// False only means that a connection is already open; the flags are then left alone.
bool TTCPThread::Connect() {
  if (FSocket.Connected()) return false;
  FSocket.Connect(FHost, FPort, FTimeOut);
  FDead = false;
  FDisconnected = false;  // a new conversation, to be ended once in its turn
  return true;
}

void TTCPThread::CloseAfterPause() {
  Pause(ClosePause());
  CloseSocket();
}

bool TTCPThread::CheckReply(const AnsiString& code) { return ReplyHasCode(FReply, code); }

// Takes the first line whose first blank is at index 3: "250-A" is passed over and "250 OK" gives
// "250". A bare "250" has no blank and gives an empty string.
AnsiString TTCPThread::GetReplyCode() {
  std::size_t at = 0;
  while (at < FReply.size()) {
    std::size_t end = FReply.find('\n', at);
    if (end == std::string::npos) end = FReply.size();
    const std::string_view line = std::string_view(FReply).substr(at, end - at);
    const auto blank = line.find(' ');
    if (blank == 3) return AnsiString(line.substr(0, 3));
    at = end + 1;
  }
  return {};
}

void TTCPThread::SendCommand(const AnsiString& command, const AnsiString& argument) {
  OnCommandHook(command, argument);
  // Stored before the write, so that if the write throws, the error is assigned to this command
  // and not to the one before.
  FLastCommand = command;
  const AnsiString line = argument.empty() ? command + "\r\n" : command + " " + argument + "\r\n";
  FSocket.Write(line, FTimeOut);
}

// The hooks run before Disconnect so that a specific error is reported first; TSmtpThread's
// OnDisconnectHook then adds no second one. Closed and Interrupted have no hook here.
bool TTCPThread::HandleFailure(tv::IoStatus status) {
  FDead = true;
  CloseSocket();
  if (status == tv::IoStatus::TimedOut) OnTimeoutHook();
  if (status == tv::IoStatus::TooLong) OnReplyTooLongHook();
  Disconnect();
  return false;
}

// Returns the reply's length, 0 when the connection is unusable, closed or interrupted, and -1 on
// other failures, where FReply keeps the previous reply. An empty line still counts 2 for its CR
// LF, so success is never 0.
int TTCPThread::ReceiveReply() {
  if (!ConnectionUsable()) return 0;
  AnsiString reply;
  for (;;) {
    const std::size_t start = reply.size();
    // The cap covers the whole reply, not each line. The CR LF added below can take the length
    // past it, and the min keeps the unsigned subtraction from wrapping.
    const tv::IoStatus status = FSocket.AppendLine(&reply, kMaxReply - std::min(start, kMaxReply), FTimeOut);
    if (status != tv::IoStatus::Ok) {
      if (status == tv::IoStatus::Closed || status == tv::IoStatus::Interrupted) {
        FReply = std::move(reply);
        HandleFailure(status);
        return 0;
      }
      HandleFailure(status);
      return -1;
    }
    const bool more = IsContinuation(std::string_view(reply).substr(start));
    reply += "\r\n";
    if (!more) break;
  }
  FReply = std::move(reply);
  return static_cast<int>(FReply.size());
}

tv::IoStatus TTCPThread::ReceiveLineInto(AnsiString* out, std::size_t maxLine) {
  if (!ConnectionUsable()) return tv::IoStatus::Closed;
  const tv::IoStatus status = FSocket.AppendLine(out, maxLine, FTimeOut);
  // TooLong is left to the caller, with the connection still open; after any other failure the
  // conversation has already been ended.
  if (status != tv::IoStatus::Ok && status != tv::IoStatus::TooLong) HandleFailure(status);
  return status;
}

void TTCPThread::Disconnect() {
  if (FDisconnected) return;
  // Set before QUIT, so that a failure handled during the farewell, which calls Disconnect again,
  // returns at once and the hook runs once.
  FDisconnected = true;
  if (ConnectionUsable()) {
    try {
      SendCommand("QUIT", "");
      AfterQuit();
    } catch (const tv::SocketError&) {
      // A failed QUIT is not passed on: the hook, the pause and the close must still follow.
      FDead = true;
    }
  }
  OnDisconnectHook();
  Pause(ClosePause());
  CloseSocket();
}

// ---- TSendTCPThread --------------------------------------------------------------------------------------

bool TSendTCPThread::SendData(const AnsiString& text) {
  FSentBytes = 0;
  FMessage = DotStuffedData(text);
  constexpr std::size_t kChunk = 16 * 1024;
  std::size_t reported = 0;
  std::size_t offset = 0;
  while (offset < FMessage.size() && !Terminated()) {
    const std::size_t n = std::min(kChunk, FMessage.size() - offset);
    FSocket.Write(std::string_view(FMessage).substr(offset, n), FTimeOut);
    offset += n;
    FSentBytes = offset;
    // Reports at every fourth full chunk and at the end: 102400 bytes are reported at 65536 and at
    // 102400.
    if (FSentBytes - reported >= kProgressStep || offset == FMessage.size()) {
      reported = FSentBytes;
      OnProgressHook();
    }
  }
  // Also false when the stop came after the last chunk was written.
  return !Terminated();
}
