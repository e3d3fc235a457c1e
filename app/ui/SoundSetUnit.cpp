// The sound settings dialog.
#include "app/ui/SoundSetUnit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/ui/FormBuild.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/SoundPlayer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FilePathEdit.h"

using form::Named;
using tv::FromQ;
using tv::Q8;
using tv::ToQ;

namespace {

// Edits the sounds for mail events and the lists of header rules, with one tab for sending and one
// for receiving. The constructor builds both tabs with shared lambdas and FormCreate loads the ini
// values; the edits stay in the widgets until OKBtnClick writes them back. The rule buttons of
// both tabs share one set of handlers, which take a bool and get the widgets of their tab from
// PageOf. These key names are matched by position with the field arrays in FormCreate and
// OKBtnClick, so the three orders must stay the same.
const char* const kSoundKeys[] = {"SmtpStart", "SmtpEnd",  "SmtpErrer", "Pop3Start",
                                  "Pop3End",   "Pop3Errer", "Pop3Zero", "Pop3nAbove"};
// Sections of the header rules, one per tab. Each holds a count and numbered Header, String and
// Sound keys.
const char kSmtpList[] = "SmtpHeaderSound";
const char kPopList[] = "Pop3HeaderSound";

}  // namespace

// The player may be null, in which case the test buttons do nothing. It and appData are kept by
// pointer and reference, so both must outlive the dialog.
TSoundSetForm::TSoundSetForm(TAppData& appData, tv::SoundPlayerBase* player, QWidget* parent)
    : QDialog(parent), FAppData(appData), FPlayer(player) {
  setObjectName(QStringLiteral("SoundSetForm"));
  setWindowTitle(Q8(u8"サウンド設定"));
  setModal(true);
  PC = Named(new QTabWidget, "PC");
  TS_1 = Named(new QWidget, "TS_1");
  TS_2 = Named(new QWidget, "TS_2");
  PC->addTab(TS_1, Q8(u8"送信"));
  PC->addTab(TS_2, Q8(u8"受信"));

  // Counts the sound rows as they are built, and the count becomes the index into FTestFields. The
  // send page takes 0 to 3 and the receive page 4 to 9, so another row needs room in that array.
  int tag = 0;
  // A sound path with its test button on one labelled row.
  auto soundRow = [&](QFormLayout* form, const char* name, const char8_t* caption, const char* buttonName,
                      TFilePathEdit*& edit, QToolButton*& button, QWidget* labelWidget = nullptr) {
    edit = Named(new TFilePathEdit, name);
    edit->SetReferType(rtShowOpen);
    edit->Filter = tv::Sjis(u8"ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)|*.wav");
    edit->DefaultExt = "wav";
    button = Named(new QToolButton, buttonName);
    button->setText(Q8(u8"♪"));
    button->setToolTip(Q8(u8"試聴"));
    button->setProperty("tag", tag);
    FTestFields[static_cast<std::size_t>(tag)] = edit;
    // The handler captures this copy, because tag itself has moved on by the time a button is
    // clicked.
    const int t = tag++;
    connect(button, &QToolButton::clicked, this, [this, t] { SoundPlay(t); });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    // A row with its own label widget returns before the caption is used; the threshold row passes
    // a null caption.
    if (labelWidget != nullptr) {
      form->addRow(labelWidget, row);
      return;
    }
    auto* label = new QLabel(Q8(caption));
    label->setBuddy(edit);
    form->addRow(label, row);
  };
  auto labelled = [](QFormLayout* form, const char* name, const char8_t* caption) {
    auto* edit = Named(new QLineEdit, name);
    auto* label = new QLabel(Q8(caption));
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
  };
  auto list = [](const char* name) {
    auto* l = Named(new QTreeWidget, name);
    l->setRootIsDecorated(false);
    l->setHeaderLabels({Q8(u8"検索フィールド"), Q8(u8"検索文字列"), Q8(u8"サウンド")});
    return l;
  };
  auto listButtons = [this](QVBoxLayout* box, bool smtp, const std::array<const char*, 4>& names,
                            std::array<QPushButton**, 4> members) {
    // Captions, names, members and the connections below share one order: fetch, add, replace,
    // delete.
    const char8_t* captions[4] = {u8"↑ 参照 (&E)", u8"↓ 追加 (&A)", u8"↓ 置換 (&R)", u8"削除 (&D)"};
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
      *members[static_cast<std::size_t>(i)] = Named(new QPushButton(Q8(captions[i])), names[static_cast<std::size_t>(i)]);
      row->addWidget(*members[static_cast<std::size_t>(i)]);
    }
    box->addLayout(row);
    connect(*members[0], &QPushButton::clicked, this, [this, smtp] { RefClick(smtp); });
    connect(*members[1], &QPushButton::clicked, this, [this, smtp] { AddClick(smtp); });
    connect(*members[2], &QPushButton::clicked, this, [this, smtp] { ReplaceClick(smtp); });
    connect(*members[3], &QPushButton::clicked, this, [this, smtp] { DeleteClick(smtp); });
  };

  // Send page.
  auto* smtpBasic = new QGroupBox(Q8(u8"基本のサウンド"));
  auto* smtpForm = new QFormLayout(smtpBasic);
  soundRow(smtpForm, "SMTP_START", u8"送信開始 (&S)", "BB_SMTP_START", SMTP_START, BB_SMTP_START);
  soundRow(smtpForm, "SMTP_END", u8"送信終了 (&E)", "BB_SMTP_END", SMTP_END, BB_SMTP_END);
  soundRow(smtpForm, "SMTP_ERROR", u8"送信エラー (&R)", "BB_SMTP_ERROR", SMTP_ERROR, BB_SMTP_ERROR);
  auto* smtpCheck = new QGroupBox(Q8(u8"ヘッダチェックサウンド"));
  auto* smtpBox = new QVBoxLayout(smtpCheck);
  ListView1 = list("ListView1");
  smtpBox->addWidget(ListView1);
  auto* smtpEntry = new QFormLayout;
  LabeledEdit4 = labelled(smtpEntry, "LabeledEdit4", u8"このフィールドに (&F)");
  LabeledEdit5 = labelled(smtpEntry, "LabeledEdit5", u8"この文字があれば (&M)");
  soundRow(smtpEntry, "SMTP_SELECT", u8"この音を鳴らす (&S)", "BitBtn1", SMTP_SELECT, BitBtn1);
  smtpBox->addLayout(smtpEntry);
  listButtons(smtpBox, true, {"Button9", "Button7", "Button8", "Button6"}, {&Button9, &Button7, &Button8, &Button6});
  auto* page1 = new QVBoxLayout(TS_1);
  page1->addWidget(smtpBasic);
  page1->addWidget(smtpCheck);

  // Receive page.
  auto* popBasic = new QGroupBox(Q8(u8"基本のサウンド"));
  auto* popForm = new QFormLayout(popBasic);
  soundRow(popForm, "POP_START", u8"受信開始 (&S)", "BB_START", POP_START, BB_START);
  soundRow(popForm, "POP_END", u8"受信終了 (&E)", "BB_END", POP_END, BB_END);
  soundRow(popForm, "POP_ERROR", u8"受信エラー (&R)", "BB_ERROR", POP_ERROR, BB_ERROR);
  soundRow(popForm, "POP_ZERO", u8"受信件数 0 (&N)", "BB_ZERO", POP_ZERO, BB_ZERO);
  // The threshold sits where the other rows have their caption: "[n] 件以上".
  SpinEdit1 = Named(new QSpinBox, "SpinEdit1");
  // Set before FormCreate loads the threshold, because the default maximum of 99 would cut a
  // larger one.
  SpinEdit1->setRange(0, 99999);
  auto* above = new QWidget;
  auto* aboveRow = new QHBoxLayout(above);
  aboveRow->setContentsMargins(0, 0, 0, 0);
  auto* aboveLabel = new QLabel(Q8(u8"件以上 (&U)"));
  aboveLabel->setBuddy(SpinEdit1);
  aboveRow->addWidget(SpinEdit1);
  aboveRow->addWidget(aboveLabel);
  soundRow(popForm, "POP_ABORB", nullptr, "BB_ABORB", POP_ABORB, BB_ABORB, above);
  auto* popCheck = new QGroupBox(Q8(u8"ヘッダチェックサウンド"));
  auto* popBox = new QVBoxLayout(popCheck);
  ListView = list("ListView");
  popBox->addWidget(ListView);
  auto* popEntry = new QFormLayout;
  LabeledEdit1 = labelled(popEntry, "LabeledEdit1", u8"このフィールドに (&F)");
  LabeledEdit2 = labelled(popEntry, "LabeledEdit2", u8"この文字があれば (&M)");
  soundRow(popEntry, "POP_SELECT", u8"この音を鳴らす (&S)", "BitBtn2", POP_SELECT, BitBtn2);
  popBox->addLayout(popEntry);
  // The numbers do not follow the button order: here Button3 adds and Button2 replaces.
  listButtons(popBox, false, {"Button1", "Button3", "Button2", "Button4"}, {&Button1, &Button3, &Button2, &Button4});
  auto* page2 = new QVBoxLayout(TS_2);
  page2->addWidget(popBasic);
  page2->addWidget(popCheck);

  auto* buttons = new QHBoxLayout;
  const form::TCloseButtons close = form::AddCloseButtons(buttons, "OKBtn", "CancelBtn", "BB_Help");
  // The connections below use these pointers, so they are copied out of the returned struct first.
  OKBtn = close.Ok;
  CancelBtn = close.Cancel;
  BB_Help = close.Help;
  auto* main = new QVBoxLayout(this);
  main->addWidget(PC);
  main->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormCreate();
}

