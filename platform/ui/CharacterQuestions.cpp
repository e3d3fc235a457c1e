// The questions asked before text loses characters on its way into CP932.
#include "platform/ui/CharacterQuestions.h"

#include "platform/core/CodePage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

// AgreeToInsert and AgreeToStore reduce their text to the characters that conversion would alter,
// and agree without a box when there are none. Otherwise Into words the replacement and
// AgreeToReplace shows the warning, where only Yes lets the caller go on. Views borrow the
// QString's buffer, so the string must outlive them.
std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// "「?」" or, when some of chars stay as a look-alike, "「?」か近い文字".
QString Into(const QString& chars) {
  // If two of three altered characters are lost, the sizes 2 and 3 differ: the third stays as a
  // look-alike.
  const bool lookAlike = LostCharacters(kSystemCodePage, View(chars)).size() != static_cast<std::size_t>(chars.size());
  return lookAlike ? Q8(u8"「?」か近い文字") : Q8(u8"「?」");
}

}  // namespace

QString ReplacedCharacters(const QString& text) {
  return QString::fromStdU16String(AlteredCharacters(kSystemCodePage, View(text)));
}

bool AgreeToReplace(QWidget* parent, const QString& head, const QString& chars, const QString& question) {
  // Without a Cancel button, a dismissed box yields mrNo and counts as a refusal.
  return MessageBox(parent, head + QStringLiteral("\n\n") + SpacedCharacters(chars) + QStringLiteral("\n\n") + question,
                    Q8(u8"TARVO☆VOSK"), TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) == mrYes;
}

bool AgreeToInsert(QWidget* parent, const QString& text, const QString& place) {
  const QString chars = ReplacedCharacters(text);
  return chars.isEmpty() ||
         AgreeToReplace(parent, Q8(u8"次の文字は%1にそのまま入れられず、%2に置き換わります。").arg(place, Into(chars)), chars,
                        Q8(u8"このまま入れますか？"));
}

bool AgreeToStore(QWidget* parent, const QString& place, const QString& lost, const QString& pending) {
  const QString chars = ReplacedCharacters(lost + pending);
  return chars.isEmpty() ||
         AgreeToReplace(parent, Q8(u8"%1の次の文字はそのまま保存できず、%2になります。").arg(place, Into(chars)), chars,
                        Q8(u8"このまま保存しますか？"));
}

}  // namespace tv
