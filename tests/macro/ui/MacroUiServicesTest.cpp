// The application side of the macro services: message boxes, input boxes, collation and the pump.
#include "macro/ui/MacroUiServices.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "../../support/QtTestMain.h"
#include "../MacroTestHost.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using namespace macrotest;

namespace {

// Flags are added up from a button set, an icon and a default button. For 3 | 32 | 256 the box has
// Yes, No and Cancel, the confirmation type and its second button, No, as default; the answer mrNo
// comes back as 7. A default the box lacks falls back to the first button: 512 asks for a third,
// but Retry and Cancel are only two, so Retry is expected.
TEST(MacroUiServices, MessageBoxFlags) {
  using namespace tv;
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::optional<int> answer;  // nullopt: the box is closed
    TMsgDlgButtons buttons;
    TMsgDlgType type;
    TMsgDlgButtons defaultButton;
    int result;
  } cases[] = {
      {"ok", 0, mrOk, mbOK, TMsgDlgType::mtCustom, mbOK, 1},
      {"ok-cancel-closed", 1, std::nullopt, mbOK | mbCancel, TMsgDlgType::mtCustom, mbOK, 2},
      {"abort-retry-ignore", 2 | 16, mrRetry, mbAbort | mbRetry | mbIgnore, TMsgDlgType::mtError, mbAbort, 4},
      {"yes-no-cancel-second", 3 | 32 | 256, mrNo, mbYes | mbNo | mbCancel, TMsgDlgType::mtConfirmation, mbNo, 7},
      {"yes-no-closed", 4 | 48, std::nullopt, mbYes | mbNo, TMsgDlgType::mtWarning, mbYes, 7},
      {"retry-cancel-third-absent", 5 | 64 | 512, mrCancel, mbRetry | mbCancel, TMsgDlgType::mtInformation, mbRetry, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script;
    // With nothing queued the script closes the box. The result then depends on the button set: 2
    // for OK and Cancel, 7 for Yes and No, which has no Cancel.
    if (c.answer) script.Answer(*c.answer);
    TMacroUiServices services;
    EXPECT_EQ(services.MessageBox(S(u8"本文"), "cap", c.flags), c.result);
    ASSERT_EQ(script.Calls.size(), 1u);
    const TDialogCall& call = script.Calls[0];
    EXPECT_EQ(call.Text, tv::Q8(u8"本文"));
    EXPECT_EQ(call.Caption, "cap");
    EXPECT_EQ(call.Buttons, c.buttons);
    EXPECT_EQ(call.Type, c.type);
    EXPECT_EQ(call.DefaultButton, c.defaultButton);
  }
}

TEST(MacroUiServices, InputBoxThroughAMacro) {
  TMacroUiServices services;
  TP2sHost host(&services);
  tv::DialogScript script;
  // The second input is cancelled, so the macro gets its own default text, 'def', and not an empty
  // string.
  script.Input(tv::Q8(u8"入力")).Input(std::nullopt);
  EXPECT_EQ(RunText(host, "Out(InputBox('t', 'p', 'def')); Out(InputBox('t', 'p', 'def'))"), "入力|def");
  ASSERT_EQ(script.Calls.size(), 2u);
  EXPECT_EQ(script.Calls[0].MaxLength, 255);
  EXPECT_EQ(script.Calls[0].Caption, "t");
}

TEST(MacroUiServices, CollationOfTheLocale) {
  struct Case {
    const char8_t* a;
    const char8_t* b;
    int expected;
  } cases[] = {{u8"a", u8"B", -1}, {u8"B", u8"a", 1}, {u8"abc", u8"abc", 0}, {u8"a", u8"A", -1}};
  for (const Case& c : cases) EXPECT_EQ(CollateCP932(S(c.a), S(c.b)), c.expected);
  // Only a difference between the two kana is required here, not which comes first; the next check
  // asks that swapping the arguments flips the sign.
  EXPECT_NE(CollateCP932(S(u8"ア"), S(u8"あ")), 0);
  EXPECT_EQ(CollateCP932(S(u8"ア"), S(u8"あ")), -CollateCP932(S(u8"あ"), S(u8"ア")));
  TMacroInterpreter m;
  TMacroUiServices services;
  m.SetServices(&services);
  EXPECT_EQ(m.EvalIntText("CompareStr('a', 'B')"), -1);
  // 'a' is 0x61 and 'B' is 0x42, so by bytes 'a' is not the smaller one, while CompareStr above
  // puts it first.
  EXPECT_EQ(m.EvalIntText("('a' < 'B')"), 0);  // the operator compares bytes
}

// Pause waits in a local event loop: the event that resumes or aborts is handled there.
TEST(MacroUiServices, PauseWaitsInAnEventLoop) {
  TMacroUiServices services;
  TP2sHost host(&services);
  // The timer is started just before the wait and can only fire if Pause keeps handling events; a
  // blocking wait would never end.
  host.Interpreter.OnPauseProc = [&host] { QTimer::singleShot(20, [&host] { host.Interpreter.Resume(); }); };
  EXPECT_EQ(RunText(host, "Out('a'); Pause; Out('b')"), "a|b");
  host.Interpreter.OnPauseProc = [&host] { QTimer::singleShot(20, [&host] { host.Interpreter.RequestAbort(); }); };
  EXPECT_EQ(RunText(host, "Out('a'); Pause; Out('b')"), "a|! abort");
}

}  // namespace
