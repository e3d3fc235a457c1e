// The address picker on real widgets: opening on the compose window's own account and texts, sorting, adding by
// button and by drop in a chosen notation, and closing that hands the texts back to that window only.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "compose/ui/InputAddressUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/PythonOracle.h"

using namespace compose_test;
using tv::Q8;

namespace {

// Writes two address book pages into the account's directory before each test and destroys the
// compose windows a test leaves behind. The page's file name without .abk is the label its tree
// node gets, which is how Node finds it. Items, Column and SelectRows read and set the widgets by
// position, so they work on the order currently displayed, not the order in the file.
class InputAddress : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    // The three rows differ in shape on purpose. The fifth tab field is the honorific that
    // notation 2 adds, the comma in "Yamada, Taro" forces quoting, and Bob's row ends after the
    // address, so the fields behind it are absent.
    Put("friends", S(u8"山田\tyamada@x.jp\t営業\t\t様\t1\r\nYamada, Taro\tty@x.jp\t\t\tさん\r\nBob\tbob@x.jp\r\n"));
    // The page is stored in descending name order, so a first, ascending sort visibly moves the
    // rows. A descending sort gives the file order again, and the arrow in the caption tells the
    // two apart.
    Put("work", "Zed\tz@x.jp\r\nMike\tm@x.jp\r\nAlice\ta@x.jp\r\n");
  }
  void TearDown() override {
    // deleteLater keeps the listed pointers valid during the loop; a direct delete could also
    // destroy another window that is still in the list.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) f->deleteLater();
    // No event loop runs at this point, so the deferred deletions are carried out here by hand,
    // before the next test looks at the top-level widgets.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Put(const char* page, const AnsiString& bytes) {
    ASSERT_TRUE(tv::WriteFileBytes(Root + "/" + Account + "/" + page + ".abk", bytes));
  }
  // Looks at the direct children of the root node and returns nullptr when none has that label.
  static QTreeWidgetItem* Node(TInputAddressForm& form, const char* page) {
    for (int i = 0; i < form.RootNode->childCount(); ++i)
      if (form.RootNode->child(i)->text(0) == QString::fromUtf8(page)) return form.RootNode->child(i);
    return nullptr;
  }
  static QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }
  static QStringList Column(const QTreeWidget* lv, int c) {
    QStringList texts;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) texts << lv->topLevelItem(i)->text(c);
    return texts;
  }
  // Clears first, so that exactly the given rows end up selected. The rows must exist, because
  // topLevelItem returns null beyond the end.
  static void SelectRows(TInputAddressForm& form, std::initializer_list<int> rows) {
    form.LV->clearSelection();
    for (int r : rows) form.LV->topLevelItem(r)->setSelected(true);
  }
};

TEST_F(InputAddress, OpensOnTheTextsAndClosesHandingThemBack) {
  tv::IniFile ini(Root + "/tarvo.ini");
  // There is no notation 9. The form takes it as 0, which is checked in the open form and again in
  // the file after closing.
  ini.WriteString("AddressBook", "Notation", "9");
  ini.Save();
  auto model = Open("/N", TFolderKind::fkInbox, "");
  // The comma inside the quotes belongs to the name and the one outside separates, so this text
  // gives two entries, not three, and the blank before the separating comma is dropped.
  model->ToText = u"\"Yamada, Taro\" <ty@x.jp> ,b@x";
  model->CcText = u"c@x,d@x";
  model->BccText = u"";
  {
    // The form lives in an inner block, so it is already destroyed when the model and the settings
    // file are checked.
    TInputAddressForm form(nullptr, *model);
    EXPECT_EQ(form.windowTitle(), Q8(u8"アドレス帳 [user1]"));
    EXPECT_EQ(form.size(), QSize(600, 400));
    EXPECT_EQ(Items(form.LB_TO), (QStringList{QStringLiteral("\"Yamada, Taro\" <ty@x.jp>"), QStringLiteral("b@x")}));
    EXPECT_EQ(Items(form.LB_CC), (QStringList{QStringLiteral("c@x"), QStringLiteral("d@x")}));
    EXPECT_EQ(form.LB_BCC->count(), 0);
    EXPECT_EQ(form.Notation(), 0);
    EXPECT_TRUE(form.No[0]->isChecked());
    EXPECT_EQ(form.SB[1]->text(), Q8(u8"TO : 2 件"));
    EXPECT_EQ(form.SB[2]->text(), Q8(u8"CC : 2 件"));
    EXPECT_EQ(form.SB[3]->text(), Q8(u8"BCC: 0 件"));
    EXPECT_EQ(form.SB[4]->text(), Q8(u8"名前 <アドレス>"));
    QStringList captions, hints;
    for (QAction* a : form.No) captions << a->text(), hints << a->statusTip();
    // Caption and hint of the same notation are worded differently: number 3 says 名称 in the menu
    // and 名前 in the status tip. Neither text can be derived from the other.
    EXPECT_EQ(captions[3], Q8(u8"敬称 + 名称 <アドレス>"));
    EXPECT_EQ(hints[0], Q8(u8"名称 <アドレス>"));
    EXPECT_EQ(hints[3], Q8(u8"敬称 + 名前 <アドレス>"));
    QList<QAction*> menu = form.MainMenu->actions().front()->menu()->actions();
    // The count includes the two separators checked next.
    ASSERT_EQ(menu.size(), 10);
    EXPECT_TRUE(menu[2]->isSeparator());
    EXPECT_TRUE(menu[5]->isSeparator());
    EXPECT_EQ(form.Exit2->shortcut(), QKeySequence(QStringLiteral("Alt+F4")));
    EXPECT_EQ(form.BTN_CC->toolTip(), Q8(u8"CCアドレスへ追加します"));
    form.Exit2->trigger();
  }
  // No cancel: the texts come back joined by " ,", changed or not; the notation read as 0 is written as 0.
  EXPECT_EQ(model->ToText, u"\"Yamada, Taro\" <ty@x.jp> ,b@x");
  // The text went in as "c@x,d@x" without the blank, which shows that it is rebuilt from the list
  // entries rather than handed back untouched.
  EXPECT_EQ(model->CcText, u"c@x ,d@x");
  // A second IniFile reads the file again; the object above still holds the 9 it wrote.
  EXPECT_EQ(tv::IniFile(Root + "/tarvo.ini").ReadString("AddressBook", "Notation", ""), "0");
}

