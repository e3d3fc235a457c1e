// Macros run from the main window's macro entries through the registered entry point.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/TarvoMacro.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"

namespace {

class MainWindowMacro : public ::testing::Test {
protected:
  void SetUp() override { RegisterMacroBinding(); }
  void TearDown() override {
    MacroEntryPoints() = {};
    MacroMainWindowHooks() = {};
  }
  // Entry n runs file n of the list.
  void Entries(const std::vector<std::pair<std::string, std::string>>& files) {
    tv::IniFile ini(Dir.Path() + "/tarvo.ini");
    ini.WriteInteger("Macro", "itemCount", static_cast<int>(files.size()));
    for (std::size_t n = 0; n < files.size(); ++n) {
      const std::string k = std::to_string(n + 1);
      ASSERT_TRUE(tv::WriteFileBytes(Dir / files[n].first, files[n].second));
      ini.WriteString("Macro", "Title" + k, files[n].first);
      ini.WriteString("Macro", "Source" + k, Dir / files[n].first);
      ini.WriteString("Macro", "MainMenu" + k, "ON");
    }
    ini.Save();
  }
  tvtest::TempDir Dir;
};

TEST_F(MainWindowMacro, EntriesRunAndAFailureIsShownOnce) {
  Entries({{"view.p2s", "var r: integer; begin InsertText('x', 0); SetIniValueEx('out.ini', 'S', 'K', "
                        "IntToStr(LineCount) + '|' + GetUserName + '|' + GetMacroPath) end."},
           {"bad.p2s", "begin undefined_name end."}});
  TTarvoVoskMainForm form(Dir.Path());
  const AnsiString body = form.BodyView->Lines().GetTextStr(), head = form.HeadView->Lines().GetTextStr();
  emit form.MM_Macro->aboutToShow();
  EXPECT_TRUE(form.ActionMacroExecute->isEnabled());
  const auto actions = form.MM_Macro->actions();
  ASSERT_GE(actions.size(), 6);
  tv::DialogScript boxes;
  actions[4]->trigger();
  EXPECT_TRUE(boxes.Calls.empty());
  EXPECT_EQ(tv::IniFile(Dir / "out.ini").ReadString("S", "K", "-"),
            "0|" + form.AppData->UserName() + "|" + Dir / "view.p2s");
  EXPECT_EQ(form.BodyView->Lines().GetTextStr(), body);
  EXPECT_EQ(form.HeadView->Lines().GetTextStr(), head);
  // A failing macro gives one message; the next run goes on.
  actions[5]->trigger();
  EXPECT_EQ(boxes.Calls.size(), 1U);
  ASSERT_TRUE(tv::DeleteFile(Dir / "out.ini"));
  actions[4]->trigger();
  EXPECT_EQ(boxes.Calls.size(), 1U);
  EXPECT_TRUE(tv::FileExists(Dir / "out.ini"));
}

TEST_F(MainWindowMacro, AnEndlessEntryStopsWithEscAndItsMenuStaysUntilTheEnd) {
  Entries({{"loop.p2s", "var n: integer; begin while 1 = 1 do n := n + 1 end."}, {"other.p2s", "begin end."}});
  TTarvoVoskMainForm form(Dir.Path());
  emit form.MM_Macro->aboutToShow();
  const QPointer<QAction> entry = form.MM_Macro->actions().at(4);
  bool panel = false, entriesOff = false, keptOnOpening = false, fallback = false;
  int polls = 0;
  QTimer poll;
  poll.setInterval(0);
  TTarvoMacro* run = nullptr;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!run) run = TTarvoMacro::Running();
    if (!run) return;
    if (polls++ == 0) {
      panel = form.findChild<QLabel*>(QStringLiteral("MacroRunPanel")) != nullptr;
      entriesOff = !form.ActionMacroExecute->isEnabled() && !form.MM_Macro->actions().at(5)->isEnabled();
      // Opening the menu during the run keeps the entry that runs, switched off.
      emit form.MM_Macro->aboutToShow();
      keptOnOpening = entry && form.MM_Macro->actions().at(4) == entry && !entry->isEnabled();
      QTest::keyClick(&form, Qt::Key_Escape);
    } else if (polls == 100) {
      fallback = true;  // not stopped: ended another way, so that the test ends
      run->Interpreter()->RequestAbort();
    }
  });
  poll.start();
  tv::DialogScript boxes;
  entry->trigger();
  poll.stop();
  EXPECT_FALSE(fallback);
  EXPECT_TRUE(boxes.Calls.empty());  // a stop is no error
  EXPECT_TRUE(panel);
  EXPECT_TRUE(entriesOff);
  EXPECT_TRUE(keptOnOpening);
  EXPECT_EQ(TTarvoMacro::Running(), nullptr);
  EXPECT_TRUE(form.ActionMacroExecute->isEnabled());
  emit form.MM_Macro->aboutToShow();
  EXPECT_TRUE(form.MM_Macro->actions().at(4)->isEnabled());
}