void TSoundSetForm::FormCreate() {
  const tv::IniFile ini(FAppData.IniFileName());
  TFilePathEdit* const fields[] = {SMTP_START, SMTP_END, SMTP_ERROR, POP_START,
                                   POP_END,    POP_ERROR, POP_ZERO,  POP_ABORB};
  for (std::size_t i = 0; i < std::size(fields); ++i) fields[i]->SetText(ini.ReadString("Sound", kSoundKeys[i], ""));
  SpinEdit1->setValue(ini.ReadInteger("Sound", "Above", 10));
  // Runs the same loading code for both tabs by pairing each section with its list.
  for (const auto& [section, view] : {std::pair{kSmtpList, ListView1}, std::pair{kPopList, ListView}}) {
    const int count = ini.ReadInteger(section, "SountCount", 0);
    // Records are numbered from 1, and a missing count reads as 0 and leaves the list empty.
    for (int i = 1; i <= count; ++i) {
      const AnsiString n = std::to_string(i);
      // Constructing the item with the view as parent appends it and gives the view ownership, so
      // the pointer is not kept.
      new QTreeWidgetItem(view, {ToQ(ini.ReadString(section, "Header" + n, "")),
                                 ToQ(ini.ReadString(section, "String" + n, "")),
                                 ToQ(ini.ReadString(section, "Sound" + n, ""))});
    }
  }
}

