// Dragging files out of the image list view and dropping files on it. A drop never replaces an existing file.
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "platform/core/Files.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ImgListView.h"

namespace {

// Applies the same tests as LocalPath does for a paste, but whether the file exists is not asked
// here.
std::optional<AnsiString> LocalFile(const QUrl& url) {
  if (!url.isLocalFile() || !url.host().isEmpty() || url.toEncoded().contains("%00")) return std::nullopt;
  const QString local = url.toLocalFile();
  if (local.isEmpty() || local.contains(QChar(0))) return std::nullopt;
  return tv::FromSystemPath(local.toStdString());
}

AnsiString BaseName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Packs keys and buttons into the one bit set that the OnFileDrag handlers receive: Ctrl held with
// the left button gives DragShift::Ctrl | DragShift::Left.
unsigned ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  unsigned s = 0;
  if (mods & Qt::ShiftModifier) s |= DragShift::Shift;
  if (mods & Qt::AltModifier) s |= DragShift::Alt;
  if (mods & Qt::ControlModifier) s |= DragShift::Ctrl;
  if (buttons & Qt::LeftButton) s |= DragShift::Left;
  if (buttons & Qt::RightButton) s |= DragShift::Right;
  if (buttons & Qt::MiddleButton) s |= DragShift::Middle;
  return s;
}

}  // namespace

// Defined in ImgListViewCommands.cpp; the two signatures must stay the same or the program no
// longer links.
bool CopyFileNoReplace(const AnsiString& source, const AnsiString& target);

int TFileDataObject::GetCount() { return static_cast<int>(GetFiles().size()); }

// The URLs are decoded at the first call and kept, and GetCount goes through here too. FRead,
// rather than an empty list, marks the work as done, so a drag without usable files is not decoded
// again. The reference is valid as long as this object.
const std::vector<AnsiString>& TFileDataObject::GetFiles() {
  if (!FRead && FData != nullptr) {
    FRead = true;
    for (const QUrl& url : FData->urls())
      if (std::optional<AnsiString> path = LocalFile(url)) FFiles.push_back(*path);
  }
  return FFiles;
}

// Ctrl with Shift links, Ctrl alone copies, and anything else moves, including Shift alone.
Qt::DropAction TCustomImgListView::EffectFor(Qt::KeyboardModifiers mods) const {
  const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
  if (ctrl && shift) return Qt::LinkAction;
  return ctrl ? Qt::CopyAction : Qt::MoveAction;
}

// Scrolls one step when the pointer is within a text line's height of an edge. With a height of 16
// in a viewport 400 high, y below 16 scrolls up and y above 384 scrolls down. The two axes are
// tested apart, so a corner scrolls both ways.
void TCustomImgListView::AutoScroll(const QPoint& pos) {
  const qint64 now = Clock ? Clock() : QDateTime::currentMSecsSinceEpoch();
  // At most one scroll in 300 ms: after one at 1000, a move at 1200 is ignored and one at 1300
  // counts. FLastScroll changes only when something scrolled, so the wait does not start while the
  // pointer is in the middle.
  if (now - FLastScroll < 300) return;
  const int margin = fontMetrics().height();
  const QRect r = viewport()->rect();
  bool scrolled = false;
  if (pos.y() < margin) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    scrolled = true;
  } else if (pos.y() > r.height() - margin) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    scrolled = true;
  }
  if (pos.x() < margin) {
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    scrolled = true;
  } else if (pos.x() > r.width() - margin) {
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    scrolled = true;
  }
  if (scrolled) FLastScroll = now;
}

void TCustomImgListView::dragEnterEvent(QDragEnterEvent* e) {
  TFileDataObject files(e->mimeData());
  if (!FDefaultExec.DropTarget() || files.GetCount() == 0) {
    e->ignore();
    return;
  }
  bool accept = true;
  // The handler can refuse the drag through accept, which is read after the call.
  if (OnFileDragEnter)
    OnFileDragEnter(this, files, ShiftOf(e->modifiers(), e->buttons()), e->position().toPoint(), accept);
  if (!accept) {
    e->ignore();
    return;
  }
  // The action is set first and confirmed with accept(); acceptProposedAction() would put the
  // proposed action back in its place.
  e->setDropAction(EffectFor(e->modifiers()));
  e->accept();
}

