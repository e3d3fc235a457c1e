/*
 * Runs a small form through three modal windows, each closed by the next answer in one script: the
 * form, the path field's open dialog and the preview dialog. The windows nest, since the first
 * answer clicks the buttons that bring up the other two, so the clicks must keep the order of the
 * Answer calls. Handlers and answers write to locals of the test, and the checks after ShowModal
 * read them.
 */
#include <filesystem>
#include <fstream>

#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/TempDir.h"
#include "widgets/CuteButton.h"
#include "widgets/FilePathEdit.h"
#include "widgets/TextOpenDialog.h"

namespace {

class MenuButton : public TCuteButton {
public:
  QString Shown;

protected:
  // Stands in for a menu on screen, which would wait for a user. On an empty menu value(0) is a
  // null pointer, so the action must be added before the button is clicked.
  void PopupMenu(QMenu& menu, const QPoint&) override {
    Shown = menu.actions().value(0)->text();
    menu.actions().value(0)->trigger();
  }
};

// A form as a settings dialog builds it: a macro path, a flat button that opens the preview dialog, and one
// with a menu.
TEST(PathDialogsForm, WorksEndToEndWithScriptedDialogs) {
  tvtest::TempDir dir;
  std::ofstream(dir / "start.p2s") << "Main; begin end;";
  const AnsiString macro = tv::FromSystemPath(dir / "start.p2s");

  QDialog form;
  auto* layout = new QVBoxLayout(&form);
  auto* path = new TFilePathEdit;
  path->SetReferType(rtShowOpen);
  path->Filter = tv::Sjis(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s)|*.p2s");
  path->DefaultExt = "p2s";
  auto* open = new TCuteButton;
  open->SetCaption(tv::Sjis(u8"開く(&O)"));
  auto* menuButton = new MenuButton;
  QMenu menu;
  AnsiString picked;
  menu.addAction(tv::Q8(u8"既定"), [&] { picked = "default"; });
  menuButton->SetDropDownMenu(&menu);
  for (QWidget* w : std::initializer_list<QWidget*>{path, open, menuButton}) layout->addWidget(w);

  TTextOpenDialog dialog(&form);
  dialog.Filter = path->Filter;
  dialog.SetPreview(true);
  QString previewed;
  open->OnClick = [&](QObject*) {
    dialog.InitialDir = path->InitDir;
    if (dialog.Execute()) path->SetText(dialog.FileName);
  };

  tv::DialogScript script;
  script.Answer([&](QDialog&) {
        form.show();
        // The path field's open dialog: choose the macro.
        path->ReferButton()->click();
        EXPECT_EQ(path->Text(), macro);
        // The flat button runs the preview dialog, which shows the file and returns it.
        path->SetText("");
        // The field was emptied just before, so an equal path now can only have come through
        // OnClick from the preview dialog.
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_EQ(path->Text(), macro);
        QTest::mouseClick(menuButton, Qt::LeftButton);
        return tv::mrOk;
      })
      .Answer([&](QDialog& d) {
        auto& files = dynamic_cast<QFileDialog&>(d);
        EXPECT_EQ(files.nameFilters(), QStringList{tv::Q8(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s) (*.p2s)")});
        files.setDirectory(QString::fromStdString(dir.Path()));
        files.selectFile(QStringLiteral("start.p2s"));
        return tv::mrOk;
      })
      .Answer([&](QDialog&) {
        // Sends the signal by hand to fill the preview, and the next line copies the text while
        // the box exists: after Execute, PreviewBox() is null.
        emit dialog.FileDialog()->currentChanged(QString::fromStdString(dir / "start.p2s"));
        previewed = dialog.PreviewBox()->toPlainText();
        dialog.FileDialog()->setDirectory(QString::fromStdString(dir.Path()));
        dialog.FileDialog()->selectFile(QStringLiteral("start.p2s"));
        return tv::mrOk;
      });
  EXPECT_EQ(tv::ShowModal(form), tv::mrOk);
  EXPECT_EQ(previewed, "Main; begin end;");
  EXPECT_EQ(menuButton->Shown, tv::Q8(u8"既定"));
  EXPECT_EQ(picked, "default");
  // Nothing left over means both nested dialogs really opened.
  EXPECT_EQ(script.Pending(), 0u);
}

}  // namespace
