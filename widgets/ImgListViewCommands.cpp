// The image list view's file commands from the keyboard: delete to the trash, cut, copy, paste, select and
// invert. None of them ever replaces or unlinks a file.
#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ImgListView.h"

namespace {

// Ordinary file URLs do not say whether the files were cut or copied, so ShellCommand stores that
// word under this extra format and Paste reads it back.
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

QUrl UrlOf(const AnsiString& path) { return QUrl::fromLocalFile(QString::fromUtf8(tv::ToSystemPath(path))); }

// Local files only: another host, or a NUL smuggled in as "%00", is refused.
std::optional<AnsiString> LocalPath(const QUrl& url) {
  if (!url.isLocalFile() || !url.host().isEmpty() || url.toEncoded().contains("%00")) return std::nullopt;
  const QString local = url.toLocalFile();
  if (local.isEmpty() || local.contains(QChar(0))) return std::nullopt;
  return tv::FromSystemPath(local.toStdString());
}

// "/pics/a.png" gives "a.png"; a name without a slash comes back whole, and a path ending in a
// slash gives an empty name.
AnsiString BaseName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Copies to target or, when that is taken, to the next free name in the way moves name them ("a_1.txt").
bool CopyFileNoReplace(const AnsiString& source, const AnsiString& target) {
  namespace fs = std::filesystem;
  const AnsiString name = BaseName(target);
  // Keeps the trailing slash, so a candidate is made by plain joining: "/pics/a.txt" splits into
  // "/pics/" and "a.txt".
  const AnsiString dir = target.substr(0, target.size() - name.size());
  const std::size_t dot = name.rfind('.');
  // A leading dot does not begin an extension: ".profile" becomes ".profile_1", while "a.tar.gz"
  // becomes "a.tar_1.gz".
  const bool hasExt = dot != AnsiString::npos && dot > 0;
  const AnsiString stem = hasExt ? name.substr(0, dot) : name, ext = hasExt ? name.substr(dot) : AnsiString();
  const fs::path from = tv::ToSystemPath(source);
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is not handled as a folder here.
  const bool folder = fs::is_directory(fs::symlink_status(from, ec));
  // Tries the plain name first, then the suffixes _1 to _9999, and gives up with false after that.
  for (int n = 0; n < 10000; ++n) {
    const AnsiString candidate = dir + (n == 0 ? name : stem + "_" + std::to_string(n) + ext);
    const fs::path to = tv::ToSystemPath(candidate);
    if (folder) {
      // create_directory both tests and claims the name: false without an error means that the
      // directory was already there, so the next number is tried. Merging into an existing folder
      // is thereby avoided.
      if (!fs::create_directory(to, ec)) {
        if (ec) return false;
        continue;  // taken
      }
      fs::copy(from, to, fs::copy_options::recursive, ec);
      return !ec;
    }
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    // With copy_options::none an existing target is an error, which covers a file that appears
    // after the check above. That one error moves on to the next number; others end the copy.
    if (fs::copy_file(from, to, fs::copy_options::none, ec)) return true;
    if (ec != std::errc::file_exists) return false;
  }
  return false;
}

std::vector<TImgListItem*> TCustomImgListView::SelectedItems() const {
  std::vector<TImgListItem*> items;
  // Rows without an item, and items without a name, are left out, so callers may use the pointers
  // and paths directly.
  for (int row : HostSelection())
    if (TImgListItem* item = Items.GetItem(row); item != nullptr && item->HasName()) items.push_back(item);
  return items;
}

void TCustomImgListView::InvertSelection() {
  for (int row = 0; row < FControlCount; ++row)
    selectionModel()->select(FModel->index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// Paste works without a selection. The other verbs are all or nothing: one selected item lacking
// the needed attribute refuses the whole command. Cut asks for the same right as delete, because
// the later Paste moves the files away.
bool TCustomImgListView::ShellCommand(TShellVerb verb) {
  if (verb == svPaste) return Paste();
  const std::vector<TImgListItem*> items = SelectedItems();
  if (items.empty()) return false;
  const unsigned need = verb == svCopy ? saCanCopy : saCanDelete;
  for (TImgListItem* item : items)
    if (!item->HasAttributes(need)) return false;
  std::vector<AnsiString> paths;
  for (TImgListItem* item : items) paths.push_back(item->GetPath());
  if (verb == svDelete) {
    if (tv::MessageDlg(tv::Q8(u8"選択したファイルをごみ箱に移動しますか？"), tv::TMsgDlgType::mtConfirmation,
                       tv::mbYes | tv::mbNo) != tv::mrYes)
      return false;
    // The workers are stopped before files leave the disk and before Items changes.
    StopWorkers();
    bool all = true;
    // The call stands to the left of &&, so a failure does not keep the remaining files from being
    // tried.
    for (const AnsiString& path : paths)
      all = QFile::moveToTrash(QString::fromUtf8(tv::ToSystemPath(path))) && all;
    if (FViewMode == ivmFolder) {
      Refill();
    } else {
      // A file list has no folder to read again, so entries whose file is gone are dropped one by
      // one. Counting down keeps the indexes still to be visited valid after a Delete; files that
      // could not be moved stay listed.
      for (int i = Items.Count() - 1; i >= 0; --i)
        if (Items.GetItem(i)->HasName() && !tv::PathExists(Items.GetItem(i)->GetPath())) Items.Delete(i);
      SetControlCount(Items.Count());
    }
    return all;
  }
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray copied = verb == svCut ? "cut" : "copy";
  for (const AnsiString& path : paths) {
    urls << UrlOf(path);
    // Two copied files give "copy", then one encoded URL per line, with no newline at the end.
    // Cutting changes nothing on disk until Paste runs.
    copied += "\n" + UrlOf(path).toEncoded();
  }
  data->setUrls(urls);
  data->setData(kCopiedFiles, copied);
  // The clipboard takes ownership of data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  return true;
}

bool TCustomImgListView::Paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (data == nullptr || !data->hasUrls()) return false;
  // Without the extra format data() is empty and the paste counts as a copy.
  const bool cut = data->data(kCopiedFiles).startsWith("cut");
  // The paths are taken out first, because the mime data belongs to the clipboard and is gone
  // after clear().
  std::vector<AnsiString> sources;
  for (const QUrl& url : data->urls())
    if (std::optional<AnsiString> path = LocalPath(url); path && tv::PathExists(*path)) sources.push_back(*path);
  if (sources.empty()) return false;
  // In file mode a paste just adds list entries: no file is moved or copied, even after a cut.
  if (FViewMode == ivmFile) {
    for (const AnsiString& path : sources) AddFile(path);
    return true;
  }
  if (FFolder.empty() || !Items.FolderHasAttributes(saDropTarget)) return false;
  StopWorkers();
  bool all = true;
  for (const AnsiString& source : sources) {
    // The root folder already ends in a slash, so "/" and "a.png" give "/a.png" and not "//a.png".
    const AnsiString target = (FFolder == "/" ? "/" : FFolder + "/") + BaseName(source);
    if (cut) {
      // Cutting and pasting within one folder leaves the file alone and is no failure. A copy
      // there goes on and gets a numbered name.
      if (source == target) continue;
      all = tv::MoveNoReplace(source, target).has_value() && all;
    } else {
      all = CopyFileNoReplace(source, target) && all;
    }
  }
  // The clipboard is emptied so that the same paths are not moved a second time.
  if (cut) QApplication::clipboard()->clear();
  Refill();
  return all;
}

// Keep this in step with keyPressEvent, which acts on these keys, apart from Space, which it
// leaves to QListView.
bool TCustomImgListView::IsOwnKey(const QKeyEvent& e) {
  // The mask drops the keypad modifier, so Delete on the numeric pad matches too.
  const Qt::KeyboardModifiers mods = e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  switch (e.key()) {
    case Qt::Key_Delete:
    case Qt::Key_F2: return mods == Qt::NoModifier;
    case Qt::Key_C:
    case Qt::Key_X:
    case Qt::Key_V:
    case Qt::Key_A:
    case Qt::Key_I: return mods == Qt::ControlModifier;
    // Selects (Space) and toggles (Ctrl+Space) the current item.
    case Qt::Key_Space: return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    default: return false;
  }
}

void TCustomImgListView::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // The command's result is not used: the key counts as handled even when nothing was selected or
  // the user said no.
  if (mods == Qt::NoModifier && e->key() == Qt::Key_Delete) {
    ShellCommand(svDelete);
    return;
  }
  if (mods == Qt::NoModifier && e->key() == Qt::Key_F2) {
    EditCurrent();
    return;
  }
  if (mods == Qt::ControlModifier) {
    switch (e->key()) {
      case Qt::Key_C: ShellCommand(svCopy); return;
      case Qt::Key_X: ShellCommand(svCut); return;
      case Qt::Key_V: ShellCommand(svPaste); return;
      case Qt::Key_A: SelectAll(); return;
      case Qt::Key_I: InvertSelection(); return;
      default: break;
    }
  }
  QListView::keyPressEvent(e);
}
