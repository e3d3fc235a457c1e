// The viewer settings dialog over a temporary settings file, and its command on the main window.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "app/ui/EditSettingsLoader.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ViewSetUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FilePathEdit.h"

namespace {

// Follows the viewer settings from the dialog's controls through a temporary settings file into
// what an editor widget shows. The fixture loads the settings once while it is built and hands the
// same loading step to the dialogs it opens, so the effect of OK can be read from the file and
// from the view. Refused and cancelled dialogs are judged by comparing the file's bytes before and
// after. The last test works without the fixture and reaches the dialog through the main window's
// action. Colour values keep red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

// Each test starts from a new temporary directory, so absent keys take their defaults until the
// test stores something.
class ViewSetDialog : public ::testing::Test {
protected:
  // Brackets, highlighter and one vertical line are set up before Apply, because the loader works
  // on the view and highlighter it is handed. The first text row is a quotation of level 1, the
  // second holds a pair of tags.
  ViewSetDialog() {
    SetupMailBrackets(*mail_);
    body_.SetHighlighter(mail_.get());
    body_.VerticalLines().Add();
    body_.resize(400, 120);
    // A blinking caret would let two renderings of the same text differ by the moment they were
    // taken.
    body_.SetCaretBlink(false);
    body_.Lines().SetTextStr(tv::Sjis(u8"> quoted row\r\nplain <B>bold</B>\r\n"));
    Apply();
  }
  // The view was given a plain pointer to mail_, so it lets go of it here, while both members
  // still exist.
  ~ViewSetDialog() override { body_.SetHighlighter(nullptr); }
  [[nodiscard]] AnsiString Ini() const { return tv::FromQ(dir_.path()) + "/tarvo.ini"; }
  [[nodiscard]] AnsiString Bytes() const { return tv::ReadFileBytes(Ini()).value_or("<none>"); }
  void Put(const char* section, const char* key, const AnsiString& value) {
    tv::IniFile ini(Ini());
    ini.WriteString(section, key, value);
    ini.Save();
  }
  // Reads the file anew at each call; the default "-" tells a key that was not written from one
  // written empty.
  [[nodiscard]] AnsiString Get(const char* section, const char* key) const {
    return tv::IniFile(Ini()).ReadString(section, key, "-");
  }
  void Apply() { TEditSettingsLoader(app_).LoadEditorSettings("ViewSetting", body_, *mail_); }
  std::unique_ptr<TViewSetForm> Open() {
    return std::make_unique<TViewSetForm>(nullptr, app_, [this] { Apply(); });
  }
  // Looks for an exact match, pixel by pixel, so it suits filled backgrounds better than the
  // smoothed edges of letters.
  [[nodiscard]] static bool HasColour(const QImage& image, QColor c) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == c) return true;
    return false;
  }

  // app_ is initialised from the path of dir_, so dir_ has to stay declared before it.
  QTemporaryDir dir_;
  TAppData app_{tv::FromQ(dir_.path())};
  std::unique_ptr<TMailHighlighter> mail_ = THighlighter::Create<TMailHighlighter>();
  TTextEditorEx body_;
};

