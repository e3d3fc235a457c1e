// The editor widget's input: keys, typed text and the input method, the mouse, the clipboard and the
// context menu, mapped onto the editing operations of TTextEditorEdit.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include "editor/widget/EditorSupport.h"
#include "platform/core/CodePage.h"
#include "editor/widget/TextEditor.h"
#include "editor/widget/TextEditorPopupMenu.h"

namespace {

// The box format as a MIME type; its data is the copied text (UTF-8).
const QString kBoxMime = QStringLiteral("application/x-qt-windows-mime;value=\"Editor Box Selection\"");

// The clipboard's text up to a NUL, as the rows take it.
QString ClipboardText() {
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  if (m == nullptr) return {};
  QString t = m->text();
  if (const qsizetype nul = t.indexOf(QChar(u'\0')); nul >= 0) t.truncate(nul);
  return t;
}

// The system clipboard: Unicode text with LF line ends, plus the box format for a box copy and the editor's
// own record of what its "?" stand for.
class TQtClipboard : public TEditorClipboard {
public:
  [[nodiscard]] bool HasText() const override {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m != nullptr && m->hasText();
  }
  [[nodiscard]] AnsiString GetText(bool& Box, TStandInList* StandIns) const override {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    Box = m != nullptr && m->hasFormat(kBoxMime);
    TStandInList standIns;
    int dropped = 0;
    const AnsiString text = m != nullptr ? TakeEditorText(*m, standIns, dropped) : AnsiString();
    if (StandIns) *StandIns = std::move(standIns);
    return text;
  }
  void SetText(const AnsiString& Text, bool Box, const TStandInList& StandIns) override {
    auto* m = new QMimeData;
    PutEditorText(*m, Text, StandIns);
    if (Box) m->setData(kBoxMime, m->text().toUtf8());
    QGuiApplication::clipboard()->setMimeData(m);
  }
};

std::int32_t EditorKey(int Key) {
  switch (Key) {
    case Qt::Key_PageUp: return ekPrior;
    case Qt::Key_PageDown: return ekNext;
    case Qt::Key_End: return ekEnd;
    case Qt::Key_Home: return ekHome;
    case Qt::Key_Left: return ekLeft;
    case Qt::Key_Up: return ekUp;
    case Qt::Key_Right: return ekRight;
    case Qt::Key_Down: return ekDown;
    case Qt::Key_Delete: return ekDelete;
    default: return 0;
  }
}

// Shift turns the digit keys into symbols that depend on the layout: take the digit from the key's place.
QKeyCombination MenuKey(const QKeyEvent* Event) {
  int key = Event->key();
  const quint32 scan = Event->nativeScanCode();
  if ((key < Qt::Key_0 || key > Qt::Key_9) && scan >= 10 && scan <= 19 && (Event->modifiers() & Qt::ControlModifier))
    key = Qt::Key_0 + static_cast<int>((scan - 9) % 10);
  return QKeyCombination(Event->modifiers(), static_cast<Qt::Key>(key));
}

}  // namespace

void TTextEditor::InitInput() {
  FOwnMenu = new TTextEditorPopupMenu(this);
  FPopupMenu = FOwnMenu;
  viewport()->setMouseTracking(true);
}

void TTextEditor::SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }

TEditorClipboard& TTextEditor::Clipboard() {
  static TQtClipboard clipboard;
  return clipboard;
}

bool TTextEditor::ClipboardTextAccepted() {
  const QString text = ClipboardText();
  if (!AcceptForeignText(text)) return false;
  int dropped = 0;
  (void)WithoutControls(text, dropped);
  TellControlsDropped(dropped);
  return true;
}

void TTextEditor::TellControlsDropped(int Count) {
  if (Count == 0) return;
  if (OnControlsDropped) {
    OnControlsDropped(Count);
    return;
  }
  QToolTip::showText(viewport()->mapToGlobal(CaretRect().bottomLeft()), ControlsDroppedText(Count), this);
}

bool TTextEditor::AcceptForeignText(const QString& Text) {
  return !OnLossyText || !EditorAlters(Text) || OnLossyText(Text);
}

void TTextEditor::TypeForeignText(const QString& Text) {
  if (ReadOnly() || Text.isEmpty()) return;
  bool lossy = false;
  const AnsiString ansi = EditorToAnsi(Text, &lossy);
  if (!lossy) {
    // Typing goes on: a refusal named before is done with.
    if (QToolTip::isVisible()) QToolTip::hideText();
    TypeText(ansi);
    return;
  }
  const WideString lostWide = tv::LostCharacters(
      tv::kSystemCodePage, std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()),
                                               static_cast<std::size_t>(Text.size())));
  const QString lost = QString::fromStdU16String(lostWide);
  if (OnRefusedText) {
    OnRefusedText(Text, lost);
    return;
  }
  QApplication::beep();
  const QString tip = QString::fromUtf8("「%1」は Shift_JIS にない文字のため入力できません").arg(lost);
  QToolTip::showText(viewport()->mapToGlobal(CaretRect().bottomLeft()), tip, this);
}

