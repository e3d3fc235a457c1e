/*
 * Checks the wrapper between a user's command and the event loop: what a command throws stops
 * there and becomes a false result, with an error box unless it was a silent abort. A DialogScript
 * takes the place of the real boxes and records them for the tests to read.
 */
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

TEST(CommandRunner, OneErrorBoxPerExceptionNoneOnAbortOrSuccess) {
  struct Row {
    const char* Name;
    std::function<void()> Command;
    bool Ok;
    int Boxes;
    QString Text;
  };
  const Row rows[] = {
      {"success", [] {}, true, 0, {}},
      {"silent-abort", [] { Abort(); }, false, 0, {}},
      {"exception-cp932", [] { throw Exception("\x83\x65\x83\x58\x83\x67"); }, false, 1, Q8(u8"テスト")},
      {"std-exception", [] { throw std::runtime_error("boom"); }, false, 1, QStringLiteral("boom")},
      {"anything", [] { throw 42; }, false, 1, QStringLiteral("Unknown error")},
  };
  tv::SetApplicationTitle(Q8(u8"TARVO☆VOSK"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    tv::DialogScript script;
    EXPECT_EQ(tv::RunCommand(row.Command), row.Ok);
    // Asserted, not just expected, because the first call is read next.
    ASSERT_EQ(static_cast<int>(script.Calls.size()), row.Boxes);
    if (row.Boxes) {
      EXPECT_EQ(script.Calls[0].Text, row.Text);
      EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
      EXPECT_EQ(script.Calls[0].Type, tv::TMsgDlgType::mtError);
    }
  }
}

TEST(CommandRunner, SlotSwallowsSignalArguments) {
  tv::DialogScript script;
  int runs = 0;
  auto slot = tv::Command([&runs] {
    ++runs;
    throw Exception("x");
  });
  // Works with or without a signal's argument, and both runs throw without anything reaching the
  // caller.
  slot(true);
  slot();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(script.Calls.size(), 2u);
}
