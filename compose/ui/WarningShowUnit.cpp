// The warning list dialog.
#include "compose/ui/WarningShowUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "compose/WarningChecks.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Shows warnings and notices in a list and lets the user go on or stop, which the caller sees as
// accepted or rejected. The constructor sorts the lines and stores each one's parsed kind in its
// item under this role. TRowDelegate reads the kind back when it paints and gets the colours from
// RowColors, so no text is parsed while drawing. Help requests, for one row or in general, go out
// through OnHelp.
constexpr int kKindRole = Qt::UserRole + 1;

class TRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the whole row itself without the base class, so the style's own selection and focus
  // marks do not appear.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const auto [bg, fg] = TWarningForm::RowColors(index.data(kKindRole).toInt(), selected, option.palette);
    // The painter is shared between rows, so the pen and clip set here must be undone afterwards.
    p->save();
    // An invalid colour means no fill, and the list's own background shows through.
    if (bg.isValid()) p->fillRect(option.rect, bg);
    p->setPen(fg);
    p->setClipRect(option.rect);
    p->drawText(option.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Room for the text and its 1 pixel top offset, but at least 14: a font height of 11 gives 14,
    // one of 15 gives 17.
    s.setHeight(std::max(14, option.fontMetrics.height() + 2));
    return s;
  }
};

}  // namespace

// Returns background and text colour; kind 0 is a warning. Unselected, a warning is red text with
// no fill; selected, it is a red fill with the palette's highlighted text. Other kinds use palette
// colours in both states.
std::pair<QColor, QColor> TWarningForm::RowColors(int kind, bool selected, const QPalette& palette) {
  const bool warning = kind == 0;
  // A selected row keeps its kind's colour behind a text colour that is readable on it.
  if (selected)
    return {warning ? QColor(Qt::red) : palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)};
  return {QColor(), warning ? QColor(Qt::red) : palette.color(QPalette::WindowText)};
}

TWarningForm::TWarningForm(QWidget* owner, const std::vector<AnsiString>& lines) : QDialog(owner) {
  setObjectName(QStringLiteral("WarningForm"));
  setWindowTitle(Q8(u8"警告 / 注意"));
  OnHelp = [](int topic) { (void)tv::OpenHelp(tv::kProgramHelpFile, topic); };
  LB = new QListWidget(this);
  LB->setObjectName(QStringLiteral("LB"));
  // The list does not take ownership of its delegate, so the delegate is made its child to be
  // deleted with it.
  LB->setItemDelegate(new TRowDelegate(LB));
  LB->setUniformItemSizes(true);
  // Warnings first, then notices, each by number: the tag decides, not the text's code order.
  std::vector<AnsiString> sorted = lines;
  // Sorts the copy; the caller's lines keep their order.
  SortWarningLines(sorted);
  for (const AnsiString& line : sorted) {
    auto* item = new QListWidgetItem(tv::ToQ(line), LB);
    item->setData(kKindRole, ParseWarningTag(line).Kind);
  }
  BTN_NEXT = new QPushButton(Q8(u8"続行"), this);
  BTN_NEXT->setObjectName(QStringLiteral("BTN_NEXT"));
  BTN_NEXT->setDefault(true);
  BTN_Cancel = new QPushButton(Q8(u8"中止"), this);
  BTN_Cancel->setObjectName(QStringLiteral("BTN_Cancel"));
  SB_Help = new QToolButton(this);
  SB_Help->setObjectName(QStringLiteral("SB_Help"));
  SB_Help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  Label1 = new QLabel(Q8(u8"ダブルクリックで警告/注意の詳細を表示"), this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(Label1, 1);
  row->addWidget(SB_Help);
  row->addWidget(BTN_NEXT);
  row->addWidget(BTN_Cancel);
  layout->addLayout(row);
  resize(417 + 20, 116 + 40);

  connect(BTN_NEXT, &QPushButton::clicked, this, &QDialog::accept);
  connect(BTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(LB, &QListWidget::itemDoubleClicked, this, [this] { LBDblClick(); });
  connect(SB_Help, &QToolButton::clicked, this, [this] { SB_HelpClick(); });
}

// Works from the current item, not from the one the signal carries. Without a current, selected
// item it does nothing.
void TWarningForm::LBDblClick() {
  QListWidgetItem* item = LB->currentItem();
  if (!item || !item->isSelected()) return;
  // The topic comes from the row's full text, converted back from the form it is shown in.
  if (OnHelp) OnHelp(WarningHelpTopic(tv::FromQ(item->text())));
}

void TWarningForm::SB_HelpClick() {
  if (OnHelp) OnHelp(200);
}
