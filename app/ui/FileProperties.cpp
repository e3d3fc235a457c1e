// A file's properties in a small dialog of our own.
#include "app/ui/FileProperties.h"

#include <sys/stat.h>

#include <vector>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMimeDatabase>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

// Collects a file's details as label and value lines, then shows them as the rows of a modal
// dialog. FileProperties does the looking up and needs no widget, while ShowFileProperties calls
// it once and lays its lines out in their order. When stat fails, the size and permission rows
// stay in the list with empty values.
std::vector<TFileProperty> FileProperties(const AnsiString& fileName) {
  // "/a/b.txt" gives the name "b.txt" and the folder "/a"; without a slash the whole text is the
  // name. Second bytes in CP932 start at 0x40, so a byte search for '/' (0x2F) cannot hit half a
  // character.
  const std::size_t slash = fileName.rfind('/');
  std::vector<TFileProperty> lines;
  lines.push_back({u8"名前", slash == AnsiString::npos ? fileName : fileName.substr(slash + 1)});
  lines.push_back({u8"場所", slash == AnsiString::npos ? AnsiString() : fileName.substr(0, slash)});
  struct stat st {};
  const bool there = ::stat(tv::ToSystemPath(fileName).c_str(), &st) == 0;
  lines.push_back({u8"サイズ", there ? std::to_string(st.st_size) + tv::Sjis(u8" バイト") : AnsiString()});
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(tv::ToSystemPath(fileName)));
  lines.push_back({u8"種類", tv::FromQ(mime.name())});
  AnsiString modified;
  if (const auto t = tv::FileModifiedUnix(fileName)) modified = tv::DateTimeToStr(tv::UnixToLocalDateTime(*t));
  lines.push_back({u8"更新日時", modified});
  AnsiString mode;
  if (there) {
    const char* const rwx = "rwxrwxrwx";
    // 0400 is the owner's read bit, and each shift moves one place right in the rwx string, so
    // mode 0644 gives "rw-r--r--".
    for (int i = 0; i < 9; ++i) mode += (st.st_mode & (0400 >> i)) ? rwx[i] : '-';
  }
  lines.push_back({u8"アクセス権", mode});
  return lines;
}

void ShowFileProperties(const AnsiString& fileName, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FilePropertiesForm"));
  dialog.setWindowTitle(tv::Q8(u8"プロパティ"));
  auto* form = new QFormLayout(&dialog);
  for (const TFileProperty& p : FileProperties(fileName)) {
    auto* value = new QLabel(tv::ToQ(p.Value), &dialog);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tv::Q8(p.Label), value);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  form->addRow(buttons);
  (void)tv::ShowModal(dialog);
}