// The sort state is the column number plus one, negative for descending: column 1 gives 2 and,
// clicked again, -2. The arrow ▼ stands for ascending and ▲ for descending.
TEST_F(InputAddress, SortStatesFollowTheColumnClicks) {
  auto model = Open("/N", TFolderKind::fkInbox, "");
  TInputAddressForm form(nullptr, *model);
  form.TV->setCurrentItem(Node(form, "work"));
  EXPECT_EQ(Column(form.LV, 0), (QStringList{"Zed", "Mike", "Alice"}));
  form.LVColumnClick(0);
  EXPECT_EQ(form.LV->headerItem()->text(0), Q8(u8"名前 ▼"));
  EXPECT_EQ(Column(form.LV, 0), (QStringList{"Alice", "Mike", "Zed"}));
  EXPECT_EQ(Column(form.LV, 1), (QStringList{"a@x.jp", "m@x.jp", "z@x.jp"}));  // whole rows move
  form.LVColumnClick(0);
  EXPECT_EQ(form.LV->headerItem()->text(0), Q8(u8"名前 ▲"));
  EXPECT_EQ(Column(form.LV, 0), (QStringList{"Zed", "Mike", "Alice"}));
  // A click on another column starts ascending there, although column 0 was last sorted
  // descending, and takes the arrow off the old caption.
  form.LVColumnClick(1);
  EXPECT_EQ(form.SortState(), 2);
  EXPECT_EQ(form.LV->headerItem()->text(0), Q8(u8"名前"));
  EXPECT_EQ(form.LV->headerItem()->text(1), Q8(u8"アドレス ▼"));
  // Another page: plain captions, rows in file order, the state kept for the next click.
  form.TV->setCurrentItem(Node(form, "friends"));
  EXPECT_EQ(form.LV->headerItem()->text(1), Q8(u8"アドレス"));
  EXPECT_EQ(form.SortState(), 2);
  // The kept state 2 is turned round to -2, so the first click on the new page sorts descending,
  // not ascending.
  form.LVColumnClick(1);
  EXPECT_EQ(form.SortState(), -2);
  EXPECT_EQ(form.LV->headerItem()->text(1), Q8(u8"アドレス ▲"));
  form.Exit2->trigger();
}

