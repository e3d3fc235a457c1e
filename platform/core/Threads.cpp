// Worker threads and the UI-thread call queue: one queue per process, drained by the UI thread.
#include "platform/core/Threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>

namespace tv {

class WorkerState {
public:
  void Terminate() {
    std::function<void()> hook;
    {
      std::lock_guard lk(m);
      terminated = true;
      hook = onTerminate;
    }
    cv.notify_all();
    if (hook) hook();
  }

  std::mutex m;
  std::condition_variable cv;  // terminate and finish
  std::atomic<bool> terminated{false};
  bool started = false;
  bool finished = false;
  std::function<void()> onTerminate;
  std::exception_ptr fatal;
  // Guarded by the queue's mutex.
  bool uiJoining = false;
  int runningCalls = 0;
};

namespace {

struct Call {
  enum class State { Queued, Running, Done, Failed };
  const std::function<void()>* fn;
  WorkerState* from;  // null for a thread that is no worker
  State state = State::Queued;
  std::exception_ptr error;
};

struct Queue {
  std::mutex m;
  std::condition_variable done;    // a call ran or failed
  std::condition_variable posted;  // a call was queued
  std::deque<Call*> calls;         // each Call lives on its waiting caller's stack
  std::thread::id ui;
  bool hasUI = false;
  bool open = false;
  std::function<void()> wake;

  bool OnUI() const { return hasUI && ui == std::this_thread::get_id(); }

  // Fails the queued calls (of one worker, or all); the caller holds m and notifies done afterwards.
  void FailQueued(const WorkerState* from) {
    auto keep = std::stable_partition(calls.begin(), calls.end(), [&](Call* c) {
      return from != nullptr && c->from != from;
    });
    for (auto it = keep; it != calls.end(); ++it) (*it)->state = Call::State::Failed;
    calls.erase(keep, calls.end());
  }
};

// Never destroyed: a detached worker may still reach it while the process exits.
Queue& TheQueue() {
  static Queue* q = new Queue;
  return *q;
}

thread_local WorkerState* tCurrent = nullptr;
std::atomic<std::size_t> gLive{0};

}  // namespace

// ---- The UI-thread queue -------------------------------------------------------------------------------

void SetUIThread() {
  Queue& q = TheQueue();
  std::lock_guard lk(q.m);
  q.ui = std::this_thread::get_id();
  q.hasUI = true;
  q.open = true;
}

bool IsUIThread() {
  Queue& q = TheQueue();
  std::lock_guard lk(q.m);
  return q.OnUI();
}

void ShutdownUIQueue() {
  Queue& q = TheQueue();
  {
    std::lock_guard lk(q.m);
    q.open = false;
    q.FailQueued(nullptr);
  }
  q.done.notify_all();
}

std::size_t ProcessMessages() {
  Queue& q = TheQueue();
  std::size_t count = 0;
  std::unique_lock lk(q.m);
  while (q.OnUI() && !q.calls.empty()) {
    Call* c = q.calls.front();
    q.calls.pop_front();
    c->state = Call::State::Running;
    if (c->from) ++c->from->runningCalls;
    lk.unlock();
    std::exception_ptr error;
    try {
      (*c->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    lk.lock();
    if (c->from) --c->from->runningCalls;
    c->error = error;
    c->state = Call::State::Done;  // from here on the caller may free c
    q.done.notify_all();
    ++count;
  }
  return count;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  Queue& q = TheQueue();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    ProcessMessages();
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // The predicate may hang on things the queue does not see: look again every few milliseconds.
    std::unique_lock lk(q.m);
    q.posted.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(5)),
                        [&] { return !q.calls.empty(); });
  }
}

void SetWakeUpHook(std::function<void()> hook) {
  Queue& q = TheQueue();
  std::lock_guard lk(q.m);
  q.wake = std::move(hook);
}

