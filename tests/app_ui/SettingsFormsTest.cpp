// The list, tree and options dialogs on a main window over a temporary data root.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SettingsForms.h"
#include "app/ui/TreeIniUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/CuteButton.h"
#include "widgets/FontNameComboBox.h"

namespace {

// Opens the list, tree and options dialogs over a shown main window and checks both what they
// store in tarvo.ini and what the window does with it. Tests set up the file with Put, call Open
// when the window has to read it at start, and read results back with Get or from the window's
// widgets. The branch area and the list background are checked on grabbed pixels. All state lives
// in a temporary directory that lasts for one test, so a reopened window finds what the previous
// one stored.
class SettingsForms : public ::testing::Test {
protected:
  void SetUp() override { Open(); }
  void Open() {
    // The old window is destroyed before the new one is built, so two never share the settings
    // file and the new one starts from what is on disk.
    form_.reset();
    form_ = std::make_unique<TTarvoVoskMainForm>(Root());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  // A missing file reads as empty text, so it can be compared like any other content.
  [[nodiscard]] AnsiString Ini() const { return tv::ReadFileBytes(Root() + "/tarvo.ini").value_or(""); }
  // Saves to disk at once through its own IniFile. The open window's AppData sees the value on its
  // next read, but settings applied at start need a call to Open.
  void Put(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString(section, key, value);
    ini.Save();
  }
  // Reads the file anew on each call. The "-" stands for a missing key and so tells it apart from
  // one stored empty.
  [[nodiscard]] AnsiString Get(const AnsiString& section, const AnsiString& key) const {
    return tv::IniFile(Root() + "/tarvo.ini").ReadString(section, key, "-");
  }

  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
};

TEST_F(SettingsForms, TreeReadsTreatZeroAndEmptyAsAbsent) {
  const struct {
    const char* key;
    const char* stored;  // null: absent
    int expect;
  } ints[] = {{"ChangeDelay", "0", 250}, {"ChangeDelay", nullptr, 250}, {"ChangeDelay", "400", 400},
              {"Size", "0", 10},         {"Size", "12", 12}};
  for (const auto& r : ints) {
    SCOPED_TRACE(std::string(r.key) + "=" + (r.stored ? r.stored : "(absent)"));
    tv::IniFile ini(Root() + "/tarvo.ini");
    // The key is removed first so that no earlier row shows through: without this the absent row
    // would read the 0 left by the row before it and still pass with 250.
    ini.DeleteKey("TreeSetting", r.key);
    if (r.stored) ini.WriteString("TreeSetting", r.key, r.stored);
    ini.Save();
    // The fallback depends on the key, so a stored "0" has to come back as 10 for Size and as 250
    // for ChangeDelay.
    const int def = std::string(r.key) == "Size" ? 10 : 250;
    EXPECT_EQ(ReadIniIntegerDef(*form_->AppData, "TreeSetting", r.key, def), r.expect);
  }
  Put("TreeSetting", "Font", "");
  EXPECT_EQ(ReadIniStringDef(*form_->AppData, "TreeSetting", "Font", "X"), "X");
  Put("TreeSetting", "FontColor", "clNoSuchColour");
  // A colour name that cannot be resolved gives the caller's default, just as an absent key would.
  EXPECT_EQ(ReadIniColorDef(*form_->AppData, "TreeSetting", "FontColor", 0x123456), 0x123456);
}

TEST_F(SettingsForms, TreeWritesApplyOnlyOnTheExactKey) {
  // The interval and the font size start from known values, so that a later change, or the lack of
  // one, can be seen.
  form_->TreeChangeTimer->setInterval(250);
  QFont font = form_->TreeView->font();
  font.setPointSize(10);
  form_->TreeView->setFont(font);
  WriteTreeInteger(*form_, "TreeSetting", "size", 20);  // written, not applied
  EXPECT_EQ(form_->TreeView->font().pointSize(), 10);
  WriteTreeInteger(*form_, "TreeSetting", "Size", 14);
  EXPECT_EQ(form_->TreeView->font().pointSize(), 14);
  // Writing applies 0 to the timer as it is; it is the reading side that turns a stored 0 into the
  // default.
  WriteTreeInteger(*form_, "TreeSetting", "ChangeDelay", 0);
  EXPECT_EQ(form_->TreeChangeTimer->interval(), 0);
  // The file keeps one key per name whatever the case (names match without case): the last write wins.
  EXPECT_EQ(Get("TreeSetting", "Size"), "14");
  EXPECT_EQ(Get("TreeSetting", "ChangeDelay"), "0");
  WriteTreeBool(*form_, "TreeSetting", "ShowButton", false);
  EXPECT_FALSE(form_->TreeView->rootIsDecorated());
  // Colour numbers keep red in the low byte: 0x00FFFF is blue 00, green FF and red FF, which is
  // QColor(255, 255, 0), yellow.
  WriteTreeColor(*form_, "TreeSetting", "Color", 0x00FFFF);
  EXPECT_EQ(form_->TreeView->palette().color(QPalette::Base), QColor(255, 255, 0));
  // A delay stored as 0 shows as 250 the next time the dialog opens.
  TTreeSetForm dialog(*form_);
  EXPECT_EQ(dialog.SpinEdit1->value(), 250);
}

// Off, no level shows an expand button, the folders below the accounts included: at start and when the dialog
// writes the setting.
TEST_F(SettingsForms, ButtonsOffHideTheExpandButtonsOfEveryLevel) {
  // The subfolder gives the inbox row a child, without which it would have no expand button to
  // look for.
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/NewUser00/" + tv::Sjis(u8"受信フォルダ") + "/sub"));
  // With the lines off, the button is all that can add a second colour to the branch area.
  Put("TreeSetting", "ShowLine", "0");
  // Colours in the branch area left of the inbox row (collapsed, with a subfolder): one when nothing is drawn.
  auto inboxBranchColours = [this] {
    QTreeWidget* tree = form_->TreeView;
    // The account must be expanded, or the inbox row would have no visible rectangle to measure.
    tree->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem* inbox = tree->topLevelItem(0)->child(0);
    inbox->setExpanded(false);
    const QRect row = tree->visualItemRect(inbox);
    const QImage image = tree->viewport()->grab().toImage();
    QSet<QRgb> colours;
    // The strip is one indentation wide and ends at the row's left edge; the max keeps it inside
    // the image.
    for (int x = std::max(0, row.left() - tree->indentation()); x < row.left(); ++x)
      for (int y = row.top(); y <= row.bottom(); ++y) colours.insert(image.pixel(x, y));
    return colours.size();
  };
  // The window from SetUp was built before the folder and the key existed, so a new one has to
  // load them.
  Open();
  // More than one colour here shows that the probe can see a button, which gives the count of 1
  // below its meaning.
  EXPECT_GT(inboxBranchColours(), 1);
  WriteTreeBool(*form_, "TreeSetting", "ShowButton", false);
  EXPECT_EQ(inboxBranchColours(), 1);
  // The first check covered the live change; this one covers a window that finds the setting
  // already stored.
  Open();
  EXPECT_EQ(inboxBranchColours(), 1);
  WriteTreeBool(*form_, "TreeSetting", "ShowButton", true);
  EXPECT_GT(inboxBranchColours(), 1);
}

TEST_F(SettingsForms, TreeColoursRoundTripByEntry) {
  const struct {
    const char* name;
    std::int32_t color;
    const char* text;
  } rows[] = {
      {"named", 0x0000FF, "clRed"},
      {"system", static_cast<std::int32_t>(0x8000000F), "clBtnFace"},
      {"unnamed", 0x123456, "$00123456"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    {
      TTreeSetForm dialog(*form_);
      // With no entry selected the picker changes nothing.
      const auto before = dialog.Colors();
      dialog.ColorComboBox1->SetValue(0x00FF00);
      EXPECT_EQ(dialog.Colors(), before);
      // The picker edits the selected entry. Entry 0 is the one stored under FontColor, which the
      // check after OK reads.
      dialog.ListBox1->setCurrentRow(0);
      dialog.ColorComboBox1->SetValue(r.color);
      EXPECT_EQ(dialog.Colors()[0], r.color);
      dialog.BTN_OKClick();
    }
    EXPECT_EQ(Get("TreeSetting", "FontColor"), r.text);
    // A second dialog has to get the colour from what was stored, since the first one is already
    // destroyed.
    TTreeSetForm again(*form_);
    EXPECT_EQ(again.Colors()[0], r.color);
    again.ListBox1->setCurrentRow(0);
    // Selecting an entry also loads its colour into the picker, the reverse of the edit above.
    EXPECT_EQ(again.ColorComboBox1->Value(), r.color);
  }
  // The third colour becomes the main window's unread colour.
  TTreeSetForm dialog(*form_);
  dialog.ListBox1->setCurrentRow(2);
  dialog.ColorComboBox1->SetValue(0x00AA00);
  dialog.BTN_OKClick();
  EXPECT_EQ(form_->TreeUnreadColor, 0x00AA00);
}

TEST_F(SettingsForms, ListColourIsStoredAsANumberAndRepaintsTheList) {
  auto* dialog = new TListSetForm(*form_);  // owned by the main window
  tv::DialogScript script;
  // The colour picker is steered through its Qt property, so the script needs no knowledge of the
  // dialog's type.
  script.Answer([](QDialog& d) {
    d.setProperty("currentColor", QColor(0x12, 0x34, 0x56));
    return tv::mrOk;
  });
  dialog->CuteButton1Click();
  // Red goes to the low byte, so the parts 12, 34, 56 become 0x563412.
  EXPECT_EQ(dialog->CuteButton1->Color(), 0x563412);
  dialog->CheckBox1->setChecked(true);
  dialog->SpinEdit1->stepUp();
  dialog->BTN_OKClick();
  // The list stores the decimal digits, here "5649426", whereas the tree dialog stores names or
  // "$" hex.
  EXPECT_EQ(Get("ListSetting", "Color"), std::to_string(0x563412));
  EXPECT_EQ(Get("ListSetting", "ColorMode"), "1");
  EXPECT_EQ(Get("ListSetting", "OffSet"), "30");
  EXPECT_TRUE(form_->ColorMode);
  // Lets the pending repaint run before the picture is taken.
  QApplication::processEvents();
  const QImage shot = form_->ListView->viewport()->grab().toImage();
  // A pixel 3 in from the bottom right corner stands for the list's background.
  EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() - 3), QColor(0x12, 0x34, 0x56));
  // The start-up reader takes the number back.
  Open();
  EXPECT_EQ(form_->ListView->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
}

TEST_F(SettingsForms, OptionPercentagesPairUpAndOnlyOkStores) {
  TOptionSetForm dialog(*form_);
  // The two fields of a pair add up to 100, so 70 in one puts 30 in the other.
  dialog.SpinEdit5->setText("70");
  EXPECT_EQ(dialog.SpinEdit6->text(), "30");
  // Clearing a field does not leave it empty: it falls back to 1, and its partner follows with 99.
  dialog.SpinEdit8->setText("");
  EXPECT_EQ(dialog.SpinEdit8->text(), "1");
  EXPECT_EQ(dialog.SpinEdit7->text(), "99");
  // Position and size fields only for the user-set start.
  const struct {
    int index;
    bool enabled;
  } rows[] = {{0, false}, {1, false}, {2, false}, {3, true}};
  for (const auto& r : rows) {
    dialog.ComboBox1->setCurrentIndex(r.index);
    for (QWidget* w : {static_cast<QWidget*>(dialog.SpinEdit1), static_cast<QWidget*>(dialog.SpinEdit4),
                       static_cast<QWidget*>(dialog.Button1), static_cast<QWidget*>(dialog.Button2)})
      EXPECT_EQ(w->isEnabled(), r.enabled) << r.index;
  }
  // The loop ended on index 3, so the button is enabled here; it copies the window's current width
  // into the field. Index 3 is also what ShowSetting stores below.
  dialog.Button2Click();
  EXPECT_EQ(dialog.SpinEdit3->value(), form_->width());
  // The button's id in the group, 2, is the value stored under DoubleClick.
  dialog.TrayGroup->button(2)->setChecked(true);
  dialog.Lock->setChecked(true);
  dialog.OkBtnClick();
  EXPECT_EQ(Get("Reader", "HSplitterP"), "70");
  // VSplitterP takes SpinEdit7, the partner that was filled in, and not the 1 in SpinEdit8.
  EXPECT_EQ(Get("Reader", "VSplitterP"), "99");
  EXPECT_EQ(Get("Reader", "ShowSetting"), "3");
  EXPECT_EQ(Get("Reader", "SplitterLock"), "1");
  EXPECT_EQ(Get("TraySetting", "DoubleClick"), "2");
  EXPECT_EQ(dialog.HelpContext(), 99);
}

TEST_F(SettingsForms, LabelsShowNoAmpersand) {
  // A label's "&" marks its accelerator only when the label has a field to give the focus to.
  TListSetForm list(*form_);
  TTreeSetForm tree(*form_);
  TOptionSetForm options(*form_);
  for (QDialog* d : std::initializer_list<QDialog*>{&list, &tree, &options}) {
    // findChildren searches the whole subtree, so labels nested in pages or group boxes are
    // covered too.
    for (const QLabel* label : d->findChildren<QLabel*>()) {
      SCOPED_TRACE(label->text().toStdString());
      if (label->text().contains('&')) { EXPECT_NE(label->buddy(), nullptr); }
    }
  }
}

TEST_F(SettingsForms, CancelLeavesTheSettingsFileAsItWas) {
  Put("Reader", "HSplitterP", "40");
  // The comparison is on the whole file's bytes, so a changed value, an added key or a new order
  // would all show.
  const AnsiString before = Ini();
  const std::function<void()> edits[] = {
      [&] {
        TListSetForm d(*form_);
        // Toggled instead of set, so that it is a real change whatever state the dialog loaded.
        d.CheckBox1->setChecked(!d.CheckBox1->isChecked());
        d.SpinEdit1->setValue(90);
        d.BTN_CancelClick();
      },
      [&] {
        TTreeSetForm d(*form_);
        d.ListBox1->setCurrentRow(1);
        d.ColorComboBox1->SetValue(0x0000FF);
        d.SpinEdit2->setValue(20);
        d.BTN_CancelClick();
      },
      [&] {
        TOptionSetForm d(*form_);
        d.SpinEdit5->setText("55");
        d.ComboBox1->setCurrentIndex(1);
        d.CancelBtnClick();
      },
  };
  // The edits run one after another on the same window and are compared with the first snapshot,
  // so a late write by an earlier dialog would show as well.
  for (const auto& edit : edits) {
    edit();
    EXPECT_EQ(Ini(), before);
  }
}

TEST_F(SettingsForms, UserPositionOffEveryScreenOpensOnThePrimaryScreen) {
  // 3 is the user-set start, which makes the four User keys below count.
  Put("Reader", "ShowSetting", "3");
  Put("Reader", "UserLeft", "20000");
  Put("Reader", "UserTop", "15000");
  Put("Reader", "UserWidth", "700");
  Put("Reader", "UserHeight", "500");
  Open();
  // Overlapping the primary screen is enough; the exact place is left open.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().intersects(form_->geometry())) << form_->x();
  // The position alone is corrected. The stored 700 by 500 is kept, and the file still holds the
  // 20000 the user chose.
  EXPECT_EQ(form_->size(), QSize(700, 500));
  EXPECT_EQ(Get("Reader", "UserLeft"), "20000");
}

TEST_F(SettingsForms, DialogsOpenFromTheirActions) {
  const struct {
    QAction* action;
    const char8_t* caption;
  } rows[] = {{form_->ActionListConfigShow, u8"リストビューの設定"},
              {form_->ActionTreeConfigShow, u8"ツリーの設定"},
              {form_->ActionOptionShow, u8"オプション設定"}};
  for (const auto& r : rows) {
    tv::DialogScript script;
    // The answer must be in place before trigger, which opens the modal dialog. Exactly one call
    // proves that the action opened a single dialog with nothing after it.
    script.Answer(tv::mrCancel);
    r.action->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, tv::Q8(r.caption));
  }
}

}  // namespace

