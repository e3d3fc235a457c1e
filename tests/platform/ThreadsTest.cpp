// Tests of the worker threads and the UI-thread queue.
#include "platform/core/Threads.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tv::Worker;
using tv::WorkerThread;

namespace {

// Makes the test's own thread the UI thread and counts the wake-ups. A test can thus tell that a
// worker's call is queued without running it, and then choose whether to pump, shut the queue or
// join.
class Threads : public ::testing::Test {
protected:
  void SetUp() override {
    tv::SetUIThread();
    // The hook also runs while the UI thread does nothing but poll in WaitQueued, so it is called
    // from the worker's thread and the counter has to be atomic.
    tv::SetWakeUpHook([this] { ++queued; });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must go before the fixture does.
    tv::SetWakeUpHook(nullptr);
    tv::SetUIThread();
    // Pumps instead of just waiting, so a worker still inside Synchronize can end. A leftover
    // worker fails the test that started it, not the next one.
    EXPECT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard))
        << "a worker was left running";
  }
  // Waits, without draining the queue, until n calls have been queued since the fixture began.
  bool WaitQueued(int n) {
    // The count is not reset during a test, so n is a running total: with two workers, wait for 1
    // and then for 2.
    return tvtest::Eventually([&] { return queued >= n; });
  }
  std::atomic<int> queued{0};
};

TEST_F(Threads, SynchronizeRunsOnTheUIThreadAndWaitsForIt) {
  const auto ui = std::this_thread::get_id();
  std::thread::id ranOn;
  int value = 0;
  std::atomic<bool> sawValue{false};
  WorkerThread t([&](Worker& w) {
    ASSERT_TRUE(w.Synchronize([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    }));
    sawValue = (value == 42);  // written on the UI thread before Synchronize returned
  });
  t.Start();
  // The UI thread has to pump here, because the worker stays in Synchronize until its call has
  // run. Joining at once would make that call fail.
  ASSERT_TRUE(tv::PumpUntil([&] { return t.Finished(); }, tvtest::kHangGuard));
  t.Join();
  EXPECT_EQ(ranOn, ui);
  EXPECT_TRUE(sawValue);
  EXPECT_FALSE(t.FatalException());
  EXPECT_EQ(queued, 1) << "the wake-up hook runs once per queued call";
}