bool Synchronize(const std::function<void()>& fn) {
  Queue& q = TheQueue();
  Call call{&fn, tCurrent, Call::State::Queued, nullptr};
  std::function<void()> wake;
  {
    std::unique_lock lk(q.m);
    if (q.OnUI()) {
      lk.unlock();
      fn();
      return true;
    }
    if (!q.open || (tCurrent && tCurrent->uiJoining)) return false;
    q.calls.push_back(&call);
    wake = q.wake;
  }
  q.posted.notify_all();
  if (wake) {
    try {
      wake();
    } catch (...) {
      // The call is queued already; a failing wake-up only delays it until the next drain.
    }
  }
  std::unique_lock lk(q.m);
  q.done.wait(lk, [&] { return call.state == Call::State::Done || call.state == Call::State::Failed; });
  if (call.state == Call::State::Failed) return false;
  lk.unlock();
  if (call.error) std::rethrow_exception(call.error);
  return true;
}

// ---- Worker threads ------------------------------------------------------------------------------------

bool Worker::Terminated() const noexcept { return state_.terminated; }

void Worker::Terminate() { state_.Terminate(); }

bool Worker::Sleep(std::chrono::milliseconds time) {
  std::unique_lock lk(state_.m);
  return !state_.cv.wait_for(lk, time, [&] { return state_.terminated.load(); });
}

WorkerThread::WorkerThread(Body body) : state_(std::make_shared<WorkerState>()), body_(std::move(body)) {}

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  Terminate();
  bool insideOwnCall = false;
  {
    Queue& q = TheQueue();
    std::lock_guard lk(q.m);
    insideOwnCall = q.OnUI() && state_->runningCalls > 0;
  }
  if (insideOwnCall || thread_.get_id() == std::this_thread::get_id()) {
    // A join could never end here; the thread keeps its state alive and ends by itself.
    thread_.detach();
    return;
  }
  Join();
}

void WorkerThread::Start() {
  {
    std::lock_guard lk(state_->m);
    if (state_->started) throw ThreadError("worker thread started twice");
    state_->started = true;
  }
  ++gLive;
  try {
    thread_ = std::thread([state = state_, body = std::move(body_)]() mutable {
      tCurrent = state.get();
      Worker self(*state);
      try {
        body(self);
      } catch (...) {
        std::lock_guard lk(state->m);
        state->fatal = std::current_exception();
      }
      body = nullptr;  // release what the body holds before the thread counts as gone
      tCurrent = nullptr;
      {
        std::lock_guard lk(state->m);
        state->finished = true;
      }
      state->cv.notify_all();
      --gLive;
    });
  } catch (...) {
    --gLive;
    throw;
  }
}

void WorkerThread::Terminate() { state_->Terminate(); }

bool WorkerThread::Terminated() const noexcept { return state_->terminated; }

bool WorkerThread::Started() const noexcept {
  std::lock_guard lk(state_->m);
  return state_->started;
}

bool WorkerThread::Finished() const noexcept {
  std::lock_guard lk(state_->m);
  return state_->finished;
}

void WorkerThread::SetOnTerminate(std::function<void()> hook) {
  std::lock_guard lk(state_->m);
  state_->onTerminate = std::move(hook);
}

std::exception_ptr WorkerThread::FatalException() const {
  std::lock_guard lk(state_->m);
  return state_->fatal;
}

void WorkerThread::Join() { JoinUntil(nullptr); }

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return JoinUntil(&deadline);
}

bool WorkerThread::JoinUntil(const std::chrono::steady_clock::time_point* deadline) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) throw ThreadError("a worker thread cannot join itself");
  Queue& q = TheQueue();
  bool onUI = false;
  {
    std::lock_guard lk(q.m);
    onUI = q.OnUI();
    if (onUI) {
      if (state_->runningCalls > 0)
        throw ThreadError("a worker thread cannot be joined from inside its own synchronized call");
      state_->uiJoining = true;
      q.FailQueued(state_.get());
    }
  }
  if (onUI) q.done.notify_all();
  bool ended = true;
  {
    std::unique_lock lk(state_->m);
    auto finished = [&] { return state_->finished; };
    if (deadline)
      ended = state_->cv.wait_until(lk, *deadline, finished);
    else
      state_->cv.wait(lk, finished);
  }
  if (onUI) {
    std::lock_guard lk(q.m);
    state_->uiJoining = false;
  }
  if (ended) thread_.join();
  return ended;
}

std::size_t LiveWorkers() { return gLive; }

}  // namespace tv
