// The macro list and entry dialogs, the macro editor window and its settings dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "app/ui/RegisteredMenu.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/ui/MacroEditSetUnit.h"
#include "macro/ui/MacroEditUnit.h"
#include "macro/ui/MacroListUnit.h"
#include "macro/ui/MacroWindows.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/EditorPixels.h"
#include "tests/support/TempDir.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

AnsiString ReadAll(const AnsiString& path) { return tv::ReadFileBytes(path).value_or(""); }

struct MacroFiles : ::testing::Test {
  [[nodiscard]] AnsiString Ini() const { return dir / "tarvo.ini"; }
  void WriteIni(const AnsiString& text) { ASSERT_TRUE(tv::WriteFileBytes(Ini(), text)); }
  tvtest::TempDir dir;
};

// An entry dialog answer that fills the fields and presses OK.
std::function<int(QDialog&)> Entry(const char* title, const char* source, bool main, bool write) {
  return [=](QDialog& d) {
    auto& set = dynamic_cast<TMacroSetForm&>(d);
    set.EDIT_TITLE->setText(title);
    set.FE_PROGRAM->SetText(source);
    set.CLB->item(0)->setCheckState(main ? Qt::Checked : Qt::Unchecked);
    set.CLB->item(1)->setCheckState(write ? Qt::Checked : Qt::Unchecked);
    set.BTN_OKClick();
    return d.result();
  };
}

TEST_F(MacroFiles, ListWritesTheSectionInListOrderAndCancelKeepsTheFile) {
  WriteIni("; note\r\n[Macro]\r\nitemCount=3\r\nTitle1=one\r\nSource1=a.p2s\r\nMainMenu1=ON\r\n"
           "Title2=two\r\nSource2=b.p2s\r\nTitle3=three\r\nSource3=c.p2s\r\nmainmenu3=ON\r\nShortcut3=Ctrl+F12\r\n"
           "[Other]\r\nx=1\r\n");
  const AnsiString before = ReadAll(Ini());
  {
    TMacroListForm list(nullptr, Ini());
    tv::DialogScript script;
    script.Answer(Entry("A", "x.p2s", true, false));
    list.BTN_ADDClick();
    list.ListView->setCurrentItem(list.ListView->topLevelItem(0));
    list.BTN_DELClick();
    list.BTN_CANCELClick();
  }
  EXPECT_EQ(ReadAll(Ini()), before);

  TMacroListForm list(nullptr, Ini());
  ASSERT_EQ(list.ListView->topLevelItemCount(), 3);
  EXPECT_EQ(list.ListView->topLevelItem(1)->text(2), "OFF");  // the list's default
  EXPECT_EQ(list.ListView->topLevelItem(2)->text(2), "ON");
  list.ListView->setCurrentItem(list.ListView->topLevelItem(1));
  list.BTN_DELClick();
  tv::DialogScript script;
  script.Answer(Entry("A", "%EXEDIR%/a.p2s", true, false)).Answer(Entry("B", "b.p2s", false, false));
  list.BTN_ADDClick();
  list.BTN_ADDClick();
  list.BTN_OKClick();

  const tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Macro", "itemCount", 0), 4);
  const char* titles[] = {"B", "A", "one", "three"};
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(ini.ReadString("Macro", "Title" + std::to_string(n), ""), titles[n - 1]);
  EXPECT_EQ(ini.ReadString("Macro", "MainMenu1", ""), "OFF");
  EXPECT_EQ(ini.ReadString("Macro", "WriteMenu1", ""), "OFF");
  EXPECT_FALSE(ini.ValueExists("Macro", "Title5"));
  EXPECT_EQ(ini.ReadString("Other", "x", ""), "1");
  EXPECT_EQ(ReadAll(Ini()).rfind("; note\r\n", 0), 0u);
  // Written as "Shortcut4", found by the menu builder; the entry with both menus off stays listed.
  QMenu menu;
  BuildRegisteredItems(&menu, ini, {"Macro", "MainMenu", 0}, {}, [](int) {});
  const QList<QAction*> entries = menu.actions();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0]->property("tag").toInt(), 2);
  EXPECT_EQ(entries[2]->property("tag").toInt(), 4);
  EXPECT_EQ(entries[2]->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_F12)));
}