TEST_F(Threads, OnTheUIThreadSynchronizeRunsAtOnce) {
  bool ran = false;
  EXPECT_TRUE(tv::Synchronize([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(tv::IsUIThread());
}

// The call throws on the UI thread, inside PumpUntil, yet the exception comes out of Synchronize
// on the worker and the pump goes on. The message's second byte, 5C, is also the ASCII backslash,
// so this shows the bytes arrive unchanged.
TEST_F(Threads, AnExceptionOfTheCallReachesTheWorker) {
  std::string caught;
  WorkerThread t([&](Worker& w) {
    try {
      (void)w.Synchronize([] { throw tv::ThreadError("\x83\x5C"); });
    } catch (const Exception& e) {
      caught = e.Message;
    }
  });
  t.Start();
  ASSERT_TRUE(tv::PumpUntil([&] { return t.Finished(); }, tvtest::kHangGuard));
  EXPECT_EQ(caught, "\x83\x5C");
}

TEST_F(Threads, ShutDownQueueFailsPendingAndLaterCalls) {
  std::atomic<int> ran{0};
  std::vector<bool> results;
  WorkerThread t([&](Worker& w) {
    results.push_back(w.Synchronize([&] { ++ran; }));  // pending when the queue shuts
    results.push_back(w.Synchronize([&] { ++ran; }));  // after: fails at once
  });
  t.Start();
  // Without this wait the queue could shut before the first call is in it, and the pending case
  // would not be tested.
  ASSERT_TRUE(WaitQueued(1));
  tv::ShutdownUIQueue();
  EXPECT_EQ(tv::ProcessMessages(), 0u);
  // The vector has no lock, so it is read only after the join.
  ASSERT_TRUE(t.Join(tvtest::kHangGuard));
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_EQ(ran, 0);
}

TEST_F(Threads, JoiningOnTheUIThreadFailsTheWorkersCallsInsteadOfHanging) {
  // The worker is waiting in Synchronize when the UI thread starts to join it without pumping, then tries
  // once more while the join goes on; both calls fail and the join ends.
  std::atomic<int> ran{0};
  std::vector<bool> results;
  WorkerThread t([&](Worker& w) {
    results.push_back(w.Synchronize([&] { ++ran; }));
    results.push_back(w.Synchronize([&] { ++ran; }));
  });
  t.Start();
  ASSERT_TRUE(WaitQueued(1));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.Join(tvtest::kHangGuard));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_EQ(ran, 0);
  // The failed call has left the queue as well; run later, it would touch locals that are gone.
  EXPECT_EQ(tv::ProcessMessages(), 0u);
}

TEST_F(Threads, AfterATimedOutJoinTheWorkersCallsWorkAgain) {
  std::atomic<bool> go{false};
  bool later = false;
  WorkerThread t([&](Worker& w) {
    while (!go) std::this_thread::sleep_for(1ms);  // ignores Terminate on purpose
    later = w.Synchronize([] {});
  });
  t.Start();
  // The worker is still spinning on go, so this join must run out of time.
  EXPECT_FALSE(t.Join(20ms));
  // Set only after the join gave up, so the Synchronize call starts when no join is in progress.
  go = true;
  ASSERT_TRUE(tv::PumpUntil([&] { return t.Finished(); }, tvtest::kHangGuard));
  t.Join();
  EXPECT_TRUE(later);
}

TEST_F(Threads, ProcessMessagesNestedInsideACallRunsTheRest) {
  std::vector<std::string> order;
  WorkerThread a([&](Worker& w) {
    (void)w.Synchronize([&] {
      order.push_back("a-begin");
      EXPECT_EQ(tv::ProcessMessages(), 1u);
      order.push_back("a-end");
    });
  });
  a.Start();
  // Waiting for a's call before b starts fixes the order in the queue.
  ASSERT_TRUE(WaitQueued(1));
  WorkerThread b([&](Worker& w) { (void)w.Synchronize([&] { order.push_back("b"); }); });
  b.Start();
  ASSERT_TRUE(WaitQueued(2));
  // Each drain counts only the calls it ran itself: the outer one runs a's call, the nested one
  // runs b's, so both return 1 and neither returns 2.
  EXPECT_EQ(tv::ProcessMessages(), 1u) << "the nested drain ran the second call";
  EXPECT_EQ(order, (std::vector<std::string>{"a-begin", "b", "a-end"}));
}

TEST_F(Threads, TerminateWakesALongSleepAndRunsTheHook) {
  // Starts as true, so false at the end can only come from a Sleep that was cut short.
  std::atomic<bool> slept{true};
  std::atomic<bool> hookRan{false};
  WorkerThread t([&](Worker& w) { slept = w.Sleep(10min); });
  t.SetOnTerminate([&] { hookRan = true; });
  t.Start();
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(t.Terminated());
  const auto start = std::chrono::steady_clock::now();
  t.Terminate();
  ASSERT_TRUE(t.Join(tvtest::kHangGuard));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(slept);
  EXPECT_TRUE(hookRan);
  EXPECT_TRUE(t.Terminated());
}

TEST_F(Threads, ShortSleepRunsItsTimeAndDestructorStopsASleeper) {
  bool full = false;
  {
    WorkerThread t([&](Worker& w) { full = w.Sleep(1ms); });
    t.Start();
    // A plain join is enough, since this body never calls Synchronize.
    t.Join();
  }
  EXPECT_TRUE(full);
  const auto start = std::chrono::steady_clock::now();
  {
    // Nothing terminates or joins this worker explicitly; leaving the scope has to end its
    // ten-minute sleep.
    WorkerThread t([](Worker& w) { (void)w.Sleep(10min); });
    t.Start();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Threads, JoinOrFreeFromInsideTheWorkersOwnCall) {
  std::unique_ptr<WorkerThread> t;
  bool threw = false;
  std::atomic<bool> endedAlone{false};
  t = std::make_unique<WorkerThread>([&](Worker& w) {
    (void)w.Synchronize([&] {
      try {
        t->Join();  // would wait for a thread that waits for this very call
      } catch (const tv::ThreadError&) {
        threw = true;
      }
      t.reset();  // detaches: the worker ends once this call returns
    });
    // The handle is already gone here, but w still works and reports the termination that freeing
    // the handle caused.
    endedAlone = w.Terminated();
  });
  t->Start();
  // No handle is left to ask Finished, so the count of live workers shows the end.
  ASSERT_TRUE(tv::PumpUntil([&] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
  EXPECT_TRUE(threw);
  EXPECT_FALSE(t);
  EXPECT_TRUE(endedAlone);
}

TEST_F(Threads, AWorkerMayFreeItsOwnHandle) {
  std::atomic<WorkerThread*> handle{nullptr};
  auto* t = new WorkerThread([&](Worker&) {
    while (!handle) std::this_thread::sleep_for(1ms);
    delete handle.load();  // a join from here could never end
  });
  t->Start();
  // Published only after Start has returned, so the worker cannot delete the object while Start is
  // still running on it.
  handle = t;
  ASSERT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
  delete new WorkerThread([](Worker&) {});  // never started: nothing to join
}

TEST_F(Threads, WhatEscapesTheBodyIsKept) {
  WorkerThread t([](Worker&) { throw tv::ThreadError("boom"); });
  t.Start();
  t.Join();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), tv::ThreadError);
  // A worker that has run cannot be started a second time.
  EXPECT_THROW(t.Start(), tv::ThreadError);
}

TEST_F(Threads, PumpUntilGivesUpAtItsTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tv::PumpUntil([] { return false; }, 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