TEST_F(ViewSetDialog, OkOnAFreshFileWritesTheDefaultsTheViewAlreadyShows) {
  // Taken before any dialog exists: this is the view as the loader left it with no settings file.
  const QImage before = body_.RenderImage();
  const QColor quoteBack(128, 128, 128);  // level 1: white on gray
  EXPECT_TRUE(HasColour(before, quoteBack)) << "the loader's default for an absent entry is the dialog's";
  auto form = Open();
  EXPECT_EQ(form->PC->currentIndex(), 0);
  EXPECT_EQ(form->LB->currentRow(), -1);
  form->OkBtn->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  AnsiString golden =
      tv::ReadFileBytes(AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/app/view-settings-defaults.ini").value();
  AnsiString crlf;
  // The fixture file has bare LF line ends and UTF-8 text, while the settings file has CR LF and
  // CP932. Both are converted first, since the comparison is byte for byte and so covers the order
  // of the keys too.
  for (char c : golden) crlf += c == '\n' ? AnsiString("\r\n") : AnsiString(1, c);
  EXPECT_EQ(Bytes(), tv::Utf8ToSjis(crlf));
  EXPECT_TRUE(HasColour(body_.RenderImage(), quoteBack));
  EXPECT_EQ(mail_->Brackets().Items(5).ItemColor.Style(), fsBold);
  EXPECT_EQ(body_.FontName(), tv::Sjis(u8"ＭＳ ゴシック"));
}

TEST_F(ViewSetDialog, ColourPageEnablesByClass) {
  auto form = Open();
  for (int i = 0; i < kColorEntryCount; ++i) {
    SCOPED_TRACE(i);
    form->LB->setCurrentRow(i);
    const bool styles = i <= 20;
    // Rows 0 to 20 offer styles and background, 21 to 24 and 26 the background without styles, and
    // row 25 and those from 27 on neither.
    const bool back = i <= 24 || i == 26;
    EXPECT_EQ(form->CB_Bold->isEnabled(), styles);
    EXPECT_EQ(form->CB_Under->isEnabled(), styles);
    EXPECT_EQ(form->CCB_Back->isEnabled(), back);
    EXPECT_EQ(form->BTN_Back->isEnabled(), back);
  }
}

TEST_F(ViewSetDialog, PickersAndUnifyButtons) {
  auto form = Open();
  const auto initial = form->Colors;
  form->CCB_Font->SetValue(kBlue);  // nothing selected: nothing changes
  form->CB_Bold->click();
  EXPECT_EQ(form->Colors, initial);

  // A selected row is what the pickers act on. Row 3 also has the background enabled, which
  // BTN_Back needs: click() on a disabled button does nothing.
  form->LB->setCurrentRow(3);
  form->CB_Bold->click();
  EXPECT_TRUE(form->Colors[3].Bold);
  form->CCB_Font->SetValue(kRed);
  form->Button5->click();
  form->CCB_Back->SetValue(kBlue);
  form->BTN_Back->click();
  // Both buttons spread the colour of the selected row over entries 0 to 33. That includes rows
  // such as 25 and 27, whose own background controls are disabled. Entry 34 keeps its colours.
  for (std::size_t i = 0; i < 34; ++i) {
    EXPECT_EQ(form->Colors[i].Color, kRed) << i;
    EXPECT_EQ(form->Colors[i].BkColor, kBlue) << i;
  }
  EXPECT_EQ(form->Colors[34], initial[34]);
  form->OkBtn->click();
  // The stored text begins with the font colour and ends with the background; the flags between
  // them are 0 or -1. Row 3 is stored as URL, with the bold flag set by the click above.
  EXPECT_EQ(Get("ViewSetting", "URL"), "clRed,-1,0,-1,clBlue");
  EXPECT_EQ(Get("ViewSetting", "WrapColor"), "clRed,0,0,0,clBlue");
  EXPECT_EQ(Get("ViewSetting", "WrapLineColor"), "clGray,0,0,0,clBlack");
}

TEST_F(ViewSetDialog, EachWrapBoxWritesItsOwnKey) {
  auto form = Open();
  form->CB_Punctuation->setChecked(true);
  form->OkBtn->click();
  EXPECT_EQ(Get("ViewSetting", "PunctuationWrap"), "1");
  // A box wired to the wrong key would show up here, as this one was left unchecked.
  EXPECT_EQ(Get("ViewSetting", "RetWrap"), "0");
  EXPECT_TRUE(body_.WrapOption().FollowPunctuation());
}

// The wrap character boxes are kept in the settings file (CP932) as in the compose editor's dialog: what it cannot
// keep as typed is named at OK, and No writes nothing.
TEST_F(ViewSetDialog, WrapCharacterBoxesNameWhatTheFileCannotKeep) {
  auto form = Open();
  // CP932 has no 鷗, and it keeps 〜 only as the full-width form ～.
  form->ED_LeadStr->setText(QString::fromUtf8("鷗〜"));
  const AnsiString before = Bytes();
  tv::DialogScript script;
  // The answers are used in order: the first OK meets No and must leave the file alone, the second
  // meets Yes and writes.
  script.Answer(tv::mrNo).Answer(tv::mrYes);
  form->OkBtn->click();
  EXPECT_EQ(Bytes(), before);
  form->OkBtn->click();
  ASSERT_EQ(script.Calls.size(), 2u);
  EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8("\n鷗 〜\n"))) << script.Calls[0].Text.toStdString();
  // After Yes, the first character is replaced by "?" and the second by its CP932 counterpart.
  EXPECT_EQ(Get("ViewSetting", "LeadStr"), tv::Sjis(u8"?～"));
}