TEST_F(MacroFiles, EntryDialogChecksTitleThenSourceAndDropsAnInvalidShortcut) {
  WriteIni("[Macro]\r\nitemCount=1\r\nTitle1=t\r\nSource1=s.p2s\r\nWriteMenu1=ON\r\nShortcut1=Ctrl+Foo\r\n");
  TMacroListForm list(nullptr, Ini());
  list.ListView->setCurrentItem(list.ListView->topLevelItem(0));
  struct Case {
    const char* Title;
    const char* Source;
    const char8_t* Message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", "s.p2s", u8"タイトルを入力してください"},
      {"t", "", u8"ソースを指定してください"},
      {"", "", u8"タイトルを入力してください"},
      {"  ", "s.p2s", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TMacroSetForm set(&list);
    set.EditExisting = true;
    set.LoadRow();
    EXPECT_TRUE(set.HK_HK->keySequence().isEmpty());
    EXPECT_EQ(set.CLB->item(1)->checkState(), Qt::Checked);
    set.EDIT_TITLE->setText(c.Title);
    set.FE_PROGRAM->SetText(c.Source);
    tv::DialogScript script;
    set.BTN_OKClick();
    if (c.Message) {
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_EQ(script.Calls[0].Text, Q8(c.Message));
      EXPECT_EQ(script.Calls[0].Caption, "err");
      EXPECT_EQ(set.focusWidget(), *c.Title ? static_cast<QWidget*>(set.FE_PROGRAM) : set.EDIT_TITLE);
    } else {
      EXPECT_TRUE(script.Calls.empty());
    }
  }
  list.BTN_OKClick();
  const tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Macro", "itemCount", 0), 1);
  EXPECT_EQ(ini.ReadString("Macro", "Title1", "?"), "");  // blanks read back trimmed by the ini reader
  EXPECT_EQ(ini.ReadString("Macro", "Shortcut1", "?"), "");
  EXPECT_EQ(ini.ReadString("Macro", "WriteMenu1", ""), "ON");
}

TEST_F(MacroFiles, MainWindowOpensTheRegisteredWindowsAndItsMenuFollowsTheList) {
  RegisterMacroWindows(Ini());
  struct Unregister {
    ~Unregister() { MacroEntryPoints() = {}; }
  } unregister;
  TTarvoVoskMainForm form(dir.Path());
  ASSERT_TRUE(form.ActionMacroConfig->isEnabled());
  ASSERT_TRUE(form.ActionMacroEdit->isEnabled());
  tv::DialogScript script;
  script.Answer([](QDialog& d) {
    auto& list = dynamic_cast<TMacroListForm&>(d);
    tv::DialogScript* outer = tv::DialogScript::Active();
    outer->Answer(Entry("mine", "%EXEDIR%/m.p2s", true, false));
    list.BTN_ADDClick();
    list.BTN_OKClick();
    return d.result();
  });
  form.ActionMacroConfig->trigger();
  const QList<QAction*> entries = form.MM_Macro->actions();
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(entries[4]->text(), "mine");
  EXPECT_EQ(entries[4]->property("tag").toInt(), 1);

  script.Answer([](QDialog& d) {
    EXPECT_NE(dynamic_cast<TMacroEditForm*>(&d), nullptr);
    return static_cast<int>(tv::mrCancel);
  });
  form.ActionMacroEdit->trigger();
  EXPECT_EQ(script.Pending(), 0u);
}

TEST_F(MacroFiles, EditorAndEntryDialogsStartInTheMacroDirectory) {
  RegisterMacroWindows(Ini());
  struct Unregister {
    ~Unregister() { MacroEntryPoints() = {}; }
  } unregister;
  const AnsiString elsewhere = dir / "elsewhere.p2s";
  ASSERT_TRUE(tv::WriteFileBytes(elsewhere, "begin end."));
  std::vector<std::string> shown;
  const auto look = [&](QDialog& d) {
    shown.push_back(tv::FromQ(dynamic_cast<QFileDialog&>(d).directory().absolutePath()));
    return static_cast<int>(tv::mrCancel);
  };
  tv::DialogScript script;
  script.Answer([&](QDialog& d) {
    auto& editor = dynamic_cast<TMacroEditForm&>(d);
    script.Answer(look).Answer(look);
    editor.ActionOpenFileExecute();
    editor.ActionFileSaveExecute();
    return static_cast<int>(tv::mrCancel);
  });
  MacroEntryPoints().ShowEditor(nullptr);
  // The entry's source: an empty one is looked for among the macros, an existing file beside it.
  script.Answer([&](QDialog& d) {
    auto& list = dynamic_cast<TMacroListForm&>(d);
    script.Answer([&](QDialog& entry) {
      auto& set = dynamic_cast<TMacroSetForm&>(entry);
      script.Answer(look).Answer(look);
      set.FE_PROGRAM->BrowseFolder();
      set.FE_PROGRAM->SetText(elsewhere);
      set.FE_PROGRAM->BrowseFolder();
      return static_cast<int>(tv::mrCancel);
    });
    list.BTN_ADDClick();
    return static_cast<int>(tv::mrCancel);
  });
  MacroEntryPoints().ShowList(nullptr);
  EXPECT_EQ(script.Pending(), 0u);
  const std::string macros = dir / "Macro";
  EXPECT_EQ(shown, (std::vector<std::string>{macros, macros, macros, dir.Path()}));
}

// ---- Editor window ----

struct EditorFixture : MacroFiles {
  QString Title() const { return form->windowTitle(); }
  static QString TitleOf(const char8_t* name, bool modified = false) {
    return Q8(u8"TARVO☆VOSK　- ") + Q8(name) + (modified ? " *" : "");
  }
  void Type(const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(form->TTextEditor, &press);
    }
  }
  // A file dialog answer: the path chosen, or Cancel for an empty one.
  static std::function<int(QDialog&)> Choose(const AnsiString& path) {
    return [path](QDialog& d) {
      if (path.empty()) return static_cast<int>(tv::mrCancel);
      dynamic_cast<QFileDialog&>(d).selectFile(QString::fromStdString(tv::ToSystemPath(path)));
      return static_cast<int>(tv::mrOk);
    };
  }
  void Open() {
    form = std::make_unique<TMacroEditForm>(nullptr, Ini());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->TTextEditor->setFocus();
  }
  std::unique_ptr<TMacroEditForm> form;
};

