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
  QStringList list;
  for (int i = 0; i < chars.size(); ++i) {
    const int n = chars.at(i).isHighSurrogate() && i + 1 < chars.size() ? 2 : 1;
    list << chars.mid(i, n);
    i += n - 1;
  }
  return list.join(QLatin1Char(' '));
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
