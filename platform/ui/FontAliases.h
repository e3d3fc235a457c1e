// Windows font names that the settings store ("ＭＳ ゴシック", "FixedSys") stay as stored and are drawn with
// installed faces through this table.
#pragma once

#include <QFont>
#include <QStringList>
#include <QString>

#include "platform/core/Strings.h"

namespace tv {

// The installed face that draws a stored name: its alias when the table has one, else the name itself.
[[nodiscard]] QString FontFamilyFor(const QString& storedName);
[[nodiscard]] QString FontFamilyFor(const AnsiString& storedName);
// A font for a stored name and point size; Japanese text falls back to the CJK face.
[[nodiscard]] QFont MakeFont(const QString& storedName, int pointSize);

}  // namespace tv