TEST_F(EditorFixture, NewTextSaveOpenAndCloseKeepUnsavedChanges) {
  Open();
  EXPECT_EQ(Title(), TitleOf(u8"新規マクロ"));
  EXPECT_EQ(form->StatusPanel1->text(), Q8(u8"1行 : 1桁"));
  Type("ab");
  EXPECT_EQ(Title(), TitleOf(u8"新規マクロ", true));
  EXPECT_EQ(form->StatusPanel1->text(), Q8(u8"1行 : 3桁"));

  // Save with the dialog cancelled keeps " *".
  {
    tv::DialogScript script;
    script.Answer(Choose(""));
    form->ActionFileSaveExecute();
  }
  EXPECT_EQ(Title(), TitleOf(u8"新規マクロ", true));
  // Close -> Yes -> save dialog cancelled: the window stays open.
  {
    tv::DialogScript script;
    script.Answer(tv::mrYes).Answer(Choose(""));
    form->close();
    EXPECT_EQ(script.Pending(), 0u);
  }
  EXPECT_TRUE(form->isVisible());
  // Open -> Yes -> save dialog cancelled: the Open stops, the text stays.
  const AnsiString other = dir / "other.p2s";
  ASSERT_TRUE(tv::WriteFileBytes(other, "begin\r\nend\r\n"));
  {
    tv::DialogScript script;
    script.Answer(tv::mrYes).Answer(Choose("")).Answer(Choose(other));
    form->ActionOpenFileExecute();
    EXPECT_EQ(script.Pending(), 1u);
  }
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "ab");
  EXPECT_EQ(Title(), TitleOf(u8"新規マクロ", true));
  // A file that cannot be read (gone after the choice; permissions do not stop every user) keeps text, name
  // and path.
  const AnsiString folder = dir / "folder.p2s";
  ASSERT_TRUE(tv::ForceDirectories(folder));
  {
    tv::DialogScript script;
    script.Answer(tv::mrNo).Answer(Choose(dir / "gone.p2s"));
    EXPECT_FALSE(tv::RunCommand([this] { form->ActionOpenFileExecute(); }));
    EXPECT_EQ(script.Calls.size(), 3u);  // question, open dialog, error
    EXPECT_EQ(form->TTextEditor->Lines().Get(0), "ab");
    EXPECT_TRUE(form->MacroPath.empty());
    EXPECT_EQ(Title(), TitleOf(u8"新規マクロ", true));
  }
  // Save under a name, then Save writes without a dialog; CP932 with CR LF.
  const AnsiString mine = dir / "mine.p2s";
  {
    tv::DialogScript script;
    script.Answer(Choose(mine));
    form->ActionFileSaveExecute();
  }
  EXPECT_EQ(Title(), TitleOf(u8"mine.p2s"));
  EXPECT_EQ(form->ActionFileSave->text(), Q8(u8"上書き保存 (&S)"));
  Type(QString::fromUtf8("\xe3\x81\x82"));  // あ
  {
    tv::DialogScript script;
    form->ActionFileSaveExecute();
    EXPECT_TRUE(script.Calls.empty());
  }
  EXPECT_EQ(ReadAll(mine), "ab" + tv::Sjis(u8"あ"));
  // A failing save shows the error and keeps " *" and what was there (a folder with a file cannot be replaced).
  Type("c");
  ASSERT_TRUE(tv::WriteFileBytes(folder + "/inside", "kept"));
  form->MacroPath = folder;
  {
    tv::DialogScript script;
    EXPECT_FALSE(tv::RunCommand([this] { form->ActionFileSaveExecute(); }));
    EXPECT_EQ(script.Calls.size(), 1u);
  }
  EXPECT_EQ(Title(), TitleOf(u8"mine.p2s", true));
  EXPECT_EQ(ReadAll(folder + "/inside"), "kept");
  form->MacroPath = mine;
  // Open -> No: the file replaces the text; after it the text is clean.
  {
    tv::DialogScript script;
    script.Answer(tv::mrNo).Answer(Choose(other));
    form->ActionOpenFileExecute();
  }
  EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), "begin\r\nend\r\n");
  EXPECT_EQ(Title(), TitleOf(u8"other.p2s"));
  EXPECT_EQ(form->MacroPath, other);
  tv::DialogScript script;
  form->close();
  EXPECT_TRUE(script.Calls.empty());
  EXPECT_FALSE(form->isVisible());
}

