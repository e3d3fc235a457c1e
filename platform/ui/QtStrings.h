// CP932 text at the widget boundary: Qt sees UTF-16 only.
#pragma once

#include <QString>

#include "platform/core/Strings.h"

namespace tv {

[[nodiscard]] QString ToQ(const AnsiString& cp932);
[[nodiscard]] AnsiString FromQ(const QString& text);
// Japanese literals in UTF-8 source straight to Qt.
[[nodiscard]] inline QString Q8(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// Characters named one by one for a message, a blank between them (a surrogate pair is one character): the
// first 40, 20 to a line, and past them how many more ("ほか N 文字").
[[nodiscard]] QString SpacedCharacters(const QString& chars);

// The application's title, the caption of its message boxes.
void SetApplicationTitle(const QString& title);
[[nodiscard]] QString ApplicationTitle();

}  // namespace tv