TEST_F(ViewSetDialog, CancelAndABlankDigitLeaveTheFileAlone) {
  // Gives the file some content, so that the comparisons below guard an existing file.
  Put("ViewSetting", "Kaigyo", "0");
  const AnsiString before = Bytes();
  {
    auto form = Open();
    form->CB_RET->setChecked(true);
    form->CancelBtn->click();
    EXPECT_EQ(Bytes(), before);
  }
  auto form = Open();
  // Without show(), isVisible() would be false whether or not OK had closed the dialog.
  form->show();
  form->CB_RET->setChecked(true);
  form->ME_LeftBarColumn->clear();
  form->OkBtn->click();
  EXPECT_EQ(Bytes(), before);
  EXPECT_TRUE(form->isVisible());
  // A refused OK brings up the page with the blank field and puts the focus there, so the user
  // sees what is lacking.
  EXPECT_EQ(form->PC->currentWidget(), form->TS_5);
  EXPECT_EQ(form->focusWidget(), form->ME_LeftBarColumn);
  EXPECT_FALSE(body_.Marks().RetMark.Visible());
  // The same dialog goes on after the refusal, and the box checked earlier is still applied once
  // the digit is filled in.
  form->ME_LeftBarColumn->setText(QStringLiteral("3"));
  form->OkBtn->click();
  EXPECT_EQ(Get("ViewSetting", "LeftBarColumn"), "3");
  EXPECT_TRUE(body_.Marks().RetMark.Visible());
}

TEST_F(ViewSetDialog, BrokenStoredEntryOpensWithItsDefault) {
  // Three of the five fields are not enough, so entry 2 opens as the full default. Entry 4 has all
  // five and is taken as stored.
  Put("ViewSetting", "Mail", "clBlue,0,0");
  Put("ViewSetting", "Comment", "clRed,0,-1,0,clBlue");
  auto form = Open();
  EXPECT_EQ(ColorEntryToText(form->Colors[2]), "clBlue,0,0,-1,clWhite");
  EXPECT_EQ(ColorEntryToText(form->Colors[4]), "clRed,0,-1,0,clBlue");
}

TEST_F(ViewSetDialog, OpenModeEnablesTheProgramFields) {
  auto form = Open();
  EXPECT_TRUE(form->RadioButton1->isChecked());
  EXPECT_FALSE(form->Edit2->isEnabled());
  EXPECT_FALSE(form->FilePathEdit1->isEnabled());
  form->RadioButton2->click();
  EXPECT_TRUE(form->Edit2->isEnabled());
  EXPECT_TRUE(form->FilePathEdit1->isEnabled());
  form->FilePathEdit1->SetText("/usr/bin/viewer");
  form->OkBtn->click();
  EXPECT_EQ(Get("AttachView", "OpenCommand"), "1");
  EXPECT_EQ(Get("AttachView", "ExecApplication"), "/usr/bin/viewer");
  // A second dialog takes its state from the file, which shows that the choice was stored and also
  // enables the fields on opening.
  auto again = Open();
  EXPECT_TRUE(again->RadioButton2->isChecked());
  EXPECT_TRUE(again->Edit2->isEnabled());
  again->RadioButton1->click();
  EXPECT_FALSE(again->Edit2->isEnabled());
}

TEST(MainViewSettings, ViewersTakeViewSettingAtStartAndFromTheDialog) {
  QTemporaryDir dir;
  const AnsiString root = tv::FromQ(dir.path());
  TTarvoVoskMainForm form(root);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A fresh data root: no guide line over the empty body, black on white, eight bracket pairs.
  EXPECT_FALSE(form.BodyView->VerticalLines().Items(0).Visible());
  EXPECT_EQ(form.BodyView->Color, 0xFFFFFF);
  EXPECT_EQ(form.MailF->Brackets().Count(), 8);
  tv::DialogScript script;
  // The script has to be ready before the action is triggered, since it answers the dialog while
  // trigger() is still running. The cast to a reference throws if some other dialog turns up.
  script.Answer([](QDialog& d) {
    auto& f = dynamic_cast<TViewSetForm&>(d);
    f.CB_WrapLine->setChecked(true);
    f.OkBtn->click();
    return static_cast<int>(QDialog::Accepted);
  });
  form.ActionMesViewConfigShow->trigger();
  // No answer left over means that the dialog really was opened.
  EXPECT_EQ(script.Pending(), 0U);
  EXPECT_TRUE(form.BodyView->VerticalLines().Items(0).Visible());
  EXPECT_TRUE(form.HeadView->VerticalLines().Items(0).Visible());
  EXPECT_EQ(tv::IniFile(root + "/tarvo.ini").ReadString("ViewSetting", "WrapLine", "-"), "1");
}

}  // namespace