// The macro editor carries a popup menu of its own; the clipboard keys of every editor work in it all the same.
TEST_F(EditorFixture, ClipboardKeysCopyCutAndPaste) {
  Open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  TTextEditorEx* e = form->TTextEditor;
  e->Lines().SetTextStr("begin\r\nend");
  for (const Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
    e->SelectAll();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(e, key, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("begin\nend")) << key;
  }
  QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(e->Lines().GetTextStr(), "");
  QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(e->Lines().GetTextStr(), "begin\r\nend");
}

TEST_F(EditorFixture, SavingKeepsTheEncodingAndTheLineEndsOfTheFileOpened) {
  Open();
  const std::string utf8 = reinterpret_cast<const char*>(u8"s := '日本';\r\nend.\r\n");
  const std::string utf8Lf = reinterpret_cast<const char*>(u8"s := '日本';\nend.\n");
  const struct {
    const char* Name;
    std::string Bytes, Saved;  // the file as found, and after "x" is typed at its start
  } files[] = {
      {"cp932", tv::Sjis(u8"s := '日本';\r\nend.\r\n"), tv::Sjis(u8"xs := '日本';\r\nend.\r\n")},
      {"utf8", utf8, "x" + utf8},
      {"utf8-with-mark", "\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBFx" + utf8},
      {"cp932-lf", tv::Sjis(u8"s := '日本';\nend.\n"), tv::Sjis(u8"xs := '日本';\nend.\n")},
      {"utf8-lf", utf8Lf, "x" + utf8Lf},
      {"cp932-cr", tv::Sjis(u8"s := '日本';\rend.\r"), tv::Sjis(u8"xs := '日本';\rend.\r")},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const AnsiString path = dir / (std::string(f.Name) + ".p2s");
    ASSERT_TRUE(tv::WriteFileBytes(path, f.Bytes));
    {
      tv::DialogScript script;
      script.Answer(Choose(path));  // the text is saved: no question
      form->ActionOpenFileExecute();
    }
    EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), tv::Sjis(u8"s := '日本';\r\nend.\r\n"));
    form->TTextEditor->SetRowCol(0, 0);
    Type("x");
    form->ActionFileSaveExecute();
    EXPECT_EQ(ReadAll(path), f.Saved);
  }
}

