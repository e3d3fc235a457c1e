// Path field with a reference button: the button's dialogs and the unfocused drawing.
#include "widgets/FilePathEdit.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace tv {

// Shortens a path to the width that measure reports, keeping the last component whole and cutting
// characters from the end of what precedes it. A path that fits comes back unchanged.
QString PathEllipsis(const QString& path, int width, const std::function<int(const QString&)>& measure) {
  if (measure(path) <= width) return path;
  const QString dots = QStringLiteral("...");
  // A folder path's trailing separator belongs to its last component.
  const qsizetype split = path.size() > 1 ? path.lastIndexOf(u'/', path.size() - 2) : -1;
  // No separator apart from a trailing one: "readme.txt" is tried as "readme.tx...", then one
  // character less each time, so the first fit is the longest. If nothing fits, the dots are
  // returned even when they are too wide.
  if (split < 0) {
    for (qsizetype n = path.size() - 1; n > 0; --n)
      if (measure(path.left(n) + dots) <= width) return path.left(n) + dots;
    return dots;
  }
  // For "/home/user/docs/" the split is at index 10, so last is "/docs/" and the first attempt is
  // "/home/user.../docs/".
  const QString last = path.mid(split);
  for (qsizetype n = split; n > 0; --n)
    if (measure(path.left(n) + dots + last) <= width) return path.left(n) + dots + last;
  // Reached when no part of the front fits, or when the split is at 0 as in "/file", which gives
  // ".../file". This result may still exceed the width.
  return dots + last;
}

}  // namespace tv

namespace {

QIcon TextGlyph(const QString& text, int pointSize) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont f = p.font();
  f.setPointSize(pointSize);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 1, 16, 15), Qt::AlignCenter, text);
  return QIcon(pm);
}

// The theme's icon, else a simple drawing of our own.
QIcon ThemeGlyph(const QString& name, bool folder) {
  QIcon icon = QIcon::fromTheme(name);
  // A theme without this icon gives a null one, and only then is the substitute drawn.
  if (!icon.isNull()) return icon;
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(128, 96, 0));
  p.setBrush(QColor(240, 200, 80));
  if (folder) {
    p.drawRect(1, 4, 13, 10);
    p.drawRect(1, 2, 5, 2);
  } else {
    p.drawRect(1, 5, 12, 9);
    p.setBrush(QColor(255, 230, 140));
    p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(13, 14), QPoint(1, 14)}));
  }
  return QIcon(pm);
}

}  // namespace

TFilePathEdit::TFilePathEdit(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(4096);  // a Linux path, not the Windows limit
  // The button must exist before SetReferType and PlaceButton run, since both use it unchecked. As
  // a child widget it is deleted with the field.
  FButton = new QToolButton(this);
  FButton->setAutoRaise(true);
  FButton->setCursor(Qt::ArrowCursor);
  // Clicking the button leaves the keyboard focus where it is.
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setIconSize(QSize(16, 16));
  connect(FButton, &QToolButton::clicked, this, [this] { BrowseFolder(); });
  // textChanged also fires for changes made by SetText, so OnChange reports a path chosen in a
  // dialog just like typed text.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
  SetReferType(rtDot);
  PlaceButton();
}

AnsiString TFilePathEdit::Text() const { return tv::FromQ(text()); }

void TFilePathEdit::SetText(const AnsiString& path) { setText(tv::ToQ(path)); }

// Sets only the icon; BrowseFolder reads the type again at the click to choose the action. A new
// type needs a case in both switches.
void TFilePathEdit::SetReferType(TReferType value) {
  FReferType = value;
  switch (value) {
    case rtDot: FButton->setIcon(TextGlyph(QStringLiteral("…"), 9)); break;
    case rtDropDown: FButton->setIcon(TextGlyph(QStringLiteral("▼"), 7)); break;
    case rtShowOpen: FButton->setIcon(ThemeGlyph(QStringLiteral("document-open"), false)); break;
    case rtShowDirectory:
    case rtSelectDirectory: FButton->setIcon(ThemeGlyph(QStringLiteral("folder"), true)); break;
  }
}

void TFilePathEdit::SetFaultColor(TColor value) {
  FFaultColor = value;
  update();
}

void TFilePathEdit::SetCustomDraw(bool value) {
  FCustomDraw = value;
  update();
}

void TFilePathEdit::PlaceButton() {
  // The button is as wide as the style's scroll bar and ends at the right edge. The + 1 is there
  // because QRect::right() is the last pixel inside: for 0..199 and a width of 16, the button
  // starts at 184.
  const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const QRect r = contentsRect();
  FButton->setGeometry(r.right() - w + 1, r.top(), w, r.height());
  // The text never runs under the button.
  setTextMargins(0, 0, w, 0);
}

void TFilePathEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceButton();
}

void TFilePathEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) FButton->setEnabled(isEnabled());  // the icon greys with it
  // Either change can alter the scroll bar width or the field's contents, from which the button
  // and the text margin are computed.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) PlaceButton();
}

void TFilePathEdit::contextMenuEvent(QContextMenuEvent* event) {
  if (PopupMenu)
    PopupMenu->popup(event->globalPos());
  else
    QLineEdit::contextMenuEvent(event);
}

void TFilePathEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Deferred: a mouse press that gave the focus would place the cursor after us.
  if (AutoSelect) QTimer::singleShot(0, this, [this] { selectAll(); });
  // paintEvent draws differently with and without focus, so both focus handlers ask for a repaint.
  update();
}

void TFilePathEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  update();
}

void TFilePathEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // While editing, or with custom drawing off, the standard look stays. Otherwise the text just
  // drawn is painted over below.
  if (hasFocus() || !FCustomDraw) return;
  QPainter painter(this);
  QRect area = contentsRect();
  area.setRight(FButton->x() - 1);
  const AnsiString path = Text();
  // An empty path counts as not existing and gets FFaultColor. The check looks at the file system
  // on every unfocused repaint, so a file created meanwhile shows at the next one.
  const bool exists = !path.empty() && tv::PathExists(path);
  const QColor back = tv::WinColorToQColor(exists ? static_cast<TColor>(0x80000005u) : FFaultColor, &palette());
  painter.fillRect(area.adjusted(1, 1, -1, -1), back.isValid() ? back : palette().color(QPalette::Base));
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  const QFontMetrics fm(font());
  // The insets take 5 pixels from the width: an area of 184 leaves 179 for the shortened path. The
  // field's own text is not altered.
  const QRect textArea = area.adjusted(3, 0, -2, 0);
  const QString shown = tv::PathEllipsis(text(), textArea.width(), [&](const QString& s) { return fm.horizontalAdvance(s); });
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void TFilePathEdit::BrowseFolder() {
  // The handler may clear inherit to replace the built-in action entirely. It runs before InitDir
  // is worked out, so an InitDir it sets lasts only with AutoInitDir off.
  if (OnReferTo) {
    bool inherit = true;
    OnReferTo(this, inherit);
    if (!inherit) return;
  }
  // Our dialogs never change the process's current directory, so there is nothing to save and restore.
  if (AutoInitDir) {
    const AnsiString path = Text();
    if (!path.empty() && tv::FileExists(path)) {
      // "/data/a.txt" gives "/data/", and a file name without a slash gives an empty InitDir.
      const auto slash = path.rfind('/');
      InitDir = slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
    } else if (!path.empty() && tv::DirectoryExists(path)) {
      InitDir = path;
    } else {
      // An empty InitDir makes the dialogs skip setDirectory, so a folder from an earlier call
      // does not linger.
      InitDir.clear();
    }
  }
  switch (FReferType) {
    // This type has no action of its own; the click does something only through OnReferTo.
    case rtDot: break;
    case rtDropDown:
      if (PopupMenu) PopupMenu->popup(QCursor::pos());
      break;
    case rtShowOpen: AskOpenFile(); break;
    case rtShowDirectory: AskDirectory(false); break;
    case rtSelectDirectory: AskDirectory(true); break;
  }
}

namespace {

// "desc|pattern|desc|pattern" as the file dialog's name filters "desc (pattern pattern)".
QStringList NameFilters(const AnsiString& filter) {
  const QStringList parts = tv::ToQ(filter).split(u'|');
  QStringList filters;
  // "Text|*.txt;*.log|All|*" becomes "Text (*.txt *.log)" and "All (*)". A last description
  // without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
  return filters;
}

}  // namespace

void TFilePathEdit::AskOpenFile() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!Filter.empty()) dialog.setNameFilters(NameFilters(Filter));
  dialog.setDefaultSuffix(tv::ToQ(DefaultExt));
  if (!InitDir.empty()) dialog.setDirectory(QString::fromStdString(tv::ToSystemPath(InitDir)));
  const AnsiString current = Text();
  // A file path is preselected even if it does not exist, but a folder is not, because it is no
  // file to open.
  if (!current.empty() && !tv::DirectoryExists(current)) dialog.selectFile(QString::fromStdString(tv::ToSystemPath(current)));
  // Cancelling leaves the text as it was, so OnChange is not called.
  if (tv::ShowModal(dialog) != tv::mrOk || dialog.selectedFiles().isEmpty()) return;
  SetText(tv::FromSystemPath(dialog.selectedFiles().first().toStdString()));
}

// With create set, a chosen folder that does not exist is made after a question; without it, the
// path is taken as it is.
void TFilePathEdit::AskDirectory(bool create) {
  QFileDialog dialog(this, tv::Q8(u8"フォルダを選択してください。"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!InitDir.empty()) dialog.setDirectory(QString::fromStdString(tv::ToSystemPath(InitDir)));
  if (tv::ShowModal(dialog) != tv::mrOk || dialog.selectedFiles().isEmpty()) return;
  AnsiString folder = tv::FromSystemPath(dialog.selectedFiles().first().toStdString());
  if (folder.empty()) return;
  if (create && !tv::DirectoryExists(folder)) {
    const QString shown = tv::ToQ(folder);
    if (tv::MessageDlg(shown + tv::Q8(u8"\nは存在しません。作成しますか?"), tv::TMsgDlgType::mtConfirmation,
                       tv::mbYes | tv::mbNo) != tv::mrYes)
      return;
    // Declining the question or failing to create the folder leaves the field unchanged.
    if (!tv::ForceDirectories(folder)) {
      tv::MessageDlg(shown + tv::Q8(u8"\nを作成できません。"), tv::TMsgDlgType::mtError, tv::mbOK);
      return;
    }
  }
  // Folders are stored with one trailing slash: "/home/a" becomes "/home/a/" and "/" stays. The
  // earlier empty check is what makes back() valid here.
  if (folder.back() != '/') folder += '/';
  SetText(folder);
}