namespace {

// The tree setting ShowLine draws dotted connecting lines in the branch area; off, none.
TEST_F(SettingsForms, TreeLinesFollowShowLine) {
  QTreeWidget& tree = *form_->TreeView;
  ASSERT_GT(tree.topLevelItemCount(), 0);
  tree.expandAll();
  // Pixels other than the background in the branch area of the rows under the account (left of their icons).
  auto linePixels = [&] {
    // Changing the setting may only schedule a repaint, so the events are run before the grab.
    QApplication::processEvents();
    const QImage img = tree.viewport()->grab().toImage();
    const QColor base = tree.palette().color(QPalette::Base);
    const QRect first = tree.visualItemRect(tree.topLevelItem(0));
    const QRect child = tree.visualItemRect(tree.topLevelItem(0)->child(0));
    int n = 0;
    // Scans from just below the account's row to the bottom of the view, left of where the child
    // rows begin. The comparison adds 1 for a pixel that differs from the background and 0
    // otherwise.
    for (int y = first.bottom() + 1; y < img.height(); ++y)
      for (int x = 0; x < std::min(img.width(), child.left()); ++x) n += img.pixelColor(x, y) != base;
    return n;
  };
  WriteTreeBool(*form_, "TreeSetting", "ShowLine", true);
  // A loose lower bound, as the number of dots depends on how the lines are drawn. With the lines
  // off the count must be exactly 0, so the strip must hold no expand button either.
  EXPECT_GT(linePixels(), 10);
  WriteTreeBool(*form_, "TreeSetting", "ShowLine", false);
  EXPECT_EQ(linePixels(), 0);
}

}  // namespace