// A UTF-8 file holding characters CP932 lacks shows them as "?" or a look-alike: the opening names them, and no
// save writes them so into the file (whichever way it is asked for) until the user agrees. Pasted text names what
// would become "?" or a look-alike before it goes in.
TEST_F(EditorFixture, CharactersCp932LacksAreNamedAndWrittenReplacedOnlyWhenAgreed) {
  Open();
  const std::string text = reinterpret_cast<const char*>(u8"// 森鷗外 𠮷野家 😀 鷗 〜\r\nbegin end.\r\n");
  const QString named = QString::fromUtf8("\n\n鷗 𠮷 😀 〜\n\n");
  const AnsiString shown = tv::Sjis(u8"// 森?外 ?野家 ? ? ～\r\nbegin end.\r\n");
  const auto asked = [&](const tv::DialogScript& script, std::size_t n) {
    return script.Calls.size() > n && script.Calls[n].What == tv::TDialogCall::dkMessage &&
           script.Calls[n].Caption == Q8(u8"TARVO☆VOSK") && script.Calls[n].Text.contains(named);
  };
  for (const char* mark : {"", "\xEF\xBB\xBF"}) {
    const char* name = *mark ? "mark.p2s" : "plain.p2s";
    SCOPED_TRACE(name);
    const AnsiString path = dir / name;
    const std::string bytes = mark + text;
    ASSERT_TRUE(tv::WriteFileBytes(path, bytes));
    {
      tv::DialogScript script;
      script.Answer(Choose(path)).Answer(tv::mrOk);
      form->ActionOpenFileExecute();
      EXPECT_TRUE(asked(script, 1));
    }
    EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), shown);
    form->TTextEditor->SetRowCol(1, 0);
    Type("x");
    // Refused at the save, at the close's save and at the open's save: the file, the text and " *" stay.
    const struct {
      const char* Name;
      std::function<bool()> Save;  // whether the window is as it was
      std::size_t Question;        // the call that names the characters, after the save question if any
    } saves[] = {
        {"save", [&] { return !tv::RunCommand([&] { form->ActionFileSaveExecute(); }); }, 0},
        {"close", [&] { return !form->close() && form->isVisible(); }, 1},
        {"open", [&] { return !tv::RunCommand([&] { form->ActionOpenFileExecute(); }); }, 1},
    };
    for (const auto& save : saves) {
      SCOPED_TRACE(save.Name);
      tv::DialogScript script;
      if (save.Question == 1) script.Answer(tv::mrYes);
      script.Answer(tv::mrNo);
      EXPECT_TRUE(save.Save());
      EXPECT_TRUE(asked(script, save.Question));
      EXPECT_EQ(script.Calls.size(), save.Question + 1);
      EXPECT_EQ(ReadAll(path), bytes);
      EXPECT_EQ(Title(), Q8(u8"TARVO☆VOSK　- ") + name + " *");
    }
    // Agreed: written in the file's own encoding with the "?", and the next save asks nothing.
    {
      tv::DialogScript script;
      script.Answer(tv::mrYes);
      form->ActionFileSaveExecute();
      EXPECT_TRUE(asked(script, 0));
    }
    EXPECT_EQ(ReadAll(path), mark + tv::SjisToUtf8(tv::Sjis(u8"// 森?外 ?野家 ? ? ～\r\nxbegin end.\r\n")));
    Type("y");
    tv::DialogScript script;
    form->ActionFileSaveExecute();
    EXPECT_TRUE(script.Calls.empty());
  }
  // A paste is asked about first, look-alikes named too; No leaves the text as it was.
  form->TTextEditor->SetRowCol(0, 0);
  QApplication::clipboard()->setText(QString::fromUtf8("鷗𠮷😀〜"));
  const QString pasteNamed = QString::fromUtf8("\n\n鷗 𠮷 😀 〜\n\n");
  for (const int answer : {tv::mrNo, tv::mrYes}) {
    const AnsiString before = form->TTextEditor->Lines().GetTextStr();
    tv::DialogScript script;
    script.Answer(answer);
    form->ActionPasteExecute();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_TRUE(script.Calls[0].Text.contains(pasteNamed)) << script.Calls[0].Text.toStdString();
    EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), answer == tv::mrYes ? tv::Sjis(u8"???～") + before : before);
  }
}

