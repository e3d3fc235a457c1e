/*
 * Exercises the layer between the program and Qt: dialogs, colours, font names, the UI-thread
 * queue and Qt's own translations. Most dialog tests put a DialogScript in place, which answers
 * boxes from a queue and records them; where real boxes matter, a zero timer looks at them from
 * inside their own event loop. The tests share one application object and its global state, such
 * as the title, the translator and the queue, so what one installs can outlast it.
 */
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <QDialog>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTranslator>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/Threads.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/Translations.h"
#include "platform/ui/UIQueue.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestMain.h"

using tv::Q8;

TEST(Dialogs, ScriptAnswersInOrderAndRecordsEveryCall) {
  tv::SetApplicationTitle(Q8(u8"TARVO☆VOSK"));
  tv::DialogScript script;
  // Answers are used up in order: Yes goes to the message box, the text to the input box, and the
  // function to the dialog, which it may fill in before giving the result.
  script.Answer(tv::mrYes).Input(Q8(u8"秘密")).Answer([](QDialog& d) {
    d.setWindowTitle("filled");
    return tv::mrOk;
  });
  EXPECT_EQ(tv::MessageDlg("delete?", tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo), tv::mrYes);
  QString value = "old";
  EXPECT_TRUE(tv::InputQuery("pw", "password:", value, true));
  EXPECT_EQ(value, Q8(u8"秘密"));
  QDialog dialog;
  EXPECT_EQ(tv::ShowModal(dialog), tv::mrOk);
  EXPECT_EQ(dialog.windowTitle(), "filled");
  // Nothing left: each kind gets its cancelling answer, and the input keeps its value.
  EXPECT_EQ(tv::MessageDlg("q", tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo | tv::mbCancel), tv::mrCancel);
  // Without a Cancel button, No is the cancelling answer.
  EXPECT_EQ(tv::MessageDlg("q", tv::TMsgDlgType::mtWarning, tv::mbYes | tv::mbNo), tv::mrNo);
  EXPECT_FALSE(tv::InputQuery("c", "p", value));
  EXPECT_EQ(value, Q8(u8"秘密"));
  EXPECT_EQ(tv::InputBox("c", "p", "dflt"), "dflt");
  tv::ShowMessage(tv::Sjis(u8"完了"));

  // Three answered calls and five without an answer: two messages, an input query, an input box
  // and a plain message, which is therefore Calls[7].
  ASSERT_EQ(script.Calls.size(), 8u);
  EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
  EXPECT_TRUE(script.Calls[1].Masked);
  EXPECT_EQ(script.Calls[1].What, tv::TDialogCall::dkInput);
  EXPECT_TRUE(script.Calls[2].Answered);
  EXPECT_FALSE(script.Calls[3].Answered);
  EXPECT_EQ(script.Calls[7].Text, Q8(u8"完了"));
  EXPECT_EQ(script.Pending(), 0u);
}

TEST(Dialogs, InputBoxShowsItsWholeCaptionAndItsTextSelected) {
  // The box as a person meets it: looked at from its own event loop, then cancelled.
  QString seenCaption, seenSelection;
  int seenWidth = 0, captionWidth = 0;
  // A std::function, so that the lambda can name itself and be posted again.
  std::function<void()> look = [&] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // The timer may fire before the box is up, so it tries again on the next turn of the loop.
    if (!box) {
      QTimer::singleShot(0, look);
      return;
    }
    seenCaption = box->windowTitle();
    seenWidth = box->width();
    captionWidth = box->fontMetrics().horizontalAdvance(seenCaption);
    if (auto* edit = box->findChild<QLineEdit*>()) seenSelection = edit->selectedText();
    // Ends the loop that InputQuery is running; without it the test would never get past that
    // call.
    box->reject();
  };
  QTimer::singleShot(0, look);
  QString value = Q8(u8"ソフト");
  EXPECT_FALSE(tv::InputQuery(Q8(u8"受信パスワード入力"), Q8(u8"入力"), value));
  EXPECT_EQ(seenCaption, Q8(u8"受信パスワード入力"));
  EXPECT_GE(seenWidth, captionWidth + 120) << "room for the caption beside the frame's buttons";
  EXPECT_EQ(seenSelection, Q8(u8"ソフト"));
  EXPECT_EQ(value, Q8(u8"ソフト"));
}

TEST(Dialogs, InputAnswerIsNotTakenByAMessageBox) {
  tv::DialogScript script;
  // An input answer is queued, but the message box must not take it: it falls back to its only
  // button and is recorded as unanswered.
  script.Input(std::nullopt);
  EXPECT_EQ(tv::MessageDlg("x", tv::TMsgDlgType::mtError, tv::mbOK), tv::mrOk);
  EXPECT_FALSE(script.Calls[0].Answered);
}

