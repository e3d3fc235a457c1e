// Pause, resume and abort of a run, and the nesting limit of statements and calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MacroTestHost.h"

using namespace macrotest;

namespace {

// Headless services that count the pumps.
class TCountingServices : public TMacroServices {
public:
  void ProcessMessages() override { ++Pumps; }
  std::atomic<int> Pumps{0};
};

class MacroPause : public testing::Test {
protected:
  MacroPause() : host(&services) {}
  // The worker uses the interpreter, so it must end before the members go. Destroying a
  // std::thread that is still joinable would also terminate the program.
  ~MacroPause() override {
    if (worker.joinable()) worker.join();
  }
  // Calls action from another thread a little after PauseProc.
  void Later(std::function<void(TMacroInterpreter&)> action) {
    host.Interpreter.OnPauseProc = [this, action] {
      pausedSeen = host.Interpreter.Paused();
      pumpsAtPause = services.Pumps.load();
      // This holds for one Pause per test: assigning over a thread that is still joinable
      // terminates the program.
      worker = std::thread([this, action] {
        // Gives the run time to reach its wait, so that action meets a macro that is really
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        action(host.Interpreter);
      });
    };
  }
  // Declared before host, which keeps a pointer to it, so it is built first and destroyed last.
  TCountingServices services;
  TP2sHost host;
  std::thread worker;
  bool pausedSeen = false;
  int pumpsAtPause = 0;
};

TEST_F(MacroPause, ResumeGoesOnWithoutSpinning) {
  Later([](TMacroInterpreter& m) { m.Resume(); });
  EXPECT_EQ(RunText(host, "Out('a'); Pause; Out('b')"), "a|b");
  EXPECT_TRUE(pausedSeen);
  EXPECT_FALSE(host.Interpreter.Paused());
  EXPECT_LE(services.Pumps.load() - pumpsAtPause, 1);  // one pump after PauseProc, none while waiting
}

TEST_F(MacroPause, AbortEndsTheRunSilently) {
  Later([](TMacroInterpreter& m) { m.RequestAbort(); });
  EXPECT_EQ(RunText(host, "Out('a'); Pause; Out('b')"), "a|! abort");
  // The next run starts afresh.
  EXPECT_EQ(RunText(host, "Out('c')"), "c");
}

// Resume arrives inside OnPauseProc, before the wait begins. It must not be lost, because nothing
// would wake the run afterwards.
TEST_F(MacroPause, ResumedBeforeTheWait) {
  host.Interpreter.OnPauseProc = [this] { host.Interpreter.Resume(); };
  EXPECT_EQ(RunText(host, "Pause; Out('b')"), "b");
}

TEST_F(MacroPause, AbortFromAHostRoutineStopsAtTheNextCall) {
  host.Interpreter.DeclarePrototype.push_back("procedure Stop;");
  // The host's own handler is kept and called for other names, so Out still works.
  auto out = host.Interpreter.OnProcParam;
  host.Interpreter.OnProcParam = [this, out](const AnsiString& name, int index, const TParamList& args, int& err) {
    // The name arrives in upper case, although the prototype and the program write Stop.
    if (name == "STOP") host.Interpreter.RequestAbort();
    else out(name, index, args, err);
  };
  EXPECT_EQ(RunText(host, "Out('a'); Stop; Out('b')"), "a|! abort");
}

// The x shows that statements before the deep part have already run when the limit is met. For the
// nested ifs the error names the condition 1, not the if. Fifty nested blocks must still pass.
TEST(MacroNesting, DeepProgramsStopWithTheNestingError) {
  const std::string blocks = "Out('x'); " + [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "begin ";
    for (int i = 0; i < 10000; ++i) s += "end ";
    return s;
  }();
  EXPECT_EQ(RunText(blocks), "x|! ネストが深すぎます[begin]");
  std::string ifs;
  for (int i = 0; i < 10000; ++i) ifs += "if 1 then ";
  EXPECT_EQ(RunText(ifs + "Out('y')"), "! ネストが深すぎます[1]");
  std::string calls = "Out(";
  for (int i = 0; i < 10000; ++i) calls += "Copy(";
  EXPECT_EQ(RunText(calls + "'a'"), "! ネストが深すぎます[Copy]");
  std::string fine;
  for (int i = 0; i < 50; ++i) fine += "begin ";
  fine += "Out('deep')";
  for (int i = 0; i < 50; ++i) fine += " end";
  EXPECT_EQ(RunText(fine), "deep");
}

}  // namespace
