// The outbox dialog.
#include "app/ui/SendListUnit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Shows outbox rows with a tick each and hands back the file names of those still ticked. The
// constructor builds the widgets and then lets FormCreate fill the list; ShowSendList runs the
// form and reads the ticks afterwards. The tree items themselves hold the state, the tick in
// column 0 and the file name under this role.
constexpr int kFileNameRole = Qt::UserRole;

}  // namespace

TSendListForm::TSendListForm(const std::vector<TOutboxRow>& rows, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SendListForm"));
  setWindowTitle(Q8(u8"送信メールリスト"));
  setModal(true);
  LV = new QTreeWidget;
  LV->setObjectName(QStringLiteral("LV"));
  LV->setRootIsDecorated(false);
  LV->setHeaderLabels({Q8(u8"件名"), Q8(u8"送信先"), Q8(u8"ファイル名")});
  LV->setColumnWidth(0, 200);
  LV->setColumnWidth(1, 200);
  LV->setColumnWidth(2, 100);
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setDefault(true);
  BB_Help = new QPushButton(Q8(u8"ヘルプ (&H)"));
  BB_Help->setObjectName(QStringLiteral("BB_Help"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BB_Help);
  auto* main = new QVBoxLayout(this);
  main->addWidget(LV);
  main->addLayout(buttons);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  // The rows are added to LV, so the list must exist by now.
  FormCreate(rows);
  resize(540, 300);
  // Freezes the size just set by resize, so the order of the two calls matters.
  setFixedSize(size());
}

void TSendListForm::FormCreate(const std::vector<TOutboxRow>& rows) {
  for (const TOutboxRow& row : rows) {
    auto* item = new QTreeWidgetItem(LV, {tv::ToQ(row.Subject), tv::ToQ(row.To), tv::ToQ(row.FileName)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    // Keeps the name's own bytes next to the displayed text, so the result does not depend on
    // converting the column text back.
    item->setData(0, kFileNameRole, QByteArray(row.FileName.data(), static_cast<qsizetype>(row.FileName.size())));
  }
}

void TSendListForm::BTN_OKClick() { accept(); }

void TSendListForm::BB_HelpClick() { tv::OpenHelp(tv::kProgramHelpFile, 22); }

std::vector<AnsiString> TSendListForm::TickedFileNames() const {
  std::vector<AnsiString> names;
  for (int i = 0; i < LV->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = LV->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked) continue;
    const QByteArray name = item->data(0, kFileNameRole).toByteArray();
    // Built from pointer and length, so the bytes come back exactly as FormCreate stored them.
    names.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
  }
  return names;
}

std::vector<AnsiString> ShowSendList(const std::vector<TOutboxRow>& rows, QWidget* parent) {
  TSendListForm form(rows, parent);
  (void)tv::ShowModal(form);  // closed by OK or by its close box alike
  // The form is still alive here, so its items can be read after the dialog has closed. With no
  // rows the result is empty.
  return form.TickedFileNames();
}
