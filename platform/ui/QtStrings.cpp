// CP932 text at the widget boundary: Qt sees UTF-16 only.
#include "platform/ui/QtStrings.h"

#include <QStringList>

#include "platform/core/CodePage.h"

namespace tv {

QString ToQ(const AnsiString& cp932) {
  const WideString wide = ToWide(kSystemCodePage, cp932);
  return QString::fromStdU16String(wide);
}

AnsiString FromQ(const QString& text) { return FromWide(kSystemCodePage, text.toStdU16String()); }

QString SpacedCharacters(const QString& chars) {
  // However many there are, the box that names them stays on the screen: a few dozen are named, in rows, and
  // the rest counted.
  constexpr int kNamed = 40, kPerRow = 20;
  QStringList rows, row;
  int rest = 0;
  for (int i = 0; i < chars.size(); ++i) {
    const int n = chars.at(i).isHighSurrogate() && i + 1 < chars.size() ? 2 : 1;
    if (rows.size() * kPerRow + row.size() < kNamed) {
      row << chars.mid(i, n);
      if (row.size() == kPerRow) rows << row.join(QLatin1Char(' ')), row.clear();
    } else {
      ++rest;
    }
    i += n - 1;
  }
  if (!row.isEmpty()) rows << row.join(QLatin1Char(' '));
  QString out = rows.join(QLatin1Char('\n'));
  if (rest > 0) out += Q8(u8" ほか %1 文字").arg(rest);
  return out;
}

namespace {
QString& Title() {
  static QString title;
  return title;
}
}  // namespace

void SetApplicationTitle(const QString& title) { Title() = title; }
QString ApplicationTitle() { return Title(); }

}  // namespace tv
