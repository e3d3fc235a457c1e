/*
 * Checks the open dialog that follows its filter and the one that adds a text preview. Scripted
 * answers run while Execute is blocked, act as the user by selecting files or emitting Qt's
 * signals, and look at the widgets there, since the preview box is gone once Execute returns. What
 * must outlive the window, such as FileName, DefaultExt and the check box state, is checked after
 * Execute. The preview tests share a fixture that writes files and restores the static file
 * reader.
 */
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/TempDir.h"
#include "widgets/TextOpenDialog.h"

namespace {

TEST(ExtChangeOpenDialog, FilterExtTable) {
  struct Case {
    AnsiString Filter;
    int Index;
    // No value means that Index names no pair; an empty string means that the pair exists but its
    // pattern, such as *, has no extension.
    std::optional<AnsiString> Ext;
  };
  // Pairs count from 1, and the first pattern of a pair decides: index 1 gives .txt and not .log,
  // index 2 gives .*, while 0 and 3 fall outside.
  const AnsiString twoPairs = "Text|*.txt;*.log|All|*.*";
  const Case cases[] = {
      {twoPairs, 1, ".txt"},
      {twoPairs, 2, ".*"},
      {twoPairs, 3, std::nullopt},
      {twoPairs, 0, std::nullopt},
      {"Plain|*", 1, ""},
      {"Last|*.p2s", 1, ".p2s"},
      {tv::Sjis(u8"ポップ|*.pop|表|*.x"), 1, ".pop"},  // "ポ" and "表" end in "|" and "\" bytes
      {tv::Sjis(u8"ポップ|*.pop|表|*.x"), 2, ".x"},
      {tv::Sjis(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s)|*.p2s"), 1, ".p2s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tv::SjisToUtf8(c.Filter) + " #" + std::to_string(c.Index));
    EXPECT_EQ(TExtChangeOpenDialog::FilterExt(c.Filter, c.Index), c.Ext);
  }
}

QString TypedName(QFileDialog& files) {
  const QStringList selected = files.selectedFiles();
  return selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
}

TEST(ExtChangeOpenDialog, TypedNameAndDefaultExtFollowTheFilter) {
  tvtest::TempDir dir;
  TExtChangeOpenDialog dialog;
  dialog.Filter = "Text|*.txt;*.log|All|*.*|Plain|*";
  dialog.InitialDir = tv::FromSystemPath(dir.Path());
  struct Step {
    const char* Typed;  // nullptr: leave the name as it is
    int Filter;         // 0: a filter the list does not have
    const char* Name;
    const char* DefaultExt;
  };
  // Each step starts from the name the one before left: memo.txt becomes memo.* under *.*,
  // memo.txt again under the first filter, then memo under *. An emptied name turns into the
  // filter's own pattern, *.txt, and an unlisted filter changes nothing.
  const Step steps[] = {
      {"memo.txt", 2, "memo.*", "*"},
      {nullptr, 1, "memo.txt", "txt"},
      {nullptr, 3, "memo", ""},
      {"", 1, "*.txt", "txt"},
      {nullptr, 0, "*.txt", "txt"},
  };
  AnsiString atStart;
  tv::DialogScript script;
  script.Answer([&](QDialog& window) {
    atStart = dialog.DefaultExt;
    auto* files = window.findChild<QFileDialog*>();
    EXPECT_EQ(files, dialog.FileDialog());
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.Name));
      if (s.Typed && *s.Typed) files->selectFile(s.Typed);
      // fileNameEdit is Qt's own name for the line edit in the dialog it builds from widgets.
      if (s.Typed && !*s.Typed) files->findChild<QLineEdit*>("fileNameEdit")->clear();  // the user empties it
      emit files->filterSelected(s.Filter ? files->nameFilters().at(s.Filter - 1) : QStringLiteral("Other (*.o)"));
      EXPECT_EQ(TypedName(*files), s.Name);
      EXPECT_EQ(dialog.DefaultExt, s.DefaultExt);
    }
    return tv::mrCancel;
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(atStart, "txt") << "from the first filter at the start";
}

class PreviewTest : public ::testing::Test {
protected:
  AnsiString Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return tv::FromSystemPath(dir_ / name);
  }
  void TearDown() override { TTextOpenDialog::ReadFileHead = saved_; }
  tvtest::TempDir dir_;
  // ReadFileHead is static, so a stub left in it would reach later tests. The copy is taken before
  // each test body, and TearDown puts it back even when an assertion ends the test early.
  decltype(TTextOpenDialog::ReadFileHead) saved_ = TTextOpenDialog::ReadFileHead;
};

