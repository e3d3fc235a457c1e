// Windows font names that the settings store ("ＭＳ ゴシック", "FixedSys") stay as stored and are drawn with
// installed faces through this table.
#include "platform/ui/FontAliases.h"

#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

constexpr const char8_t* kMono = u8"Noto Sans Mono CJK JP";
constexpr const char8_t* kProportional = u8"Noto Sans CJK JP";
constexpr const char8_t* kSerif = u8"Noto Serif CJK JP";

struct Alias {
  const char8_t* Stored;
  const char8_t* Installed;
};

constexpr Alias kAliases[] = {
    {u8"ＭＳ ゴシック", kMono},
    {u8"FixedSys", kMono},
    {u8"ＭＳ Ｐゴシック", kProportional},
    {u8"ＭＳ Ｐ明朝", kSerif},
};

}  // namespace

QString FontFamilyFor(const QString& storedName) {
  const QString name = storedName.trimmed();
  for (const Alias& a : kAliases)
    if (name.compare(Q8(a.Stored), Qt::CaseInsensitive) == 0) return Q8(a.Installed);
  return storedName;
}

QString FontFamilyFor(const AnsiString& storedName) { return FontFamilyFor(ToQ(storedName)); }

QFont MakeFont(const QString& storedName, int pointSize) {
  QFont font;
  const QString family = FontFamilyFor(storedName);
  QStringList families{family};
  if (family != Q8(kProportional)) families << Q8(kProportional);
  font.setFamilies(families);
  if (pointSize > 0) font.setPointSize(pointSize);
  return font;
}

}  // namespace tv