void TSoundSetForm::OKBtnClick() {
  // One load, the three sections rewritten, one atomic save: the file reads as if written key by key.
  try {
    // Loads the file afresh, so keys outside the sound sections are saved as they stand now and
    // not as they were when the dialog opened.
    tv::IniFile ini(FAppData.IniFileName());
    TFilePathEdit* const fields[] = {SMTP_START, SMTP_END, SMTP_ERROR, POP_START,
                                     POP_END,    POP_ERROR, POP_ZERO,  POP_ABORB};
    for (std::size_t i = 0; i < std::size(fields); ++i) ini.WriteString("Sound", kSoundKeys[i], fields[i]->Text());
    ini.WriteInteger("Sound", "Above", SpinEdit1->value());
    for (const auto& [section, view] : {std::pair{kSmtpList, ListView1}, std::pair{kPopList, ListView}}) {
      // Removes the old records first. Going from five rules to three would otherwise leave
      // Header4 and Header5 with their partners in the file.
      ini.EraseSection(section);
      const int count = view->topLevelItemCount();
      ini.WriteInteger(section, "SountCount", count);
      for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* row = view->topLevelItem(i);
        // Row 0 becomes record 1, matching the loop in FormCreate.
        const AnsiString n = std::to_string(i + 1);
        ini.WriteString(section, "Header" + n, FromQ(row->text(0)));
        ini.WriteString(section, "String" + n, FromQ(row->text(1)));
        ini.WriteString(section, "Sound" + n, FromQ(row->text(2)));
      }
    }
    ini.Save();
  } catch (const Exception& e) {
    tv::MessageDlg(ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
    // After a failed save the dialog stays open with the input intact, so the user can try again
    // or cancel.
    return;
  }
  accept();
}

