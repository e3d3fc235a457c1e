// The one-line fields of the compose window whose text becomes a header.
#include "compose/ui/HeaderFieldEdit.h"

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

#include "editor/StandIns.h"
#include "editor/widget/EditorSupport.h"
#include "platform/core/CodePage.h"

namespace {

// Every change of the text passes here, whatever made it: a key, an input method, a paste, a drop, setText.
class TControlFilter final : public QValidator {
public:
  TControlFilter(QObject* parent, std::function<void(int)> dropped) : QValidator(parent), FDropped(std::move(dropped)) {}
  State validate(QString& input, int& pos) const override {
    WideString text = input.toStdU16String();
    const int dropped = tv::MakeHeaderLine(text);
    const QString clean = QString::fromStdU16String(text);
    if (clean != input) {
      WideString head = input.left(pos).toStdU16String();
      (void)tv::MakeHeaderLine(head);
      pos = static_cast<int>(std::min(head.size(), text.size()));
      input = clean;
      if (dropped > 0) FDropped(dropped);
    }
    return Acceptable;
  }

private:
  std::function<void(int)> FDropped;
};

bool OneCharacter(const WideString& s) {
  const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  return (s.size() == 1 && !high(s[0]) && !low(s[0])) || (s.size() == 2 && high(s[0]) && low(s[1]));
}

}  // namespace

THeaderFieldEdit::THeaderFieldEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TControlFilter(this, [this](int dropped) { Tell(dropped); }));
}

void THeaderFieldEdit::Tell(int dropped) {
  if (dropped > 0 && OnControlsDropped) OnControlsDropped(dropped);
}

QString THeaderFieldEdit::FieldText(const QMimeData& Data, int& Dropped) {
  QString text = Data.text();
  // The body's own copy tells what its "?" stand for; when that account is of this very text (as many "?" as
  // it names), each "?" that stands for one known character becomes that character. A "?" that may stand for
  // any of several stays.
  TStandInList standIns;
  int bodyDropped = 0;
  const AnsiString rows = TakeEditorText(Data, standIns, bodyDropped);
  if (!standIns.empty()) {
    const std::vector<WideString> lost = LostByOrder(rows, standIns);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype end = nul < 0 ? text.size() : nul;
    if (static_cast<std::size_t>(text.left(end).count(QChar(u'?'))) == lost.size()) {
      QString out;
      std::size_t k = 0;
      for (qsizetype i = 0; i < text.size(); ++i) {
        if (i < end && text[i] == QChar(u'?')) {
          const WideString& meant = lost[k++];
          out += OneCharacter(meant) ? QString::fromStdU16String(meant) : QStringLiteral("?");
        } else {
          out += text[i];
        }
      }
      text = out;
    }
  }
  WideString wide = text.toStdU16String();
  Dropped = tv::MakeHeaderLine(wide);
  return QString::fromStdU16String(wide);
}

void THeaderFieldEdit::Paste() {
  if (isReadOnly()) return;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  int dropped = 0;
  const QString text = data && data->hasText() ? FieldText(*data, dropped) : QString();
  // As the line edit's own paste: nothing to put in and nothing selected does nothing.
  if (text.isEmpty() && !hasSelectedText()) return;
  insert(text);
  Tell(dropped);
}

QMenu* THeaderFieldEdit::CreateFieldMenu() {
  QMenu* menu = createStandardContextMenu();
  // The paste item is the one bound to the line edit's own paste.
  for (QAction* action : menu->actions()) {
    // Bound by name or by member, as the Qt version does it.
    const bool byName = disconnect(action, SIGNAL(triggered()), this, SLOT(paste()));
    if (!byName && !disconnect(action, &QAction::triggered, this, &QLineEdit::paste)) continue;
    action->setObjectName(QStringLiteral("edit-paste"));
    connect(action, &QAction::triggered, this, [this] { Paste(); });
  }
  return menu;
}

void THeaderFieldEdit::keyPressEvent(QKeyEvent* event) {
  // Ctrl+V and Shift+Insert.
  if (event->matches(QKeySequence::Paste)) {
    Paste();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void THeaderFieldEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateFieldMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void THeaderFieldEdit::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (isReadOnly() || !data || !data->hasText()) return QLineEdit::dropEvent(event);
  int dropped = 0;
  QMimeData fitted;
  fitted.setText(FieldText(*data, dropped));
  QDropEvent drop(event->position(), event->possibleActions(), &fitted, event->buttons(), event->modifiers());
  drop.setDropAction(event->dropAction());
  QLineEdit::dropEvent(&drop);
  event->setDropAction(drop.dropAction());
  event->setAccepted(drop.isAccepted());
  Tell(dropped);
}