TEST_F(InputAddress, AddsByButtonAndByDropInTheChosenNotation) {
  auto model = Open("/N", TFolderKind::fkInbox, "");
  // An entry unlike those added below: it must stay first and keep its capitals.
  model->ToText = u"TA@X.jp";
  TInputAddressForm form(nullptr, *model);
  form.TV->setCurrentItem(Node(form, "friends"));
  form.No[2]->trigger();
  EXPECT_EQ(form.SB[4]->text(), Q8(u8"名前 + 敬称 <アドレス>"));
  // Row 0 joins 山田 and 様 without a blank. Row 1 puts さん behind the name inside the quotes, because
  // the comma makes the whole display name need quoting.
  SelectRows(form, {0, 1});
  form.BTN_TO->click();
  EXPECT_EQ(Items(form.LB_TO), (QStringList{QStringLiteral("TA@X.jp"), Q8(u8"山田様 <yamada@x.jp>"),
                                            QStringLiteral("\"Yamada, Taroさん\" <ty@x.jp>")}));
  form.BTN_TO->click();  // both there already
  EXPECT_EQ(form.LB_TO->count(), 3);
  EXPECT_EQ(form.SB[1]->text(), Q8(u8"TO : 3 件"));
  // A drop of the entry list's own drag adds to the list dropped on.
  form.No[1]->trigger();
  // Notation 1 gives the bare address in angle brackets, so Bob's name must not appear in the
  // result.
  SelectRows(form, {2});
  // The list's own model builds the data, so it has the format of a real drag from that list. The
  // caller owns what mimeData returns, hence the unique_ptr. Row 2 is both the selected and the
  // dragged row.
  std::unique_ptr<QMimeData> own(form.LV->model()->mimeData({form.LV->model()->index(2, 0)}));
  // Item views receive drag and drop events on their viewport, not on the widget itself.
  QWidget* target = form.LB_BCC->viewport();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(Items(form.LB_BCC), QStringList{QStringLiteral("<bob@x.jp>")});
  EXPECT_EQ(form.SB[3]->text(), Q8(u8"BCC: 1 件"));
  // Text from elsewhere is refused.
  QMimeData foreign;
  foreign.setText(QStringLiteral("evil@x.jp"));
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.LB_CC->viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  // The drop is sent although the enter was refused, so the drop handler has to turn the text down
  // by itself as well.
  QDropEvent refusedDrop(QPoint(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.LB_CC->viewport(), &refusedDrop);
  EXPECT_EQ(form.LB_CC->count(), 0);
  // Removing.
  form.LB_TO->item(0)->setSelected(true);
  form.BTN_TO_DEL->click();
  EXPECT_EQ(form.LB_TO->count(), 2);
  EXPECT_EQ(form.SB[1]->text(), Q8(u8"TO : 2 件"));
  form.Exit2->trigger();
  EXPECT_EQ(tv::Utf16ToUtf8(model->ToText), tv::SjisToUtf8(S(u8"山田様 <yamada@x.jp> ,\"Yamada, Taroさん\" <ty@x.jp>")));
  EXPECT_EQ(model->BccText, u"<bob@x.jp>");
}

TEST_F(InputAddress, CtrlF7FillsItsOwnWindowAndTheStoreSendsToExactlyThoseAddresses) {
  // Two windows of the same account are open, so an address that went to the wrong one would show.
  // TearDown destroys both.
  auto* one = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
  auto* two = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
  one->show();
  two->show();
  one->EDIT_TO->setText(QStringLiteral("first@x.jp"));
  two->EDIT_TO->setText(QStringLiteral("second@x.jp"));
  one->SB_TOClick();  // the field shows Cc
  EXPECT_EQ(one->ActionInputAddress->shortcut(), QKeySequence(QStringLiteral("Ctrl+F7")));
  tv::DialogScript script;
  // This runs while the picker is open. The cast to a reference throws if any other dialog came up
  // instead.
  script.Answer([this](QDialog& d) {
    auto& form = dynamic_cast<TInputAddressForm&>(d);
    EXPECT_EQ(Items(form.LB_TO), QStringList{QStringLiteral("first@x.jp")});
    form.TV->setCurrentItem(Node(form, "friends"));
    SelectRows(form, {1});
    form.BTN_TO->click();
    SelectRows(form, {0, 2});
    form.BTN_CC->click();
    form.Exit2->trigger();
    return form.result();
  });
  one->ActionInputAddress->trigger();
  // To is read from the model and Cc from the field, because the field still shows Cc after the
  // picker has closed.
  EXPECT_EQ(one->Model().ToText, u"first@x.jp ,\"Yamada, Taro\" <ty@x.jp>");
  EXPECT_EQ(one->EDIT_TO->text(), tv::ToQ(S(u8"山田 <yamada@x.jp> ,Bob <bob@x.jp>")));
  EXPECT_EQ(two->Model().ToText, u"second@x.jp");
  EXPECT_EQ(two->Model().CcText, u"");
  // Stored, the mail goes to exactly these addresses.
  one->Model().SubjectText = u"s";
  // Three answers are queued for questions the store may ask; how many of them come is not checked
  // here.
  script.Answer(tv::mrOk).Answer(tv::mrOk).Answer(tv::mrOk);
  one->SendBoxSaveAction->trigger();
  const auto files = tv::ListFilesWithExtension(Folder(TFolderKind::fkOutbox), ".txt");
  ASSERT_EQ(files.size(), 1u);
  // Python's mail parser reads the stored file independently of the program. It merges To and Cc
  // and sorts the addresses, so the order in the headers does not matter, while an extra or lost
  // address does.
  const std::string out = tvtest::RunPython(
      "import sys, email\n"
      "from email.utils import getaddresses\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read())\n"
      "print(','.join(sorted(a for _, a in getaddresses(m.get_all('To', []) + m.get_all('Cc', [])))))\n",
      *tv::ReadFileBytes(Folder(TFolderKind::fkOutbox) + "/" + files[0]));
  EXPECT_EQ(out, "bob@x.jp,first@x.jp,ty@x.jp,yamada@x.jp\n");
}

}  // namespace
