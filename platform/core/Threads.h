// Worker threads with a cooperative stop flag, and the UI-thread call queue behind Synchronize.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/Strings.h"

namespace tv {

// Lock for the critical sections that the same thread may enter again.
using RecursiveMutex = std::recursive_mutex;

// Misuse of a thread that would otherwise hang for ever.
class ThreadError : public Exception {
public:
  using Exception::Exception;
};

// ---- The UI-thread queue -------------------------------------------------------------------------------

// Marks the calling thread as the UI thread and opens its queue (again, after ShutdownUIQueue).
void SetUIThread();
[[nodiscard]] bool IsUIThread();
// The UI thread is going away: queued calls and every later Synchronize fail instead of waiting.
void ShutdownUIQueue();
// Runs the queued calls on the UI thread until the queue is empty, also from inside a running call;
// returns how many ran. Does nothing on any other thread.
std::size_t ProcessMessages();
// Headless loop for tests and waits: processes messages until done() is true (true) or the time is up (false).
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Called on the posting thread whenever a call is queued, so that an event loop can wake and drain the queue.
void SetWakeUpHook(std::function<void()> hook);

// Runs fn on the UI thread and waits until it has run. An exception fn throws is rethrown here. On the UI
// thread fn runs at once. Returns false, without running fn, when there is no UI thread, its queue is shut
// down, or the UI thread is joining the calling worker (waiting for us while we wait for it would hang both).
[[nodiscard]] bool Synchronize(const std::function<void()>& fn);

// ---- Worker threads ------------------------------------------------------------------------------------

class WorkerState;

// What a worker's body sees; it lives as long as the thread runs, even when its WorkerThread is gone.
class Worker {
public:
  [[nodiscard]] bool Terminated() const noexcept;
  void Terminate();
  // Sleeps for the given time; returns false early when the worker is told to terminate.
  bool Sleep(std::chrono::milliseconds time);
  [[nodiscard]] bool Synchronize(const std::function<void()>& fn) { return tv::Synchronize(fn); }

private:
  friend class WorkerThread;
  explicit Worker(WorkerState& state) : state_(state) {}
  WorkerState& state_;
};

// One worker thread, created suspended. Destroying it terminates and joins it; destroyed from its own
// thread, or from inside one of its own synchronized calls (where a join cannot end), it lets the thread
// finish on its own instead.
class WorkerThread {
public:
  using Body = std::function<void(Worker&)>;

  explicit WorkerThread(Body body);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start();
  // Sets the stop flag, wakes Sleep and runs the terminate hook (from the calling thread).
  void Terminate();
  [[nodiscard]] bool Terminated() const noexcept;
  [[nodiscard]] bool Started() const noexcept;
  [[nodiscard]] bool Finished() const noexcept;
  // Interrupts what Terminate alone cannot reach, such as a blocked socket read.
  void SetOnTerminate(std::function<void()> hook);

  // Waits for the body to return. On the UI thread the worker's pending and later Synchronize calls fail
  // meanwhile. Throws ThreadError when called from the worker itself or from inside its synchronized call.
  void Join();
  // As Join, but gives up after the time-out (false); the worker's calls then work again.
  [[nodiscard]] bool Join(std::chrono::milliseconds timeout);

  // What escaped the body, if anything (the thread itself catches it).
  [[nodiscard]] std::exception_ptr FatalException() const;

private:
  bool JoinUntil(const std::chrono::steady_clock::time_point* deadline);

  std::shared_ptr<WorkerState> state_;
  Body body_;
  std::thread thread_;
};

// Worker bodies still running in this process (tests check that none is left behind).
[[nodiscard]] std::size_t LiveWorkers();

}  // namespace tv