TEST(Dialogs, ATasksOwnBoxAsksOnEscapeWhetherToStop) {
  const QString question = "stop?";
  // In the third row Escape brings up the question, Cancel returns to the box, and OK then closes
  // it. The box is recorded once although it was used twice, so the row still counts two calls.
  const struct {
    const char* Name;
    bool Own;
    std::function<void(tv::DialogScript&)> Answers;
    int Result;
    int Stops;
    std::size_t Calls;  // the question when it was asked, and the box
  } cases[] = {
      {"yes-stops-the-task", true, [](tv::DialogScript& s) { s.Escape().Answer(tv::mrYes); }, tv::mrCancel, 1, 2},
      {"no-closes-only-the-box", true, [](tv::DialogScript& s) { s.Escape().Answer(tv::mrNo); }, tv::mrCancel, 0, 2},
      {"cancel-goes-back-to-the-box", true,
       [](tv::DialogScript& s) { s.Escape().Answer(tv::mrCancel).Answer(tv::mrOk); }, tv::mrOk, 0, 2},
      {"box-of-no-task", false, [](tv::DialogScript& s) { s.Escape(); }, tv::mrCancel, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int stops = 0;
    tv::ModalStop stop("task", question, [&] { ++stops; });
    tv::DialogScript script;
    c.Answers(script);
    int result = 0;
    if (c.Own) {
      // While this object lives, boxes count as the task's own. The other branch shows the same
      // box without it, and there Escape simply cancels, with no question.
      const tv::ModalStop::OwnBox own;
      result = tv::MessageBox(nullptr, "box", "c", tv::TMsgDlgType::mtCustom, tv::mbOK | tv::mbCancel);
    } else {
      result = tv::MessageBox(nullptr, "box", "c", tv::TMsgDlgType::mtCustom, tv::mbOK | tv::mbCancel);
    }
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(stops, c.Stops);
    ASSERT_EQ(script.Calls.size(), c.Calls);
    EXPECT_EQ(script.Calls.back().Text, "box");
    if (c.Calls == 2) { EXPECT_EQ(script.Calls[0].Text, question); }
    EXPECT_EQ(script.Pending(), 0u);
    // A stopped task shows no more boxes of its own; other boxes still show.
    const tv::ModalStop::OwnBox own;
    QString value = "d";
    // The default comes back whether or not the box was shown, so only the number of calls tells
    // them apart. After a stop it stays at 2; after a No it goes from 2 to 3.
    EXPECT_EQ(tv::InputBox("c", "p", value, 10), value);
    EXPECT_EQ(script.Calls.size(), c.Calls + (c.Stops ? 0 : 1));
  }
}

TEST(Dialogs, ATasksOwnBoxLeavesTheWindowsUsableAndClosesWhenTheTaskStops) {
  QWidget window;
  window.show();
  int stops = 0;
  tv::ModalStop stop("task", "stop?", [&] { ++stops; });
  bool shown = false, windowsFree = false;
  std::function<void()> look = [&] {
    QMessageBox* box = nullptr;
    // The box is not modal, so it cannot be found as the active modal widget; the visible
    // top-level windows are searched instead.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    if (!box) {
      QTimer::singleShot(0, look);
      return;
    }
    shown = true;
    windowsFree = QGuiApplication::modalWindow() == nullptr;
    stop.Stop();  // as the window's stop command does
  };
  QTimer::singleShot(0, look);
  const tv::ModalStop::OwnBox own;
  // Stopping the task cancels the box, and with only Yes and No the cancelling result is No.
  EXPECT_EQ(tv::MessageBox(&window, "box", "c", tv::TMsgDlgType::mtCustom, tv::mbYes | tv::mbNo), tv::mrNo);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(windowsFree);
  EXPECT_EQ(stops, 1);
}

// Closing what is open, as the end of the program does: from inside the innermost of two nested boxes, every box
// is cancelled and what waits runs once both have returned to their callers. A dialog that refuses its cancel keeps
// everything open and nothing runs.
TEST(Dialogs, OpenBoxesCloseInnermostFirstAndWhatWaitsRunsAfterThem) {
  // Ignores reject, so a cancel leaves it open; only done can end it.
  class Refusing : public QDialog {
  public:
    void reject() override {}
  };
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "outer dialog refuses" : "both close");
    std::vector<std::string> log;
    bool closed = false;
    std::unique_ptr<QDialog> outer = refuse ? std::make_unique<Refusing>() : std::make_unique<QDialog>();
    // Fires inside ShowModal's loop. It posts a second timer before opening the inner box, so that
    // one fires in the inner box's loop, with both boxes open.
    QTimer::singleShot(0, [&] {
      // Inside the outer dialog's loop: a box over it, and from inside that one the close.
      QTimer::singleShot(0, [&] {
        log.push_back("boxes " + std::to_string(tv::OpenBoxCount()));
        closed = tv::CloseOpenBoxes([&] { log.push_back("then, boxes " + std::to_string(tv::OpenBoxCount())); });
        // Goes past the refused reject, so ShowModal returns 1 and the test can end.
        if (refuse) outer->done(QDialog::Accepted);
      });
      log.push_back("box " + std::to_string(tv::MessageBox(nullptr, "inner", "c", tv::TMsgDlgType::mtCustom,
                                                            tv::mbOK | tv::mbCancel)));
    });
    log.push_back("dialog " + std::to_string(tv::ShowModal(*outer)));
    // Gives what waits a turn of the event loop after both boxes have returned.
    QCoreApplication::processEvents();
    // The inner box gives 2, its Cancel result, in both cases, since it closes before the outer
    // dialog can refuse. The outer one gives 0 when rejected and 1 when accepted.
    const std::vector<std::string> expected =
        refuse ? std::vector<std::string>{"boxes 2", "box 2", "dialog 1"}
               : std::vector<std::string>{"boxes 2", "box 2", "dialog 0", "then, boxes 0"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(closed, !refuse);
    EXPECT_EQ(tv::OpenBoxCount(), 0u);
  }
}