TEST_F(EditorFixture, HelpItemsOpenTheProgramsAndTheMacroLanguagesPages) {
  std::vector<AnsiString> pages;
  tv::SetHelpBrowserForTests([&](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  Open();
  form->Help1->trigger();
  form->MacroHelp1->trigger();
  tv::SetHelpBrowserForTests({});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].ends_with("/tarvo/index.html")) << pages[0];
  EXPECT_TRUE(pages[1].ends_with("/macro/index.html")) << pages[1];
  EXPECT_EQ(form->MacroHelp1->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(EditorFixture, SettingsDefaultsBadFieldsAndAnUnchangedDialogRoundTrip) {
  // No section: the dialog's colours (white on black, the selection black on white), the stored font name,
  // size 10, tab width 2.
  Open();
  TTextEditorEx& e = *form->TTextEditor;
  EXPECT_EQ(e.View().Colors().Ank().Color(), 0xFFFFFF);
  EXPECT_EQ(e.View().Colors().Ank().BkColor(), 0);
  EXPECT_EQ(e.Color, 0);
  EXPECT_EQ(e.View().Colors().Select().BkColor(), 0xFFFFFF);
  EXPECT_EQ(e.View().Colors().Str().BkColor(), 0x808080);
  EXPECT_EQ(e.FontName(), tv::Sjis(u8"ＭＳ ゴシック"));
  EXPECT_EQ(e.FontSize(), 10);
  EXPECT_EQ(e.Caret().TabSpaceCount(), 2);

  // A field that does not convert takes its default; the keys after it still apply.
  WriteIni("[MacroEditor]\r\nAnk=clBogus,x,0,-1,clYellow\r\nComment=clRed,-1,0,0,clBlue\r\nTAB=1\r\nSize=14\r\n"
           "RulerColor=clNavy,0,0,0,clSilver\r\nNumColor=clMaroon,0,0,0,clLime\r\n");
  form->ApplyEditorSettings();
  EXPECT_EQ(e.View().Colors().Ank().Color(), 0xFFFFFF);  // the dialog's default, clWhite
  EXPECT_EQ(e.View().Colors().Ank().BkColor(), 0x00FFFF);  // clYellow
  EXPECT_TRUE(e.View().Colors().Ank().Style() & fsUnderline);
  EXPECT_FALSE(e.View().Colors().Ank().Style() & fsBold);
  EXPECT_EQ(e.View().Colors().Comment().Color(), 0x0000FF);
  EXPECT_EQ(e.Caret().TabSpaceCount(), 4);
  EXPECT_EQ(e.FontSize(), 14);

  // The dialog confirmed unchanged writes back every field it loaded (a bad one as the dialog's default);
  // items 10 and 12 keep their backgrounds.
  const AnsiString before = ReadAll(Ini());
  {
    TMacroEditSetForm set(form.get(), Ini());
    set.BTN_CANCELClick();
  }
  EXPECT_EQ(ReadAll(Ini()), before);
  tv::DialogScript script;
  script.Answer([](QDialog& d) {
    dynamic_cast<TMacroEditSetForm&>(d).BTN_OKClick();
    return d.result();
  });
  form->C2Click();
  const tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("MacroEditor", "Ank", ""), "clWhite,0,0,-1,clYellow");
  EXPECT_EQ(ini.ReadString("MacroEditor", "Comment", ""), "clRed,-1,0,0,clBlue");
  EXPECT_EQ(ini.ReadString("MacroEditor", "RulerColor", ""), "clNavy,0,0,0,clSilver");
  EXPECT_EQ(ini.ReadString("MacroEditor", "NumColor", ""), "clMaroon,0,0,0,clLime");
  EXPECT_EQ(ini.ReadString("MacroEditor", "RulerMark", ""), "clBlack,0,0,0,clBlack");
  EXPECT_EQ(ini.ReadString("MacroEditor", "Str", ""), "clWhite,0,0,0,clGray");
  EXPECT_EQ(ini.ReadString("MacroEditor", "TAB", ""), "1");
  EXPECT_EQ(ini.ReadString("MacroEditor", "Size", ""), "14");
  EXPECT_EQ(ini.ReadSection("MacroEditor").size(), 37u);
  // The window now shows the dialog's colours.
  EXPECT_EQ(e.View().Colors().Str().BkColor(), 0x808080);
  EXPECT_EQ(e.Leftbar().BkColor(), 0x00FF00);
  EXPECT_EQ(Title(), TitleOf(u8"新規マクロ"));
}

TEST_F(EditorFixture, FreshFolderShowsTheSelectionAndTheMacroColours) {
  Open();
  TTextEditorEx& e = *form->TTextEditor;
  EXPECT_TRUE(tvtest::SelectionShows(e));
  e.Lines().SetTextStr("begin\r\n'text'\r\n// note\r\n");
  EXPECT_TRUE(tvtest::RowHasColour(e, 0, QColor(255, 0, 0))) << "key word";
  EXPECT_TRUE(tvtest::RowHasColour(e, 1, QColor(128, 128, 128))) << "string";
  EXPECT_TRUE(tvtest::RowHasColour(e, 2, QColor(255, 0, 0))) << "comment";
  // Text stored black on white without a selection entry: the palette's highlight colours, which the
  // dialog then shows as its default too.
  WriteIni("[MacroEditor]\r\nAnk=clBlack,0,0,0,clWhite\r\n");
  form->ApplyEditorSettings();
  EXPECT_EQ(e.View().Colors().Select().BkColor(), static_cast<TColor>(0x8000000Du));
  EXPECT_TRUE(tvtest::SelectionShows(e));
  const TMacroEditSetForm set(form.get(), Ini());
  EXPECT_EQ(set.Colors[3].BkColor, static_cast<TColor>(0x8000000Du));
  EXPECT_EQ(set.Colors[3].Color, static_cast<TColor>(0x8000000Eu));
}

}  // namespace