// The box of a run as a person meets it, and the question that stopping from it asks.
QDialog* ShownBox(bool question) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QDialog*>(w);
    if (!box || !box->isVisible()) continue;
    auto* message = qobject_cast<QMessageBox*>(box);
    const bool isQuestion = message && message->text().contains(tv::Q8(u8"マクロを中止しますか"));
    if (isQuestion == question) return box;
  }
  return nullptr;
}

TEST_F(MainWindowMacro, ALoopOnBoxesStopsFromTheBoxOrFromTheWindow) {
  enum TAct { Esc, FrameClose, Yes, No, Cancel, CloseWindow, StopCommand };
  struct TStep {
    bool Question;  // acts on the question, else on the run's box
    TAct Act;
    const char* Text = nullptr;  // the box's text it waits for
  };
  const std::string loop = "var i, r: integer; s: string; begin for i := 1 to 30 do ";
  const struct {
    const char* Name;
    std::string Program;
    std::vector<TStep> Steps;
    int Boxes;  // loop boxes shown before the stop (MessageBox cases)
  } cases[] = {
      {"message-box-esc-yes", loop + "MessageBox('ループ ' + IntToStr(i), 'x', 0) end.",
       {{false, Esc, "ループ 2"}, {true, Yes}}, 2},
      // No closes only the box and the loop goes on; Cancel goes back to the box.
      {"message-box-frame-no-then-esc-cancel-esc-yes", loop + "MessageBox('ループ ' + IntToStr(i), 'x', 0) end.",
       {{false, FrameClose, "ループ 1"}, {true, No}, {false, Esc, "ループ 2"}, {true, Cancel},
        {false, Esc, "ループ 2"}, {true, Yes}},
       2},
      {"message-box-main-window-closed", loop + "MessageBox('ループ ' + IntToStr(i), 'x', 0) end.",
       {{false, CloseWindow, "ループ 3"}}, 3},
      {"message-box-stop-command", loop + "MessageBox('ループ ' + IntToStr(i), 'x', 0) end.",
       {{false, StopCommand, "ループ 2"}}, 2},
      {"input-box-endless-esc-yes", "var s: string; begin while 1 = 1 do s := InputBox('c', 'p', 'd') end.",
       {{false, Esc}, {true, Yes}}, 0},
      {"input-box-endless-main-window-closed",
       "var s: string; begin while 1 = 1 do s := InputBox('c', 'p', 'd') end.", {{false, CloseWindow}}, 0},
      {"open-dialog-endless-esc-yes", "var s: string; begin while 1 = 1 do s := OpenDialog end.",
       {{false, Esc}, {true, Yes}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Entries({{"loop.p2s", tv::Utf8ToSjis(c.Program)}});
    auto form = std::make_unique<TTarvoVoskMainForm>(Dir.Path());
    form->show();
    emit form->MM_Macro->aboutToShow();
    QAction* entry = form->MM_Macro->actions().at(4);
    std::size_t step = 0;
    int polls = 0;
    std::set<QString> boxes;  // the loop's boxes shown
    bool fallback = false, windowsFree = true;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(ShownBox(false)); box && box->text().startsWith(tv::Q8(u8"ループ")))
        boxes.insert(box->text());
      if (++polls > 20000 || fallback) {
        // Not stopped as it should be: ended another way, so that the test ends.
        fallback = true;
        if (TTarvoMacro* run = TTarvoMacro::Running()) run->Interpreter()->RequestAbort();
        for (bool q : {true, false})
          if (QDialog* box = ShownBox(q)) box->reject();
        return;
      }
      if (step == c.Steps.size()) return;
      const TStep& s = c.Steps[step];
      QDialog* box = ShownBox(s.Question);
      if (!box || (s.Question == false && ShownBox(true))) return;
      auto* message = qobject_cast<QMessageBox*>(box);
      if (s.Text && message->text() != tv::Q8(reinterpret_cast<const char8_t*>(s.Text))) {
        if (auto* ok = message->button(QMessageBox::Ok)) ok->click();  // an earlier box of the loop: answered
        return;
      }
      ++step;
      // A box of the run leaves the windows usable: their stop command and their close reach the run.
      if (!s.Question) windowsFree = windowsFree && QGuiApplication::modalWindow() == nullptr;
      // Acted on from the event loop: the question opens its own, and the poll would wait under it.
      QMetaObject::invokeMethod(box, [&, box, message, act = s.Act] {
        switch (act) {
          // Where the keyboard is in the box, as a person presses it.
          case Esc: QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape); break;
          case FrameClose: box->close(); break;
          case Yes: message->button(QMessageBox::Yes)->click(); break;
          case No: message->button(QMessageBox::No)->click(); break;
          case Cancel: message->button(QMessageBox::Cancel)->click(); break;
          case CloseWindow: form->close(); break;
          case StopCommand: form->findChild<QAction*>(QStringLiteral("MacroStopAction"))->trigger(); break;
        }
      }, Qt::QueuedConnection);
    });
    poll.start();
    entry->trigger();
    poll.stop();
    EXPECT_FALSE(fallback);
    EXPECT_EQ(step, c.Steps.size());
    EXPECT_TRUE(windowsFree);
    if (c.Boxes) { EXPECT_EQ(static_cast<int>(boxes.size()), c.Boxes); }
    EXPECT_EQ(TTarvoMacro::Running(), nullptr);
    EXPECT_EQ(ShownBox(false), nullptr);
    // A close asked for during the run is carried out after it.
    const bool closeAsked = c.Steps.back().Act == CloseWindow;
    EXPECT_TRUE(tvtest::Eventually([&] {
      QApplication::processEvents();
      return form->isVisible() != closeAsked;
    }));
  }
}

