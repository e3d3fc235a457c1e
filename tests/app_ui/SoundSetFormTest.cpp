// The sound settings dialog over a real program settings file: the lists' order and sections, the entry
// checks, Cancel, the test buttons, and the command that opens it.
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SoundSetUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/SoundPlayer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

// Runs the sound dialog over a settings file in a temporary directory and checks what OK stores,
// what Cancel leaves alone and which sounds the test buttons ask for. Run shows a new dialog
// modally, lets the test's function fill it in and click OK or Cancel, and returns when it has
// closed. What was stored is then read from the file or by a second Run. Nothing is really played:
// the recorder handed to the dialog keeps the paths.
struct PathRecorder : tv::SoundPlayerBase {
  void Play(const AnsiString& path) override { Paths.push_back(path); }
  std::vector<AnsiString> Paths;
};

class SoundSetFormTest : public ::testing::Test {
protected:
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString Ini() const { return app_.IniFileName(); }
  // Opens the dialog modally; fill acts on it and answers for the user.
  void Run(const std::function<void(TSoundSetForm&)>& fill) {
    // A new dialog for each run, so a later run can show only what an earlier one stored, not what
    // its widgets held.
    TSoundSetForm form(app_, &player_);
    tv::DialogScript script;
    script.Answer([&](QDialog& d) {
      // The cast is unchecked: it relies on the sound dialog being the first one this script sees.
      fill(static_cast<TSoundSetForm&>(d));
      // The OK or Cancel click made inside fill has already set the result, and it is passed on as
      // the script's answer.
      return d.result();
    });
    (void)tv::ShowModal(form);
  }
  // Fills the three entry boxes of the send page (smtp true) or the receive page, but adds nothing
  // to the list; the caller clicks the add button.
  static void Entry(TSoundSetForm& f, bool smtp, const char* field, const char* text, const char* sound) {
    (smtp ? f.LabeledEdit4 : f.LabeledEdit1)->setText(field);
    (smtp ? f.LabeledEdit5 : f.LabeledEdit2)->setText(text);
    (smtp ? f.SMTP_SELECT : f.POP_SELECT)->setText(sound);
  }
  // Joins the three columns so that a row compares as one string, such as "Subject|3|p.wav".
  static std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* r = list->topLevelItem(i);
      rows.push_back((r->text(0) + "|" + r->text(1) + "|" + r->text(2)).toStdString());
    }
    return rows;
  }

  QTemporaryDir dir_;
  // Built from dir_, so it has to stay declared after it.
  TAppData app_{tv::FromQ(dir_.path())};
  PathRecorder player_;
};

TEST_F(SoundSetFormTest, ListsKeepNewestFirstInTheirOwnSectionsAcrossOk) {
  Run([](TSoundSetForm& f) {
    EXPECT_EQ(f.windowTitle(), Q8(u8"サウンド設定"));
    EXPECT_EQ(f.SpinEdit1->value(), 10);  // no key yet
    EXPECT_EQ(f.SMTP_START->Filter, tv::Sjis(u8"ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)|*.wav"));
    // Added in the order 1, 2, 3. A new entry goes on top, so the file gets 3 as String1 and 1 as
    // String3.
    for (const char* n : {"1", "2", "3"}) {
      Entry(f, false, "Subject", n, "p.wav");
      f.Button3->click();
    }
    f.SMTP_START->SetText("/s/start.wav");
    f.POP_ABORB->SetText("/s/many.wav");
    f.SpinEdit1->setValue(7);
    f.OKBtn->click();
  });
  const tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Sound", "SmtpStart", "-"), "/s/start.wav");
  EXPECT_EQ(ini.ReadString("Sound", "Pop3nAbove", "-"), "/s/many.wav");
  EXPECT_EQ(ini.ReadString("Sound", "Above", "-"), "7");
  EXPECT_EQ(ini.ReadString("Pop3HeaderSound", "SountCount", "-"), "3");
  EXPECT_EQ(ini.ReadString("Pop3HeaderSound", "String1", "-"), "3");
  EXPECT_EQ(ini.ReadString("Pop3HeaderSound", "String3", "-"), "1");
  // An empty list is its count alone.
  const std::size_t section = ini.Text().find("[SmtpHeaderSound]\r\nSountCount=0\r\n");
  EXPECT_NE(section, AnsiString::npos);
  // The first and the last occurrence are the same, so the section is written once.
  EXPECT_EQ(section, ini.Text().rfind("[SmtpHeaderSound]"));
  EXPECT_EQ(ini.ReadString("SmtpHeaderSound", "Header1", "-"), "-");

  Run([](TSoundSetForm& f) {
    EXPECT_EQ(Rows(f.ListView), (std::vector<std::string>{"Subject|3|p.wav", "Subject|2|p.wav", "Subject|1|p.wav"}));
    EXPECT_TRUE(Rows(f.ListView1).empty());
    EXPECT_EQ(f.SpinEdit1->value(), 7);
    // Reference, replace and delete on the send page leave the receive list alone.
    Entry(f, true, "To", "boss", "b.wav");
    f.Button7->click();
    Entry(f, true, "Cc", "x", "c.wav");
    f.Button7->click();
    // "Cc" was added last and sits at row 0, so row 1 is "To".
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    // Copies the selected row into the entry boxes, which the next check sees as "To" in the field
    // box.
    f.Button9->click();
    EXPECT_EQ(f.LabeledEdit4->text(), "To");
    f.LabeledEdit5->setText("chief");
    // Puts the boxes back into the selected row, turning "To|boss" into "To|chief" without adding
    // a row.
    f.Button8->click();
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(0));
    // Deletes row 0, the "Cc" entry, which leaves "To|chief" as the single row to be stored.
    f.Button6->click();
    f.OKBtn->click();
  });
  const tv::IniFile again(Ini());
  EXPECT_EQ(again.ReadString("SmtpHeaderSound", "SountCount", "-"), "1");
  EXPECT_EQ(again.ReadString("SmtpHeaderSound", "String1", "-"), "chief");
  EXPECT_EQ(again.ReadString("Pop3HeaderSound", "SountCount", "-"), "3");
}