void TCustomImgListView::dragMoveEvent(QDragMoveEvent* e) {
  TFileDataObject files(e->mimeData());
  if (!FDefaultExec.DropTarget() || files.GetCount() == 0) {
    e->ignore();
    return;
  }
  const QPoint pos = e->position().toPoint();
  // Scrolling comes before indexAt, so the row is looked up in the position the user now sees.
  AutoScroll(pos);
  const int old = FDropHighlight;
  // The highlight is worked out anew at each move and stays -1 unless the pointer is on a folder
  // that takes drops. Only a change repaints, and then both the old row and the new one.
  FDropHighlight = -1;
  if (FViewMode == ivmFolder) {
    const QModelIndex at = indexAt(pos);
    TImgListItem* item = at.isValid() ? Items.GetItem(at.row()) : nullptr;
    if (item != nullptr && item->IsFolder && item->HasAttributes(saDropTarget)) FDropHighlight = at.row();
  }
  if (old != FDropHighlight) {
    RedrawItem(old);
    RedrawItem(FDropHighlight);
  }
  bool accept = true;
  if (OnFileDragOver) OnFileDragOver(this, files, ShiftOf(e->modifiers(), e->buttons()), pos, accept);
  // A file list takes files anywhere. A folder view needs a highlighted folder under the pointer
  // or an open folder that accepts drops.
  const bool target = FViewMode == ivmFile || FDropHighlight >= 0 || Items.FolderHasAttributes(saDropTarget);
  if (!accept || !target) {
    e->ignore();
    return;
  }
  e->setDropAction(EffectFor(e->modifiers()));
  e->accept();
}

void TCustomImgListView::dragLeaveEvent(QDragLeaveEvent* e) {
  // The row has to be passed on before the field is reset, or the old highlight would not be
  // redrawn.
  RedrawItem(FDropHighlight);
  FDropHighlight = -1;
  if (OnFileDragLeave) OnFileDragLeave(this);
  e->accept();
}

void TCustomImgListView::dropEvent(QDropEvent* e) {
  TFileDataObject files(e->mimeData());
  // Kept aside because the field is cleared next, while the target folder is chosen from it
  // further down.
  const int highlight = FDropHighlight;
  RedrawItem(FDropHighlight);
  FDropHighlight = -1;
  // State 3 is set by mouseMoveEvent once a left drag has begun. This event then runs inside that
  // drag's exec(), so the state still tells the view's own drag from a foreign one.
  const bool ownLeftDrag = FDragState == 3;
  FDragState = 0;
  bool accept = true;
  if (OnFileDragDrop)
    OnFileDragDrop(this, files, ShiftOf(e->modifiers(), e->buttons()), e->position().toPoint(), accept);
  if (!accept || files.GetCount() == 0) {
    e->ignore();
    return;
  }
  const Qt::DropAction action = EffectFor(e->modifiers());
  if (FViewMode == ivmFile) {
    for (const AnsiString& f : files.GetFiles()) AddFile(f);
  } else {
    if (ownLeftDrag) {  // the view's own left drag dropped on itself
      e->ignore();
      return;
    }
    TImgListItem* target = Items.GetItem(highlight);
    // A copy of the path, since the transfer and Refill change the items. Without a target item
    // the files go to the open folder.
    const AnsiString dir = target != nullptr ? target->GetPath() : FFolder;
    if (dir.empty()) return;
    TransferFiles(files.GetFiles(), dir, action);
    Refill();
  }
  e->setDropAction(action);
  e->accept();
}