// While a statement waits on its box, the windows take only what stops the run: Del, F3, a click on another mail,
// a drop on the trash and a click on the menu bar are held back with a word, so the mail the user chose before the
// run is still the chosen one when the macro goes on. The box's answer, the stop command clicked in the menu bar
// and Esc in the window still end the wait.
TEST_F(MainWindowMacro, WhileABoxIsUpOnlyWhatStopsTheRunReachesTheWindow) {
  const AnsiString inbox = Dir / ("A/" + tv::Sjis(u8"受信フォルダ")), trash = Dir / ("A/" + tv::Sjis(u8"ごみ箱"));
  for (const AnsiString& folder : {inbox, trash}) ASSERT_TRUE(tv::ForceDirectories(folder));
  ASSERT_TRUE(tv::WriteFileBytes(Dir / "A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  for (const char* name : {"a", "b"})
    ASSERT_TRUE(tv::WriteFileBytes(inbox + "/" + name + ".txt", std::string("Subject: ") + name + "\r\n\r\nbody\r\n"));
  const AnsiString out = Dir / "out.ini", menuOpen = Dir / "menu-open";
  // The box comes once a menu of the window is open.
  Entries({{"ask.p2s", "var r: integer; begin while FileExists('" + menuOpen + "') = 0 do r := 0; r := MessageBox("
                       "'ask', 'x', 1); SetIniValueEx('" + out + "', 'S', 'K', IntToStr(r)) end."}});
  enum TEnd { Answered, StopClicked, EscInTheWindow };
  const struct {
    const char* Name;
    TEnd End;
  } cases[] = {{"box-answered", Answered}, {"stop-command-clicked", StopClicked}, {"esc-in-the-window", EscInTheWindow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const AnsiString& file : {out, menuOpen}) (void)tv::DeleteFile(file);
    auto form = std::make_unique<TTarvoVoskMainForm>(Dir.Path());
    form->show();
    tvtest::OpenTreeItem(*form, form->TreeView->topLevelItem(0)->child(0));
    const auto row = [&](const char* file) {
      for (std::size_t i = 0; i < form->Store->List.Items.size(); ++i)
        if (form->Store->List.Items[i].FileName() == file) return form->ListModel->index(static_cast<int>(i), 0);
      return QModelIndex();
    };
    const auto files = [](const AnsiString& folder) { return tv::ListFilesWithExtension(folder, ".txt").size(); };
    form->ListView->setCurrentIndex(row("a.txt"));
    emit form->MM_Macro->aboutToShow();
    QAction* entry = form->MM_Macro->actions().at(4);
    std::vector<QString> commands;  // commands that ran while the box was up
    bool watching = false;
    for (QAction* a : form->findChildren<QAction*>())
      QObject::connect(a, &QAction::triggered, [&, a] {
        if (watching) commands.push_back(a->objectName());
      });
    bool tried = false, fallback = false, dropTaken = true, menuLeftOpen = true, menuOpened = true, otherBox = true;
    QString word;
    int polls = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (++polls > 20000 || fallback) {
        fallback = true;  // not ended as it should be: ended another way, so that the test ends
        if (TTarvoMacro* run = TTarvoMacro::Running()) run->Interpreter()->RequestAbort();
        for (bool q : {true, false})
          if (QDialog* box = ShownBox(q)) box->reject();
        return;
      }
      if (TTarvoMacro::Running() && !tv::FileExists(menuOpen)) {
        form->MM_Par_File->popup(form->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(tv::WriteFileBytes(menuOpen, ""));
      }
      auto* box = qobject_cast<QMessageBox*>(ShownBox(false));
      if (tried || !box || box->text() != "ask") return;
      tried = watching = true;
      menuLeftOpen = QApplication::activePopupWidget() != nullptr;
      QTest::keyClick(form->ListView, Qt::Key_Delete);
      QTest::keyClick(form->ListView, Qt::Key_F3);
      QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {},
                        form->ListView->visualRect(row("b.txt")).center());
      std::unique_ptr<QMimeData> rows(form->ListModel->mimeData({}));
      const QPoint at = form->TreeView->visualItemRect(form->TreeView->topLevelItem(0)->child(1)).center();
      QDragEnterEvent enter(at, Qt::MoveAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form->TreeView->viewport(), &enter);
      QDropEvent drop(at, Qt::MoveAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form->TreeView->viewport(), &drop);
      dropTaken = enter.isAccepted() || drop.isAccepted();
      QMenuBar* bar = form->menuBar();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().at(0)).center());
      menuOpened = QApplication::activePopupWidget() != nullptr;
      otherBox = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && w->isVisible() && w != box) otherBox = true;
      word = form->findChild<QLabel*>(QStringLiteral("MacroRunPanel"))->text();
      watching = false;
      QMetaObject::invokeMethod(box, [&, box, bar] {
        switch (c.End) {
          case Answered: box->button(QMessageBox::Ok)->click(); break;
          case StopClicked: {
            QAction* stop = form->findChild<QAction*>(QStringLiteral("MacroStopAction"));
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(stop).center());
            break;
          }
          case EscInTheWindow: QTest::keyClick(form->ListView, Qt::Key_Escape); break;
        }
      }, Qt::QueuedConnection);
    });
    poll.start();
    entry->trigger();
    poll.stop();
    EXPECT_FALSE(fallback);
    EXPECT_TRUE(tried);
    EXPECT_EQ(commands, std::vector<QString>{});
    EXPECT_FALSE(dropTaken);
    EXPECT_FALSE(menuLeftOpen);
    EXPECT_FALSE(menuOpened);
    EXPECT_FALSE(otherBox);
    EXPECT_TRUE(word.contains(tv::Q8(u8"ボックスの答え待ち"))) << word.toStdString();
    EXPECT_EQ(files(inbox), 2u);
    EXPECT_EQ(files(trash), 0u);
    EXPECT_EQ(form->ListView->currentIndex(), row("a.txt"));
    EXPECT_EQ(TTarvoMacro::Running(), nullptr);
    // The run went on only when the box was answered.
    EXPECT_EQ(tv::IniFile(out).ReadString("S", "K", "-"), c.End == Answered ? "1" : "-");
  }
}

TEST_F(MainWindowMacro, RunDialogOpensInTheMacroDirectoryAndIsGoneDuringTheRun) {
  TTarvoVoskMainForm form(Dir.Path());
  QString shown;
  tv::DialogScript dialogs;
  dialogs.Answer([&](QDialog& d) {
    auto& files = dynamic_cast<QFileDialog&>(d);
    shown = files.directory().absolutePath();
    EXPECT_TRUE(tv::WriteFileBytes(Dir / "Macro/probe.p2s", "begin end."));
    files.selectFile(QString::fromStdString(tv::ToSystemPath(Dir / "Macro/probe.p2s")));
    return static_cast<int>(tv::mrOk);
  });
  // Left open, its pop-ups would keep the keyboard from the window, and with it the Esc that stops the run.
  bool ran = false, dialogDuringRun = true;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (ran || !TTarvoMacro::Running()) return;
    ran = true;
    dialogDuringRun = form.findChild<QFileDialog*>() != nullptr;
  });
  poll.start();
  form.ActionMacroExecute->trigger();
  EXPECT_EQ(shown.toStdString(), Dir / "Macro");
  EXPECT_TRUE(ran);
  EXPECT_FALSE(dialogDuringRun);
}

}  // namespace
