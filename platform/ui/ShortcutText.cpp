// The shortcut-text codec: modifier prefixes and the key names the settings files use.
#include "platform/ui/ShortcutText.h"

#include <array>
#include <cstring>
#include <utility>

namespace tv {

namespace {

// Read in both directions: TextToShortCut looks up the text, ShortCutToText the key. "Enter"
// stands for Key_Return, so the keypad's separate Key_Enter has no text here.
const std::array<std::pair<const char*, Qt::Key>, 22> kNamedKeys = {{
    {"BkSp", Qt::Key_Backspace}, {"Tab", Qt::Key_Tab},      {"Enter", Qt::Key_Return}, {"Esc", Qt::Key_Escape},
    {"Space", Qt::Key_Space},    {"PgUp", Qt::Key_PageUp},  {"PgDn", Qt::Key_PageDown}, {"End", Qt::Key_End},
    {"Home", Qt::Key_Home},      {"Left", Qt::Key_Left},    {"Up", Qt::Key_Up},         {"Right", Qt::Key_Right},
    {"Down", Qt::Key_Down},      {"Ins", Qt::Key_Insert},   {"Del", Qt::Key_Delete},    {",", Qt::Key_Comma},
    {".", Qt::Key_Period},       {"/", Qt::Key_Slash},      {";", Qt::Key_Semicolon},   {"-", Qt::Key_Minus},
    {"=", Qt::Key_Equal},        {"@", Qt::Key_At},
}};

// The key of a name: a letter, a digit, F1-F24 or one of the named keys (letters case-insensitive).
Qt::Key KeyOfName(const QString& name) {
  if (name.size() == 1) {
    const QChar c = name[0].toUpper();
    // Qt's codes for A-Z and 0-9 equal the characters' own codes, hence the plain cast. Other
    // single characters, such as ",", fall through to the table.
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return static_cast<Qt::Key>(c.unicode());
  }
  if (name.size() >= 2 && name[0].toUpper() == u'F') {
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    // The function keys are consecutive, so "F12" gives Key_F1 + 11. A leading zero is refused:
    // "F05" names no key. A lone "F" was already taken as the letter above.
    if (ok && n >= 1 && n <= 24 && !name.mid(1).startsWith(u'0')) return static_cast<Qt::Key>(Qt::Key_F1 + n - 1);
  }
  for (const auto& [text, key] : kNamedKeys)
    if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return key;
  return Qt::Key_unknown;
}

}  // namespace

QKeySequence TextToShortCut(const QString& text) {
  QString rest = text;
  Qt::KeyboardModifiers modifiers;
  const std::pair<const char*, Qt::KeyboardModifier> prefixes[] = {
      {"Shift+", Qt::ShiftModifier}, {"Ctrl+", Qt::ControlModifier}, {"Alt+", Qt::AltModifier}};
  // Prefixes are accepted in any order, by repeating until a pass strips nothing. "Ctrl+Shift+A"
  // loses "Ctrl+" in the first pass and "Shift+" in the second; the third ends the loop.
  for (bool found = true; found;) {
    found = false;
    for (const auto& [prefix, modifier] : prefixes) {
      // Something must remain after the prefix, so "Ctrl+" stays whole, matches no key name and
      // gives an empty sequence.
      if (rest.startsWith(QLatin1String(prefix), Qt::CaseInsensitive) && rest.size() > qsizetype(std::strlen(prefix))) {
        modifiers |= modifier;
        rest = rest.mid(qsizetype(std::strlen(prefix)));
        found = true;
      }
    }
  }
  const Qt::Key key = KeyOfName(rest);
  if (key == Qt::Key_unknown) return {};
  return QKeySequence(QKeyCombination(modifiers, key));
}

QString ShortCutToText(const QKeySequence& sequence) {
  if (sequence.isEmpty()) return {};
  // Only the first combination of a multi-key sequence is stored.
  const QKeyCombination combination = sequence[0];
  const Qt::Key key = combination.key();
  QString name;
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    name = QChar(static_cast<char16_t>(key));
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    name = QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
  } else {
    for (const auto& [text, k] : kNamedKeys)
      if (k == key) name = QLatin1String(text);
  }
  // A key without a name gives no text at all, rather than modifiers alone that could not be read
  // back.
  if (name.isEmpty()) return {};
  QString text;
  // Modifiers other than these three, such as Meta, are left out of the text.
  const Qt::KeyboardModifiers m = combination.keyboardModifiers();
  if (m & Qt::ShiftModifier) text += QStringLiteral("Shift+");
  if (m & Qt::ControlModifier) text += QStringLiteral("Ctrl+");
  if (m & Qt::AltModifier) text += QStringLiteral("Alt+");
  return text + name;
}

}  // namespace tv
