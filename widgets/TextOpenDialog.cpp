// Open dialogs with extension change, an extra area and a text preview.
#include "widgets/TextOpenDialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QPlainTextEdit>
#include <QSizeGrip>
#include <QVBoxLayout>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

namespace {

QString SystemQ(const AnsiString& path) { return QString::fromStdString(tv::ToSystemPath(path)); }
AnsiString FromSystemQ(const QString& path) { return tv::FromSystemPath(path.toStdString()); }

// "desc|pattern|..." as the file dialog's name filters "desc (pattern pattern)"; the details are hidden, so the
// descriptions read as written.
QStringList NameFilters(const AnsiString& filter) {
  // Splits after the conversion to Unicode, because a Shift-JIS trail byte can have the value of
  // "|". "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log)" and "All (*.*)"; a last
  // description without a pattern is dropped.
  const QStringList parts = tv::ToQ(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
  return filters;
}

// The extension of the last component replaced (or added).
AnsiString ChangeFileExt(const AnsiString& name, const AnsiString& ext) {
  std::size_t dot = AnsiString::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A trail byte can look like a lead byte; reading it as one would swallow the dot after it.
    if (tv::IsSjisLeadByte(c) && i + 1 < name.size()) {
      ++i;
    } else if (c == '.') {
      dot = i;
    } else if (c == '/') {
      // A dot in a folder name does not count: "a.b/c" with ".txt" becomes "a.b/c.txt".
      dot = AnsiString::npos;
    }
  }
  return (dot == AnsiString::npos ? name : name.substr(0, dot)) + ext;
}

// Returns up to count bytes from the start of the file. An empty file gives an empty string, while
// a failed open or read gives nullopt, even if some bytes had already arrived.
std::optional<AnsiString> ReadHead(const AnsiString& path, std::size_t count) {
  const int fd = ::open(tv::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  AnsiString bytes(count, '\0');
  std::size_t got = 0;
  // read may deliver less than was asked for, so it repeats until count is reached or the file
  // ends.
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

// A lead byte whose trail byte was cut off is left out.
void DropCutCharacter(AnsiString& bytes) {
  // Goes from the start, since only the characters before it show whether the last byte is a lead
  // byte. For 82 A0 82 the walk steps from 0 to 2, finds a lead byte without a partner and keeps 2
  // bytes.
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (tv::IsSjisLeadByte(static_cast<unsigned char>(bytes[i]))) {
      if (i + 1 >= bytes.size()) {
        bytes.resize(i);
        return;
      }
      i += 2;
    } else {
      ++i;
    }
  }
}

}  // namespace

// ---- TExtChangeOpenDialog -----------------------------------------------------------------------------------

TExtChangeOpenDialog::TExtChangeOpenDialog(QWidget* owner) : QObject(owner), FOwner(owner) {}

TExtChangeOpenDialog::~TExtChangeOpenDialog() = default;

// The index counts from 1. nullopt means the filter has no such entry, and an empty string means
// that its pattern has no dot, as with "*".
std::optional<AnsiString> TExtChangeOpenDialog::FilterExt(const AnsiString& filter, int index) {
  if (index < 1) return std::nullopt;
  // Byte offsets of every "|" that is a character of its own.
  std::vector<std::size_t> bars;
  for (std::size_t i = 0; i < filter.size(); ++i) {
    const auto c = static_cast<unsigned char>(filter[i]);
    if (tv::IsSjisLeadByte(c) && i + 1 < filter.size())
      ++i;
    else if (c == '|')
      bars.push_back(i);
  }
  // Entry number index has its pattern after bar 2 * index - 1. In "Text|*.txt;*.log|All|*.*"
  // index 1 starts after the first bar, and the first pattern gives ".txt"; index 2 starts after
  // the third bar, runs to the end and gives ".*".
  const std::size_t n = static_cast<std::size_t>(2 * index - 1);
  if (bars.size() < n) return std::nullopt;
  const std::size_t start = bars[n - 1] + 1;
  const std::size_t end = bars.size() > n ? bars[n] : filter.size();
  AnsiString pattern = filter.substr(start, end - start);
  if (const auto semi = pattern.find(';'); semi != AnsiString::npos) pattern.resize(semi);  // ASCII patterns
  const auto dot = pattern.find('.');
  return dot == AnsiString::npos ? AnsiString() : pattern.substr(dot);
}

AnsiString TExtChangeOpenDialog::CurrentName() const {
  // The file dialog exists only while Execute runs; at other times the name is empty.
  if (!FFileDialog) return {};
  const QStringList selected = FFileDialog->selectedFiles();
  if (selected.isEmpty()) return {};
  // Nothing typed: the dialog reports its folder.
  if (QFileInfo(selected.first()).absoluteFilePath() == FFileDialog->directory().absolutePath()) return {};
  return FromSystemQ(selected.first());
}

void TExtChangeOpenDialog::TypeChanged(int index) {
  // Recorded even when the extension is not to follow, so the caller finds the chosen type after
  // Execute.
  FilterIndex = index;
  if (!AutoExtChange || !FFileDialog) return;
  const auto ext = FilterExt(Filter, index);
  if (!ext) return;
  const AnsiString path = CurrentName();
  AnsiString name = path.substr(path.rfind('/') == AnsiString::npos ? 0 : path.rfind('/') + 1);
  // With ".log" chosen, "notes.txt" becomes "notes.log"; with no name yet the field gets "*.log".
  name = name.empty() ? "*" + *ext : ChangeFileExt(name, *ext);
  DefaultExt = ext->empty() ? AnsiString() : ext->substr(1);
  // The dialog adds its default suffix to a name without one: it must follow too.
  FFileDialog->setDefaultSuffix(DefaultExt.find_first_of("*?") == AnsiString::npos ? tv::ToQ(DefaultExt) : QString());
  // Passes the bare name without its folder, so the dialog stays in the folder it shows.
  FFileDialog->selectFile(tv::ToQ(name));
}

bool TExtChangeOpenDialog::Execute() {
  if (AutoExtChange) {
    // An index outside the filter leaves the caller's DefaultExt in place.
    if (const auto ext = FilterExt(Filter, FilterIndex)) DefaultExt = ext->empty() ? AnsiString() : ext->substr(1);
  }
  QDialog window(FOwner);
  window.setWindowTitle(Title.empty() ? tv::Q8(u8"開く") : tv::ToQ(Title));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* files = new QFileDialog(&window);
  // Makes the file dialog an ordinary child widget instead of a window of its own, so the extra
  // panel can share the outer window with it.
  files->setWindowFlags(Qt::Widget);
  // Only Qt's own dialog is made of widgets that can be embedded and searched for the sidebar
  // below.
  files->setOption(QFileDialog::DontUseNativeDialog);
  files->setOption(QFileDialog::HideNameFilterDetails);
  files->setAcceptMode(QFileDialog::AcceptOpen);
  files->setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = NameFilters(Filter);
  if (!filters.isEmpty()) {
    files->setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) files->selectNameFilter(filters[FilterIndex - 1]);
  }
  // A wildcard extension such as "*" from "*.*" must not be appended to a typed name.
  if (DefaultExt.find_first_of("*?") == AnsiString::npos) files->setDefaultSuffix(tv::ToQ(DefaultExt));
  if (!InitialDir.empty()) files->setDirectory(SystemQ(InitialDir));
  if (!FileName.empty()) files->selectFile(SystemQ(FileName));
  if (auto* sidebar = files->findChild<QWidget*>(QStringLiteral("sidebar"))) sidebar->setVisible(ShowPlacesBar);
  layout->addWidget(files);
  // The outer window runs the modal loop, so the embedded dialog's result has to close it. The
  // connections are made after the setup above, which therefore does not trigger the handlers.
  connect(files, &QFileDialog::finished, &window, &QDialog::done);
  connect(files, &QFileDialog::filterSelected, this, [this, files](const QString& f) {
    TypeChanged(static_cast<int>(files->nameFilters().indexOf(f)) + 1);
  });
  connect(files, &QFileDialog::currentChanged, this, [this](const QString& p) { SelectionChanged(FromSystemQ(p)); });
  connect(files, &QFileDialog::directoryEntered, this, [this](const QString& p) { FolderChanged(FromSystemQ(p)); });
  // Set before DoShow, which builds on Window(), and reset after DoClose, since both objects end
  // with this call.
  FWindow = &window;
  FFileDialog = files;
  DoShow();
  const int result = tv::ShowModal(window);
  // Read before DoClose, while the dialog's widgets are still complete.
  const QStringList chosen = files->selectedFiles();
  DoClose();
  FWindow = nullptr;
  FFileDialog = nullptr;
  // On cancel Files and FileName keep their earlier values, but FilterIndex and DefaultExt may
  // already have followed the type list.
  if (result != tv::mrOk || chosen.isEmpty()) return false;
  Files.clear();
  for (const QString& f : chosen) Files.push_back(FromSystemQ(f));
  FileName = Files.front();
  return true;
}