// The checks run in the order field, text, sound and stop at the first failure: with all three
// empty, the field's message is the one that appears.
TEST_F(SoundSetFormTest, EntryChecksInOrderWithFocus) {
  struct Case {
    const char *field, *text, *sound;
    const char8_t* message;
    int focused;  // 0 field, 1 text, 2 sound
  } const cases[] = {
      {"", "", "", u8"検索フィールド名が不正です", 0},
      {"Subject", "", "", u8"検索文字列が不正です", 1},
      {"Subject", "x", "", u8"サウンド指定が不正です", 2},
  };
  for (const bool smtp : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(smtp ? "send " : "receive ") + reinterpret_cast<const char*>(c.message));
      Run([&](TSoundSetForm& f) {
        f.PC->setCurrentIndex(smtp ? 0 : 1);
        Entry(f, smtp, c.field, c.text, c.sound);
        // A second script, set up while the dialog is open, collects the message boxes of this
        // click alone, so its count must be 1.
        tv::DialogScript boxes;
        (smtp ? f.Button7 : f.Button3)->click();
        // ASSERT returns from this lambda and not from the test, so a failure also skips the
        // Cancel click at the end.
        ASSERT_EQ(boxes.Calls.size(), 1u);
        EXPECT_EQ(boxes.Calls[0].Caption, "err");
        EXPECT_EQ(boxes.Calls[0].Type, tv::TMsgDlgType::mtWarning);
        EXPECT_EQ(boxes.Calls[0].Text, Q8(c.message));
        QWidget* fields[3] = {smtp ? f.LabeledEdit4 : f.LabeledEdit1, smtp ? f.LabeledEdit5 : f.LabeledEdit2,
                              smtp ? static_cast<QWidget*>(f.SMTP_SELECT) : f.POP_SELECT};
        EXPECT_EQ(f.focusWidget(), fields[c.focused]);
        // A refused entry must not reach the list.
        EXPECT_EQ((smtp ? f.ListView1 : f.ListView)->topLevelItemCount(), 0);
        // The help number follows the current page: 76 for send, 67 for receive.
        EXPECT_EQ(f.HelpContext(), smtp ? 76 : 67);
        f.CancelBtn->click();
      });
    }
  }
}

TEST_F(SoundSetFormTest, CancelWritesNothingAndTestButtonsPlayExistingFiles) {
  const AnsiString wav = Root() + "/ding.wav";
  // The content does not matter, as the recorder never opens the file; it only has to exist.
  ASSERT_TRUE(tv::WriteFileBytes(wav, "RIFF"));
  // Stored before the dialog opens, so that the dialog loads both paths into its fields.
  app_.WriteIniString("Sound", "Pop3Zero", wav);
  app_.WriteIniString("Sound", "SmtpEnd", Root() + "/gone.wav");
  // Taken after the two writes above, so it differs later only if the dialog itself wrote
  // something.
  const AnsiString before = *tv::ReadFileBytes(Ini());
  Run([&](TSoundSetForm& f) {
    f.BB_ZERO->click();
    f.BB_SMTP_END->click();  // a missing file plays nothing
    Entry(f, true, "To", "x", "y.wav");
    // Adds a row and changes the number, so that Cancel has real edits to throw away.
    f.Button7->click();
    f.SpinEdit1->setValue(3);
    f.CancelBtn->click();
  });
  EXPECT_EQ(player_.Paths, std::vector<AnsiString>{wav});
  EXPECT_EQ(*tv::ReadFileBytes(Ini()), before);
}

TEST_F(SoundSetFormTest, TheWindowCommandOpensIt) {
  TTarvoVoskMainForm form(Root());
  tv::DialogScript script;
  // Set only inside the answer, so it stays false if the command opens no dialog at all.
  bool opened = false;
  script.Answer([&](QDialog& d) {
    opened = dynamic_cast<TSoundSetForm*>(&d) != nullptr;
    return int(tv::mrCancel);
  });
  form.ActionSoundConfigShow->trigger();
  EXPECT_TRUE(opened);
}

}  // namespace
