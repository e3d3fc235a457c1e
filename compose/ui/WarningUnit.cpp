// The warning settings dialog.
#include "compose/ui/WarningUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/core/IniFile.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Shows the warning switches as a check list, ticks each row from section Warning of the ini file,
// and stores the ticks again only when OK is pressed. One table supplies both the captions and the
// ini keys, so the constructor, BTN_OKClick and ItemKey all rely on the same row index. Cancel
// goes to reject and leaves the file as it was.
struct Item {
  const char8_t* Caption;
  const char* Key;
};

// The order is the row order of the list, and BTN_OKClick pairs row i with key i. The bound is
// kItems, so a longer table does not compile, while a shorter one would end in null captions and
// keys.
const Item kItemTable[TWarningSetForm::kItems] = {
    {u8"To アドレスが未設定", "TO"},
    {u8"Cc アドレスがある", "CC"},
    {u8"Bcc アドレスがある", "BCC"},
    {u8"件名が未設定", "Subject"},
    {u8"本文とするファイルが見つからない", "Body"},
    {u8"ファイルが添付されている", "Attach"},
    {u8"すでに送信済み", "Send"},
    {u8"ReplyToフィールドが設定されている", "Reply"},
    {u8"InReplyToフィールドが設定されている", "InReply"},
    {u8"拡張ヘッダフィールドが設定されている", "XHeader"},
    {u8"署名がない", "Signature"},
    {u8"SMTP認証", "SMTPAuth"},
    {u8"PopBeforeSmtp認証", "BeforeSmtp"},
    {u8"添付ファイルの所在", "AttachExists"},
    {u8"警戒されやすいファイル形式", "AttachExtension"},
    {u8"メールアドレスの有効性", "MailAddressVal"},
    {u8"メーリングリストへの投稿", "MailingList"},
    {u8"添付ファイルの合計が 300 KB 以上", "AttachTotal"},
    {u8"携帯アドレスへの送信", "Mobile"},
    {u8"docomoへの送信サイズ", "docomo"},
    {u8"送信先リストの合計件数", "RcptList"},
    {u8"本文一行毎の文字数", "LineLength"},
};

}  // namespace

// There is no range check: item must lie between 0 and kItems - 1, here 0 to 21.
const char* TWarningSetForm::ItemKey(int item) { return kItemTable[item].Key; }

TWarningSetForm::TWarningSetForm(QWidget* owner, AnsiString iniFile) : QDialog(owner), FIniFile(std::move(iniFile)) {
  setObjectName(QStringLiteral("WarningSetForm"));
  setWindowTitle(Q8(u8"警告設定"));
  OnHelp = [](int topic) { (void)tv::OpenHelp(tv::kProgramHelpFile, topic); };
  Label1 = new QLabel(Q8(u8"次のような場合警告/注意を表示します (&C)"), this);
  CLB = new QListWidget(this);
  CLB->setObjectName(QStringLiteral("CLB"));
  // The buddy makes Alt+C in the label move the focus to the list.
  Label1->setBuddy(CLB);
  const tv::IniFile ini(FIniFile);
  for (const Item& it : kItemTable) {
    // Naming CLB as the parent appends the row, so rows keep the table's order.
    auto* item = new QListWidgetItem(Q8(it.Caption), CLB);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Read as an integer: a missing key or text that is no number is off.
    item->setCheckState(ini.ReadInteger("Warning", it.Key, 0) != 0 ? Qt::Checked : Qt::Unchecked);
  }
  BTN_OK = new QPushButton(QStringLiteral("OK"), this);
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setDefault(true);
  BTN_Cancel = new QPushButton(Q8(u8"キャンセル"), this);
  BTN_Cancel->setObjectName(QStringLiteral("BTN_Cancel"));
  BTN_HELP = new QToolButton(this);
  BTN_HELP->setObjectName(QStringLiteral("BTN_HELP"));
  BTN_HELP->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(CLB, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(BTN_HELP);
  row->addStretch(1);
  row->addWidget(BTN_OK);
  row->addWidget(BTN_Cancel);
  layout->addLayout(row);
  resize(248 + 20, 257 + 40);

  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BTN_HELP, &QToolButton::clicked, this, [this] {
    // An empty std::function throws when called, hence the test.
    if (OnHelp) OnHelp(84);
  });
}

void TWarningSetForm::BTN_OKClick() {
  tv::IniFile ini(FIniFile);
  // Rows are found by index alone, so the list must hold all kItems rows unsorted; item(i) is null
  // past the end.
  for (int i = 0; i < kItems; ++i)
    ini.WriteBool("Warning", kItemTable[i].Key, CLB->item(i)->checkState() == Qt::Checked);
  ini.Save();
  accept();
}
