// File-type icons: the MIME type of a path and its theme icon as images, rendered on the GUI thread and read
// from any thread.
#include "platform/ui/FileIcons.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QThread>

#include "platform/core/Files.h"

namespace tv::FileIcons {

namespace {

struct Sizes {
  QImage Small, Large, Huge;
};

// Guards Cache(): lookups take it shared so that readers on several threads don't wait for one
// another, and the insert in RenderIntoCache takes it exclusively. Both statics are built on first
// use, whichever thread comes first.
std::shared_mutex& CacheLock() {
  static std::shared_mutex lock;
  return lock;
}

std::map<QString, Sizes>& Cache() {
  static std::map<QString, Sizes> cache;
  return cache;
}

// Also false without an application object or with a plain QCoreApplication, so a console program
// never renders theme icons and gets only what DrawnFallback paints.
bool OnGuiThread() {
  return QCoreApplication::instance() != nullptr && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

QImage Blank(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory; without the fill, pixels the painter leaves alone
  // would show garbage.
  image.fill(Qt::transparent);
  return image;
}

// A plain page outline, for a machine without any icon theme.
QImage DrawnFallback(int size, bool folder) {
  QImage image = Blank(size);
  QPainter p(&image);
  p.setPen(QColor(96, 96, 96));
  p.setBrush(folder ? QColor(240, 200, 96) : QColor(250, 250, 250));
  // An outline drawn by drawRect reaches one pixel beyond its width and height, hence the -1. At
  // size 16, m is 2 and the folder is drawRect(2, 4, 11, 9), covering x 2 to 13 and leaving two
  // pixels free on either side.
  const int m = size / 8;
  if (folder)
    p.drawRect(m, size / 4, size - 2 * m - 1, size - size / 4 - m - 1);
  else
    p.drawRect(size / 5, m, size - 2 * (size / 5) - 1, size - 2 * m - 1);
  return image;
}

QImage Render(const QIcon& icon, int size) {
  QImage image = Blank(size);
  QPainter p(&image);
  icon.paint(&p, QRect(0, 0, size, size));
  return image;
}

bool Cached(const QString& key) {
  std::shared_lock lock(CacheLock());
  return Cache().count(key) != 0;
}

// GUI thread only: QIcon renders through pixmaps.
bool RenderIntoCache(const QString& key, const QString& fallbackKey = QString()) {
  // Check and insert take the lock separately. That holds because only the GUI thread inserts, and
  // it lets the slow rendering below run while other threads go on reading.
  if (Cached(key)) return true;
  Sizes sizes;
  if (QIcon::hasThemeIcon(key)) {
    const QIcon icon = QIcon::fromTheme(key);
    sizes = {Render(icon, kSmall), Render(icon, kLarge), Render(icon, kHuge)};
  } else if (fallbackKey.isEmpty()) {
    // Nothing is stored for a failure, so the theme is asked again on the next call.
    return false;
  } else {
    // The shape follows key; fallbackKey only tells, by not being empty, that a drawn icon is
    // acceptable.
    const bool folder = key == QLatin1String(kFolderKey);
    sizes = {DrawnFallback(kSmall, folder), DrawnFallback(kLarge, folder), DrawnFallback(kHuge, folder)};
  }
  std::unique_lock lock(CacheLock());
  Cache().emplace(key, std::move(sizes));
  return true;
}

void EnsureStandard() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
      // Without a desktop platform theme Qt knows neither a theme nor where themes live.
      QStringList paths = QIcon::themeSearchPaths();
      for (const QString& dir :
           QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                     QStandardPaths::LocateDirectory))
        if (!paths.contains(dir)) paths << dir;
      QIcon::setThemeSearchPaths(paths);
      QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    RenderIntoCache(QLatin1String(kGenericFileKey), QStringLiteral("drawn"));
    RenderIntoCache(QLatin1String(kFolderKey), QStringLiteral("drawn"));
  });
}

QMimeType MimeOf(const AnsiString& path) {
  static const QMimeDatabase db;  // the database is safe to share between threads
  return db.mimeTypeForFile(QString::fromUtf8(ToSystemPath(path)));
}

}  // namespace

void Init() {
  if (OnGuiThread()) EnsureStandard();
}

QString MimeName(const AnsiString& path) { return MimeOf(path).name(); }

QString MimeComment(const AnsiString& path) {
  const QMimeType mime = MimeOf(path);
  return mime.isValid() ? mime.comment() : QString();
}

QString IconKey(const AnsiString& path) {
  const QMimeType mime = MimeOf(path);
  const bool folder = mime.name() == QLatin1String("inode/directory");
  const QString standard = QLatin1String(folder ? kFolderKey : kGenericFileKey);
  const bool gui = OnGuiThread();
  if (gui) EnsureStandard();
  // The specific icon name is tried before the generic one. Off the GUI thread the answer depends
  // on what is cached so far, so the same path may give the standard key now and its own key after
  // the GUI thread has asked for it.
  for (const QString& key : {mime.iconName(), mime.genericIconName()}) {
    if (key.isEmpty()) continue;
    if (gui ? RenderIntoCache(key) : Cached(key)) return key;
  }
  return standard;
}

QString EmblemKey(const QString& name) {
  if (OnGuiThread()) {
    EnsureStandard();
    if (RenderIntoCache(name)) return name;
  } else if (Cached(name)) {
    return name;
  }
  return QLatin1String(kGenericFileKey);
}

QImage Icon(const QString& key, int size) {
  std::shared_lock lock(CacheLock());
  auto it = Cache().find(key);
  if (it == Cache().end()) it = Cache().find(QLatin1String(kGenericFileKey));
  // Reached when nothing has been rendered yet. This image is drawn at exactly the size asked for
  // and isn't cached.
  if (it == Cache().end()) return DrawnFallback(size, false);
  // Sizes round up to the next one kept and the image isn't scaled: 20 gives the 32 pixel image,
  // 64 the 48 pixel one.
  if (size <= kSmall) return it->second.Small;
  if (size <= kLarge) return it->second.Large;
  return it->second.Huge;
}

}  // namespace tv::FileIcons