void TTextEditor::CursorKindChanged() {
  const TTextEditorCursors& cursors = FCaret.Cursors;
  const std::int32_t kind = CursorKind();
  if (kind == ckDragSelCursor || kind == ckDragSelCopyCursor) {
    // A drag shows its cursor wherever the mouse goes.
    const QCursor c = EditorCursor(kind == ckDragSelCursor ? cursors.DragSelCursor : cursors.DragSelCopyCursor);
    if (FOverrideCursor) QGuiApplication::changeOverrideCursor(c);
    else QGuiApplication::setOverrideCursor(c);
    FOverrideCursor = true;
    return;
  }
  if (FOverrideCursor) {
    QGuiApplication::restoreOverrideCursor();
    FOverrideCursor = false;
  }
  const TCursor id = kind == ckLeftMarginCursor  ? cursors.LeftMarginCursor
                     : kind == ckTopMarginCursor ? cursors.TopMarginCursor
                     : kind == ckInSelCursor     ? cursors.InSelCursor
                                                 : cursors.DefaultCursor;
  viewport()->setCursor(EditorCursor(id));
}

bool TTextEditor::event(QEvent* Event) {
  if (Event->type() == QEvent::ShortcutOverride) {
    // The menu's shortcuts win over the window's while the editor has the focus.
    auto* k = static_cast<QKeyEvent*>(Event);
    if (FPopupMenu == FOwnMenu && FOwnMenu != nullptr && FOwnMenu->HasShortcut(MenuKey(k))) {
      Event->accept();
      return true;
    }
  } else if (Event->type() == QEvent::KeyPress) {
    // Tab stays in the editor when it wants tabs, instead of moving the focus.
    auto* k = static_cast<QKeyEvent*>(Event);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && WantTabs) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(Event);
}

void TTextEditor::keyPressEvent(QKeyEvent* Event) {
  const Qt::KeyboardModifiers mods = Event->modifiers();
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  if (DragState() != dsNone || (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    // While a selection drag is armed or running only Ctrl and Esc count.
    if (Event->key() == Qt::Key_Control) DragKey(kKeyControl, true);
    else if (Event->key() == Qt::Key_Escape) DragKey(kKeyEscape, true);
    Event->accept();
    return;
  }
  // A form's own menu replaces the editor's keys, except the clipboard's: those reach the editor when the
  // window took them for nothing of its own, so every editor copies, cuts and pastes with them.
  if (FOwnMenu != nullptr && FOwnMenu->RunShortcut(MenuKey(Event), FPopupMenu != FOwnMenu)) {
    Event->accept();
    return;
  }
  if (const std::int32_t key = EditorKey(Event->key()); key != 0) {
    KeyDown(key, shift, ctrl, Event->isAutoRepeat());
    Event->accept();
    return;
  }
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!WantReturns) {
        Event->ignore();  // the dialog's default button takes it
        return;
      }
      KeyEnter(shift);
      break;
    case Qt::Key_Backspace:
      KeyBackspace();
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!WantTabs) {
        Event->ignore();
        return;
      }
      KeyTab(shift || Event->key() == Qt::Key_Backtab, ctrl);
      break;
    default: {
      const QString text = Event->text();
      if (text.isEmpty() || ctrl || (mods & Qt::AltModifier) || text.at(0).unicode() < 0x20) {
        QAbstractScrollArea::keyPressEvent(Event);
        return;
      }
      TypeForeignText(text);
      break;
    }
  }
  Event->accept();
}

void TTextEditor::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Control && DragState() == dsDragging) DragKey(kKeyControl, false);
  if (!Event->isAutoRepeat()) KeyUp();
  QAbstractScrollArea::keyReleaseEvent(Event);
}

void TTextEditor::inputMethodEvent(QInputMethodEvent* Event) {
  TypeForeignText(Event->commitString());
  if (FPreedit != Event->preeditString()) {
    FPreedit = Event->preeditString();
    viewport()->update();
  }
  Event->accept();
}

QVariant TTextEditor::InputQuery(Qt::InputMethodQuery Query) const {
  switch (Query) {
    case Qt::ImSurroundingText: return EditorToQString(GetRowString(CaretRow()));
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
      const AnsiString s = GetRowString(CaretRow());
      return EditorToQString(s.substr(0, static_cast<std::size_t>(std::min<std::int32_t>(CaretByteIndex(), static_cast<std::int32_t>(s.size()))))).size();
    }
    case Qt::ImEnabled: return !ReadOnly();
    default: return {};
  }
}

void TTextEditor::mousePressEvent(QMouseEvent* Event) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (Event->button() != Qt::LeftButton) return;
  const QPoint pt = Event->position().toPoint();
  MouseDown(pt.x(), pt.y(), Event->modifiers() & Qt::ShiftModifier, FCaret.SelDragMode == dmAutomatic);
}

void TTextEditor::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pt = Event->position().toPoint();
  MouseMove(pt.x(), pt.y(), Event->buttons() & Qt::LeftButton, Event->modifiers() & Qt::ControlModifier);
}

void TTextEditor::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const QPoint pt = Event->position().toPoint();
  MouseUp(pt.x(), pt.y(), Event->modifiers() & Qt::ControlModifier);
}

void TTextEditor::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (DragState() != dsNone) return;
  mousePressEvent(Event);
}

void TTextEditor::contextMenuEvent(QContextMenuEvent* Event) {
  if (FPopupMenu == nullptr) return;
  FPopupMenu->popup(Event->globalPos());
}
