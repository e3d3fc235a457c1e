// Mail-server jobs: the component with its locked job list, one job, and the worker thread that talks a line
// protocol over a blocking socket and hands every event to the UI thread. Base of the SMTP and POP3 clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/core/Tcp.h"
#include "platform/core/Threads.h"

class TTCPItem;
class TTCPThread;

// Owns the jobs. Every job is created, started and freed on the UI thread; workers reach the component only
// through Synchronize.
class TTCPComponent {
public:
  TTCPComponent() = default;
  // Stops every job, interrupts their sockets, makes their pending Synchronize calls fail, joins them and
  // frees what is left without raising events.
  virtual ~TTCPComponent();
  TTCPComponent(const TTCPComponent&) = delete;
  TTCPComponent& operator=(const TTCPComponent&) = delete;

  [[nodiscard]] const AnsiString& GetHost() const { return Host; }
  virtual void SetHost(const AnsiString& value) { Host = value; }
  [[nodiscard]] int GetPort() const { return Port; }
  virtual void SetPort(int value) { Port = value; }

  // The first job in list order that has no worker yet; nullptr when there is none.
  [[nodiscard]] TTCPItem* GetNextItem();
  // Stops every job, last first: a queued job is freed at once, a running one is told to terminate (its socket
  // is interrupted) and goes when its worker ends. Each job's destroy event comes once.
  void ClearItems();
  [[nodiscard]] std::size_t ItemCount() const;

  AnsiString Host;
  AnsiString User;
  AnsiString Password;
  int Port = 0;
  int TimeOut = 0;  // milliseconds; workers use it only when above 10000

  // Tests shorten the worker time-out (0: the normal rule) and the pause before closing (negative: 3000 ms).
  static void SetTimingForTests(std::chrono::milliseconds timeout, std::chrono::milliseconds pause);

protected:
  friend class TTCPItem;
  friend class TTCPThread;

  void AddItem(TTCPItem* item);
  // Raised on the UI thread when a job is being freed; the protocols pass it on to their typed event.
  virtual void DoItemDestroy(TTCPItem* /*item*/) {}
  // Derived destructors call this first, so no worker touches a half-destroyed component.
  void ShutdownItems();
  [[nodiscard]] bool Destroying() const { return FDestroying; }

private:
  mutable tv::RecursiveMutex FLock;
  std::vector<TTCPItem*> FItems;
  bool FDestroying = false;
};

// One queued job: the owner and copies of the connection settings taken when it was created.
class TTCPItem {
public:
  explicit TTCPItem(TTCPComponent* owner);
  // Leaves the owner's list. Jobs are freed through Free, which raises the destroy event first.
  virtual ~TTCPItem();
  // Raises the owner's destroy event (unless the owner is being destroyed) while the job is still whole,
  // then frees it. UI thread only.
  static void Free(TTCPItem* item);
  TTCPItem(const TTCPItem&) = delete;
  TTCPItem& operator=(const TTCPItem&) = delete;

  // With a worker: asks it to terminate and interrupts its socket. Without: frees the job.
  virtual void Stop();

  [[nodiscard]] TTCPComponent* GetOwner() const { return FOwner; }
  [[nodiscard]] TTCPThread* GetThread() const { return FThread.get(); }

  AnsiString Host;
  AnsiString User;
  AnsiString Password;
  int Port = 0;

protected:
  friend class TTCPComponent;
  friend class TTCPThread;
  TTCPComponent* FOwner;
  std::unique_ptr<TTCPThread> FThread;
};

// The worker of one job. Created suspended by the job's protocol, which resumes it; when its dialogue
// (Execute) returns, the worker frees its job (and with it itself) on the UI thread.
class TTCPThread {
public:
  // Joins the worker unless it is being freed from its own end-of-job call.
  virtual ~TTCPThread();
  TTCPThread(const TTCPThread&) = delete;
  TTCPThread& operator=(const TTCPThread&) = delete;

  void Resume();
  void Terminate();
  [[nodiscard]] bool Terminated() const;
  [[nodiscard]] bool Started() const;
  [[nodiscard]] bool Finished() const;
  // Waits for the worker to end (UI thread: its Synchronize calls fail meanwhile); false on time-out.
  [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout);