TEST_F(PreviewTest, ShowsTheFirstBytesOrNothing) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
  // Two bytes in Shift_JIS. After 1023 single bytes its first byte is number 1024 and its second
  // lies past the limit, so the preview must drop the half and show 1023 characters.
  const AnsiString so = tv::Sjis(u8"ソ");
  struct Case {
    const char* Name;
    AnsiString Path;
    AnsiString Shown;
  };
  const AnsiString bigPath = Write("big.txt", big);
  const Case cases[] = {
      {"5000 bytes: the first 1024", bigPath, big.substr(0, 1024)},
      {"empty file", Write("empty.txt", ""), ""},
      {"form resource: raw bytes", Write("Form1.dfm", "object Form1"), "object Form1"},
      {"wildcard", tv::FromSystemPath(dir_ / "*.txt"), ""},
      {"missing", tv::FromSystemPath(dir_ / "none.txt"), ""},
      {"folder", tv::FromSystemPath(dir_.Path()), ""},
      {"cut inside a double-byte character", Write("so.txt", std::string(1023, 'x') + so), std::string(1023, 'x')},
  };
  TTextOpenDialog dialog;
  dialog.SetPreview(true);
  tv::DialogScript script;
  script.Answer([&](QDialog&) {
    EXPECT_EQ(dialog.PreviewCheck()->text(), tv::Q8(u8"内容をプレビューする(&P)"));
    EXPECT_TRUE(dialog.PreviewCheck()->isChecked());
    EXPECT_TRUE(dialog.PreviewBox()->isReadOnly());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      emit dialog.FileDialog()->currentChanged(QString::fromStdString(tv::ToSystemPath(c.Path)));
      EXPECT_EQ(tv::FromQ(dialog.PreviewBox()->toPlainText()), c.Shown);
    }
    // A read error shows nothing and raises nothing.
    TTextOpenDialog::ReadFileHead = [](const AnsiString&, std::size_t) { return std::optional<AnsiString>(); };
    emit dialog.FileDialog()->currentChanged(QString::fromStdString(tv::ToSystemPath(bigPath)));
    EXPECT_TRUE(dialog.PreviewBox()->toPlainText().isEmpty());
    TTextOpenDialog::ReadFileHead = saved_;
    // Switching the preview off empties the box at the next selection.
    emit dialog.FileDialog()->currentChanged(QString::fromStdString(tv::ToSystemPath(bigPath)));
    dialog.SetPreview(false);
    EXPECT_FALSE(dialog.PreviewBox()->toPlainText().isEmpty());
    emit dialog.FileDialog()->currentChanged(QString::fromStdString(tv::ToSystemPath(bigPath)));
    EXPECT_TRUE(dialog.PreviewBox()->toPlainText().isEmpty());
    return tv::mrCancel;
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(script.Calls.size(), 1u) << "no error box";
  EXPECT_FALSE(dialog.Preview()) << "the check box state is kept";
  EXPECT_EQ(dialog.PreviewBox(), nullptr) << "freed on close";
}

TEST_F(PreviewTest, ChosenFileIsTheResult) {
  // Both characters end in the backslash byte in Shift_JIS, so a bytewise search for a separator
  // would cut this name short.
  const AnsiString path = Write(tv::SjisToUtf8(tv::Sjis(u8"表ソ.p2s")), "x");
  TTextOpenDialog dialog;
  dialog.Filter = tv::Sjis(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s)|*.p2s");
  dialog.InitialDir = tv::FromSystemPath(dir_.Path());
  dialog.ShowPlacesBar = false;
  tv::DialogScript script;
  script.Answer([&](QDialog& window) {
    EXPECT_EQ(dialog.FileDialog()->nameFilters(), QStringList{tv::Q8(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s) (*.p2s)")});
    auto* places = dialog.FileDialog()->findChild<QWidget*>("sidebar");
    // isVisibleTo tells whether the bar would show along with the window, so the answer doesn't
    // depend on the window being on screen yet.
    EXPECT_TRUE(places && !places->isVisibleTo(&window)) << "no places bar";
    dialog.FileDialog()->selectFile(tv::Q8(u8"表ソ.p2s"));
    return tv::mrOk;
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, path);
  EXPECT_EQ(dialog.DefaultExt, "p2s");
}

}  // namespace