TEST(Colors, WindowsValuesBecomeQColors) {
  QPalette pal;
  pal.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  pal.setColor(QPalette::Active, QPalette::Highlight, QColor(4, 5, 6));
  // Red is the low byte: 0x00336699 has red 0x99, green 0x66 and blue 0x33. System colours are
  // looked up in the palette passed in, here its active Base and Highlight.
  const struct {
    std::int32_t Value;
    QColor Expected;
  } cases[] = {
      {0x000000FF, QColor(255, 0, 0)},      // clRed: the low byte is red
      {0x00FF0000, QColor(0, 0, 255)},      // clBlue
      {0x00336699, QColor(0x99, 0x66, 0x33)},
      {static_cast<std::int32_t>(0x80000005u), QColor(1, 2, 3)},  // system colour "window"
      {static_cast<std::int32_t>(0xFF00000Du), QColor(4, 5, 6)},  // "highlight", other system-colour form
      {static_cast<std::int32_t>(0x80000040u), QColor()},         // no such system colour
      {tv::kColorNone, QColor()},
      {tv::kColorDefault, QColor()},
      {0x01000000, QColor()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tv::WinColorToQColor(c.Value, &pal), c.Expected) << std::hex << c.Value;
    // Only plain colours go back to their value. A system colour is negative as a signed number,
    // and once looked up it no longer tells which entry it came from.
    if (c.Expected.isValid() && c.Value >= 0) {
      EXPECT_EQ(tv::QColorToWinColor(c.Expected), c.Value);
    }
  }
}

TEST(FontAliases, StoredWindowsNamesDrawWithInstalledFaces) {
  const struct {
    const char8_t* Stored;
    const char8_t* Face;
  } cases[] = {
      {u8"ＭＳ ゴシック", u8"Noto Sans Mono CJK JP"},
      {u8"FixedSys", u8"Noto Sans Mono CJK JP"},
      {u8"Fixedsys", u8"Noto Sans Mono CJK JP"},
      {u8"ＭＳ Ｐゴシック", u8"Noto Sans CJK JP"},
      {u8"DejaVu Sans", u8"DejaVu Sans"},
  };
  const QStringList installed = QFontDatabase::families();
  for (const auto& c : cases) {
    EXPECT_EQ(tv::FontFamilyFor(Q8(c.Stored)), Q8(c.Face));
    EXPECT_EQ(tv::FontFamilyFor(tv::FromQ(Q8(c.Stored))), Q8(c.Face)) << "CP932 form";
  }
  // The names could map correctly and still draw with a substitute if these faces were not
  // installed.
  EXPECT_TRUE(installed.contains(Q8(u8"Noto Sans Mono CJK JP"))) << "fonts-noto-cjk missing";
  EXPECT_TRUE(installed.contains(Q8(u8"Noto Sans CJK JP")));
}

TEST(UIQueue, AWorkerCallRunsFromTheEventLoop) {
  tv::AttachUIQueue(*QCoreApplication::instance());
  std::atomic<bool> ran{false};
  std::atomic<bool> ok{false};
  std::thread worker([&] { ok = tv::Synchronize([&] { ran = true; }); });
  // Only the Qt event loop runs here: the wake-up hook must get the queue drained.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, tvtest::kHangGuardMs));
  worker.join();
  EXPECT_TRUE(ok);
  tv::ShutdownUIQueue();
  std::thread late([&] { ok = tv::Synchronize([] {}); });
  // Nothing pumps at this point, so a call that waited for the UI thread would hang this join.
  late.join();
  EXPECT_FALSE(ok) << "after shutdown a worker must not wait for the UI thread";
}

TEST(Translations, StandardButtonsReadJapanese) {
  QTranslator* translator = tv::LoadQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "qtbase_ja.qm is missing (qt6-translations-l10n)";
  {
    // The scope destroys the buttons before the translator is removed.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), Q8(u8"キャンセル"));
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), Q8(u8"OK"));
  }
  QCoreApplication::removeTranslator(translator);
  // The translator is the caller's to delete, after the application has let go of it.
  delete translator;
}