  [[nodiscard]] virtual TTCPItem* GetItem() { return FItem; }
  // Opens the socket when it is not open yet (true: a new conversation, which Disconnect ends once in its turn);
  // false when it already was. Throws tv::SocketError.
  virtual bool Connect();
  virtual void CloseAfterPause();
  // True when the last reply carries code: a reply of exactly three characters equal to it, or a line
  // beginning with code and a blank (case-insensitive). A multi-line reply passes by its last line.
  [[nodiscard]] virtual bool CheckReply(const AnsiString& code);
  [[nodiscard]] virtual AnsiString GetReplyCode();
  // Writes command, a blank and argument (when not empty) and CR LF in one write.
  virtual void SendCommand(const AnsiString& command, const AnsiString& argument);
  // Reads one whole reply into the last reply: one line, or for "ddd-" continuation lines every line up to
  // the last. Returns its byte count; -1 on time-out or a reply past kMaxReply (after OnTimeoutHook or
  // OnReplyTooLongHook, and Disconnect); 0 when the connection closed or was interrupted (after Disconnect).
  virtual int ReceiveReply();
  // Ends the conversation once: QUIT when the connection is still usable, OnDisconnectHook, the pause, close.
  // Later calls do nothing.
  virtual void Disconnect();
  virtual void OnTimeoutHook() {}
  // A reply or listing went past its cap and the connection is given up: the protocol names the command.
  virtual void OnReplyTooLongHook() {}
  virtual void OnCommandHook(const AnsiString& /*command*/, const AnsiString& /*argument*/) {}
  virtual void OnDisconnectHook() {}
  virtual void OnProgressHook() {}

  [[nodiscard]] const AnsiString& LastReply() const { return FReply; }
  // The command of the last line written (without its argument); empty before the first.
  [[nodiscard]] const AnsiString& LastCommand() const { return FLastCommand; }

  // Most a peer may send as one reply, all its lines together: far above what any server says, and a server
  // that keeps sending is not waited out (data that keeps coming never lets the read time-out fire).
  static constexpr std::size_t kMaxReply = 64 * 1024;
  [[nodiscard]] std::chrono::milliseconds GetTimeOut() const { return FTimeOut; }

protected:
  explicit TTCPThread(TTCPItem* item);  // the job's protocol creates it

  virtual void Execute() = 0;
  // Runs fn on the UI thread and waits; false (and the worker told to terminate) when that cannot happen.
  bool Synchronize(const std::function<void()>& fn);
  // Sleeps, waking early when told to terminate.
  void Pause(std::chrono::milliseconds time);
  [[nodiscard]] std::chrono::milliseconds ClosePause() const;
  // Read after QUIT was written; POP3 reads the reply, SMTP does not.
  virtual void AfterQuit() {}
  // True while the socket is open and has neither timed out, closed nor been interrupted.
  [[nodiscard]] bool ConnectionUsable() const { return FSocket.Connected() && !FDead; }
  // One line of a multi-line body appended to *out (dropped when null) and capped at maxLine bytes: Ok, or
  // why it failed (after the same hooks as ReceiveReply). TooLong is no failure: the caller decides.
  [[nodiscard]] tv::IoStatus ReceiveLineInto(AnsiString* out, std::size_t maxLine);
  void CloseSocket() noexcept;
  // Ends a connection that failed with status: closed at once, the hook of a time-out or of a reply past its
  // cap (TooLong), then Disconnect. Returns false.
  bool HandleFailure(tv::IoStatus status);

  TTCPItem* FItem;
  tv::TcpClient FSocket;
  AnsiString FUser;
  AnsiString FPassword;
  AnsiString FReply;
  std::chrono::milliseconds FTimeOut;
  bool FDead = false;

private:
  void Run(tv::Worker& worker);

  AnsiString FHost;
  AnsiString FLastCommand;
  int FPort;
  tv::Worker* FWorker = nullptr;
  bool FDisconnected = false;
  std::unique_ptr<tv::WorkerThread> FThread;
};

// A worker that can also stream a message body (the DATA phase of SMTP).
class TSendTCPThread : public TTCPThread {
public:
  // Writes the text dot-stuffed, ending in CR LF, with a terminator of its own. Bare CR and LF become CR LF;
  // nothing in the text counts as a terminator and nothing is trimmed. OnProgressHook after each 64 KB and at the end. False when the worker was told to
  // terminate. Throws tv::SocketError when the connection breaks.
  bool SendData(const AnsiString& text);

  [[nodiscard]] std::size_t GetSentBytes() const { return FSentBytes; }

protected:
  using TTCPThread::TTCPThread;

  AnsiString FMessage;
  std::size_t FSentBytes = 0;
  bool FSuccess = false;
};

// The time-out a worker uses for a component time-out: the value when above 10000 ms, else 10 minutes.
[[nodiscard]] std::chrono::milliseconds WorkerTimeOut(int componentTimeOut);
// CheckReply over a given reply text.
[[nodiscard]] bool ReplyHasCode(const AnsiString& reply, const AnsiString& code);
// The text SendData writes for a message.
[[nodiscard]] AnsiString DotStuffedData(const AnsiString& text);
