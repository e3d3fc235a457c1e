// The attachment list dialog.
#include "compose/ui/AttachUnit.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "compose/ComposeDialogs.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

// Shows a caller's attachment paths as rows and edits that same vector in place, so the vector
// must outlive the dialog. Rebuild draws the rows in vector order, which lets a row number serve
// as an index into the vector. Adding converts the chosen path, appends it and redraws; removing
// erases the same position from the vector and the tree. OK reports through the callback whether
// any files are left and closes the dialog.
TAttachForm::TAttachForm(QWidget* owner, std::vector<AnsiString>& files, std::function<void(const QString&)> setPanel4)
    : QDialog(owner), FFiles(files), FSetPanel4(std::move(setPanel4)) {
  setObjectName(QStringLiteral("AttachForm"));
  setWindowTitle(Q8(u8"添付ファイル"));
  auto* root = new QVBoxLayout(this);
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setHeaderLabels({Q8(u8"FileName (ﾌｧｲﾙ名)"), Q8(u8"FilePath (保存ﾌｫﾙﾀﾞ)"), Q8(u8"FileSize (ﾌｧｲﾙｻｲｽﾞ)")});
  for (int c = 0; c < 3; ++c) ListView1->setColumnWidth(c, 105);
  root->addWidget(ListView1);
  auto* buttons = new QHBoxLayout;
  BTN_ADD = new QPushButton(Q8(u8"追加 (&A)"), this);
  BTN_ADD->setObjectName(QStringLiteral("BTN_ADD"));
  BTN_DEL = new QPushButton(Q8(u8"除外 (&D)"), this);
  BTN_DEL->setObjectName(QStringLiteral("BTN_DEL"));
  BTN_OK = new QPushButton(QStringLiteral("OK"), this);
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ(&H)"), this);
  BB_Help->setObjectName(QStringLiteral("BB_Help"));
  buttons->addWidget(BTN_ADD);
  buttons->addWidget(BTN_DEL);
  buttons->addStretch();
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BB_Help);
  root->addLayout(buttons);
  connect(BTN_ADD, &QPushButton::clicked, this, [this] { BTN_ADDClick(); });
  connect(BTN_DEL, &QPushButton::clicked, this, [this] { BTN_DELClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [] { (void)tv::OpenHelp(tv::kProgramHelpFile, 86); });
  FormShow();
}

void TAttachForm::FormShow() { Rebuild(); }

// Clearing deletes the old items, so the current row and the selection are lost on each call.
void TAttachForm::Rebuild() {
  // Each row takes its icon from its own path, so a removal cannot shift icons onto other files.
  static const QFileIconProvider icons;
  ListView1->clear();
  for (const AnsiString& path : FFiles) {
    const TAttachRow row = AttachRowOf(path);
    auto* item = new QTreeWidgetItem(ListView1, {tv::ToQ(row.Name), tv::ToQ(row.Dir), tv::ToQ(row.Size)});
    // The stored path is CP932, so it is converted to the system's spelling before the icon
    // lookup.
    item->setIcon(0, icons.icon(QFileInfo(QString::fromStdString(tv::ToSystemPath(path)))));
  }
}

void TAttachForm::BTN_ADDClick() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // This mode allows a single existing file, which is why taking the first selected name below is
  // enough.
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancelling, or a dialog that returns no name, leaves the list as it was.
  if (tv::ShowModal(dialog) != tv::mrOk || dialog.selectedFiles().isEmpty()) return;
  AddFile(dialog.selectedFiles().first());
}

void TAttachForm::AddFile(const QString& path) {
  bool substituted = false;
  // The flag reports characters CP932 cannot hold; it is tested before the list is touched, so a
  // refused name leaves no trace.
  const AnsiString cp932 = tv::FromWide(932, path.toStdU16String(), &substituted);
  if (substituted) {
    // The stored path would name no file.
    (void)tv::MessageBox(this, Q8(u8"このファイル名は使えない文字を含むため添付できません。\n") + path, QStringLiteral("err"),
                         tv::TMsgDlgType::mtError, tv::mbOK);
    return;
  }
  // No check for duplicates: choosing the same file twice gives two entries and two rows.
  FFiles.push_back(cp932);
  Rebuild();
}

void TAttachForm::BTN_DELClick() {
  QTreeWidgetItem* item = ListView1->currentItem();
  // An item can be current without being selected, for instance after Ctrl+click takes the
  // selection away; nothing is removed then.
  if (!item || !item->isSelected()) return;
  const int row = ListView1->indexOfTopLevelItem(item);
  if (row < 0 || row >= static_cast<int>(FFiles.size())) return;
  // Erasing by position rather than by path removes just the chosen one of two equal paths.
  FFiles.erase(FFiles.begin() + row);
  // Deleting the item also takes it out of the tree, keeping both sides in step: after row 1 of
  // three goes, the former row 2 is row 1 in the tree and in the vector.
  delete item;
}

void TAttachForm::BTN_OKClick() {
  // An empty list sends an empty text, which clears an earlier notice. The callback may be unset,
  // and calling an empty std::function would throw.
  if (FSetPanel4) FSetPanel4(FFiles.empty() ? QString() : Q8(u8"添付あり"));
  accept();
}