// ---- TEnhOpenDialog -----------------------------------------------------------------------------------------

void TEnhOpenDialog::DoShow() {
  FExtraPanel = new QFrame(Window());
  FExtraPanel->setFrameShape(QFrame::NoFrame);
  FExtraPanel->setMinimumHeight(130);
  Window()->layout()->addWidget(FExtraPanel);
}

// Runs while the window still lives; a deleted child leaves its parent, so the window does not
// delete it again.
void TEnhOpenDialog::DoClose() { delete FExtraPanel; }

// ---- TTextOpenDialog ----------------------------------------------------------------------------------------

std::function<std::optional<AnsiString>(const AnsiString&, std::size_t)> TTextOpenDialog::ReadFileHead = ReadHead;

bool TTextOpenDialog::Preview() const { return FCheck ? FCheck->isChecked() : FPreview; }

void TTextOpenDialog::SetPreview(bool value) {
  FPreview = value;
  // setChecked does not emit clicked, so the handler from DoShow does not run and no file is read
  // here.
  if (FCheck) FCheck->setChecked(value);
}

void TTextOpenDialog::DoShow() {
  // The base creates the panel that holds the widgets below, so it goes first.
  TEnhOpenDialog::DoShow();
  auto* layout = new QVBoxLayout(ExtraPanel());
  // The size grip sits in the corner: keep the box clear of it.
  layout->setContentsMargins(5, 2, 5 + QSizeGrip(nullptr).sizeHint().width(), 5);
  FCheck = new QCheckBox(tv::Q8(u8"内容をプレビューする(&P)"), ExtraPanel());
  FCheck->setChecked(FPreview);
  layout->addWidget(FCheck);
  FBox = new QPlainTextEdit(ExtraPanel());
  FBox->setReadOnly(true);
  FBox->setFont(tv::MakeFont(tv::Q8(u8"ＭＳ ゴシック"), ExtraPanel()->font().pointSize()));
  FBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(FBox);
  connect(FCheck, &QCheckBox::clicked, this, [this](bool on) {
    FPreview = on;
    RefreshPreview(CurrentName());
  });
  Window()->setSizeGripEnabled(true);
}