void TSoundSetForm::CancelBtnClick() { reject(); }

// Plays the path now in the field, saved or not. An empty path or a missing file is passed over
// without a message.
void TSoundSetForm::SoundPlay(int tag) {
  if (tag < 0 || tag >= static_cast<int>(FTestFields.size()) || FPlayer == nullptr) return;
  const AnsiString path = tv::FromWindowsPath(FTestFields[static_cast<std::size_t>(tag)]->Text());
  if (!path.empty() && tv::FileExists(path)) FPlayer->Play(path);
}

// Help page 76 belongs to the send tab, 67 to the receive tab.
int TSoundSetForm::HelpContext() const { return PC->currentIndex() == 0 ? 76 : 67; }

void TSoundSetForm::BB_HelpClick() { tv::OpenHelp(tv::kProgramHelpFile, HelpContext()); }

// Collects the list and the three entry fields of one tab, so the handlers need no branch of their
// own. The struct just points at widgets the dialog owns.
TSoundSetForm::Page TSoundSetForm::PageOf(bool smtp) const {
  return smtp ? Page{ListView1, LabeledEdit4, LabeledEdit5, SMTP_SELECT}
              : Page{ListView, LabeledEdit1, LabeledEdit2, POP_SELECT};
}

// Checks that the three entry fields are filled, in the order field, text, sound. The first empty
// one gets a message and the focus, and the rest are not looked at. Whether the sound file exists
// is not checked.
bool TSoundSetForm::Validate(const Page& page) {
  const struct {
    QLineEdit* edit;
    const char8_t* message;
  } checks[] = {{page.Field, u8"検索フィールド名が不正です"},
                {page.Text, u8"検索文字列が不正です"},
                {page.Sound, u8"サウンド指定が不正です"}};
  for (const auto& check : checks) {
    if (!check.edit->text().isEmpty()) continue;
    tv::MessageBox(this, Q8(check.message), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    check.edit->setFocus();
    return false;
  }
  return true;
}

bool TSoundSetForm::ValidateSmtpSoundInput() { return Validate(PageOf(true)); }

bool TSoundSetForm::ValidatePopSoundInput() { return Validate(PageOf(false)); }

void TSoundSetForm::AddClick(bool smtp) {
  const Page page = PageOf(smtp);
  if (!Validate(page)) return;
  // New rules go to the top of the list, and OK saves in list order, so the latest addition
  // becomes record 1.
  page.List->insertTopLevelItem(
      0, new QTreeWidgetItem({page.Field->text(), page.Text->text(), page.Sound->text()}));
}

void TSoundSetForm::ReplaceClick(bool smtp) {
  const Page page = PageOf(smtp);
  QTreeWidgetItem* row = page.List->currentItem();
  // The row is tested first, so pressing the button with nothing selected does not bring up a
  // message about empty fields.
  if (row == nullptr || !Validate(page)) return;
  row->setText(0, page.Field->text());
  row->setText(1, page.Text->text());
  row->setText(2, page.Sound->text());
}

// Copies the selected rule into the entry fields for editing; the row itself changes when
// ReplaceClick writes them back.
void TSoundSetForm::RefClick(bool smtp) {
  const Page page = PageOf(smtp);
  const QTreeWidgetItem* row = page.List->currentItem();
  if (row == nullptr) return;
  page.Field->setText(row->text(0));
  page.Text->setText(row->text(1));
  page.Sound->setText(row->text(2));
}

// Deleting a tree item also takes it out of its list. With no current row the pointer is null, and
// delete does nothing.
void TSoundSetForm::DeleteClick(bool smtp) { delete PageOf(smtp).List->currentItem(); }