bool TCustomImgListView::TransferFiles(const std::vector<AnsiString>& files, const AnsiString& dir,
                                       Qt::DropAction action) {
  StopWorkers();
  bool all = true;
  // A failed file makes the result false but does not stop the others.
  for (const AnsiString& source : files) {
    const AnsiString target = (dir == "/" ? "/" : dir + "/") + BaseName(source);
    if (action == Qt::MoveAction) {
      // A file dropped on the folder it already lies in stays there and counts as done.
      if (source == target) continue;
      all = tv::MoveNoReplace(source, target).has_value() && all;
    } else if (action == Qt::LinkAction) {
      // Links are numbered after the whole name, unlike copies: when "a.png" is taken the link
      // becomes "a.png_1". symlink itself fails on a name that exists, so nothing is replaced even
      // if one turns up after the check.
      AnsiString link = target;
      for (int n = 1; tv::PathExists(link) || ::access(tv::ToSystemPath(link).c_str(), F_OK) == 0; ++n)
        link = target + "_" + std::to_string(n);
      all = ::symlink(tv::ToSystemPath(source).c_str(), tv::ToSystemPath(link).c_str()) == 0 && all;
    } else {
      all = CopyFileNoReplace(source, target) && all;
    }
  }
  return all;
}

// FDragState is 0 for no drag, 1 or 2 when a left or right press may become one, and 3 or 4 while
// it runs. Only a press on a selected item arms it, because the drag carries the selection.
void TCustomImgListView::mousePressEvent(QMouseEvent* e) {
  const QModelIndex at = indexAt(e->position().toPoint());
  // Asked before the base class handles the press, since that may change the selection.
  const bool onSelected = at.isValid() && selectionModel()->isSelected(FModel->index(at.row(), 0));
  if (onSelected && e->button() == Qt::LeftButton)
    FDragState = 1;
  else if (onSelected && e->button() == Qt::RightButton)
    FDragState = 2;
  else
    FDragState = 0;
  FPressPoint = e->position().toPoint();
  QListView::mousePressEvent(e);
}

void TCustomImgListView::mouseMoveEvent(QMouseEvent* e) {
  if (FDefaultExec.DropSource && (FDragState == 1 || FDragState == 2)) {
    const QPoint d = e->position().toPoint() - FPressPoint;
    const Qt::MouseButton button = FDragState == 1 ? Qt::LeftButton : Qt::RightButton;
    const int threshold = QApplication::startDragDistance();
    // The armed button must still be down and the pointer more than the threshold away on one
    // axis: with a threshold of 10, a move of (11, 0) starts the drag and (10, 10) does not.
    if ((e->buttons() & button) && (std::abs(d.x()) > threshold || std::abs(d.y()) > threshold)) {
      // Turns 1 into 3 and 2 into 4, so moves handled during exec() cannot start a second drag and
      // dropEvent can recognise its own.
      FDragState += 2;
      Qt::DropActions allowed;
      if (FDefaultExec.DragType & idtCopy) allowed |= Qt::CopyAction;
      if (FDefaultExec.DragType & idtMove) allowed |= Qt::MoveAction;
      if (FDefaultExec.DragType & idtLink) allowed |= Qt::LinkAction;
      QList<QUrl> urls;
      for (const AnsiString& path : Items.SelectionPaths())
        urls << QUrl::fromLocalFile(QString::fromUtf8(tv::ToSystemPath(path)));
      if (!urls.isEmpty() && allowed) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        // Qt deletes the drag object after exec(), and the drag owns its mime data.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // Blocks until the drop or a cancel; copy is the action suggested by default.
        drag->exec(allowed, Qt::CopyAction);
        // The receiver may have moved files away, so the folder is read again whatever exec()
        // returned.
        if (FViewMode == ivmFolder) Refill();
      }
      // Also reached when there was nothing to drag; the next press decides anew.
      FDragState = 0;
      return;
    }
  }
  // While a file drag may start, the view does not rubber-band select.
  if (FDragState == 1 || FDragState == 2) return;
  QListView::mouseMoveEvent(e);
}

void TCustomImgListView::mouseReleaseEvent(QMouseEvent* e) {
  // A press released before the threshold was a plain click, so the drag is disarmed.
  FDragState = 0;
  QListView::mouseReleaseEvent(e);
}