void TTextOpenDialog::DoClose() {
  // Takes over the check box's state before the box is deleted, so the next Execute starts with
  // it.
  FPreview = Preview();
  delete FBox;
  delete FCheck;
  TEnhOpenDialog::DoClose();
}

void TTextOpenDialog::SelectionChanged(const AnsiString& path) { RefreshPreview(path); }

// The argument is the folder itself, so the name is asked for anew; without one the preview ends
// up empty.
void TTextOpenDialog::FolderChanged(const AnsiString&) { RefreshPreview(CurrentName()); }

void TTextOpenDialog::RefreshPreview(const AnsiString& path) {
  if (!FBox) return;
  // Cleared before the checks, so no early return leaves the text of the previous file on view.
  FBox->clear();
  // TypeChanged can put a wildcard such as "*.txt" in the name field; that is not a file to read.
  if (!Preview() || path.find_first_of("*?") != AnsiString::npos || !tv::FileExists(path)) return;
  // Any file, form resources included, shows its raw first bytes; one that cannot be read shows nothing.
  std::optional<AnsiString> bytes = ReadFileHead(path, kPreviewLimit);
  if (!bytes) return;
  // The limit counts bytes and can fall inside a double-byte character, so the cut half goes
  // before the conversion.
  DropCutCharacter(*bytes);
  FBox->setPlainText(tv::ToQ(*bytes));
}
