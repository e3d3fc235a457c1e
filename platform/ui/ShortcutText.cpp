#include "platform/ui/ShortcutText.h"

#include <QKeySequenceEdit>
#include <QObject>

#include <array>
#include <cctype>
#include <utility>

namespace tv {
namespace {

struct KeyName {
  const char* Name;
  Qt::Key Key;
};

// Named keys (letters, digits and F1-F24 are built, not listed).
constexpr std::array<KeyName, 22> kKeyNames{{
    {"BkSp", Qt::Key_Backspace}, {"Tab", Qt::Key_Tab},     {"Esc", Qt::Key_Escape},   {"Enter", Qt::Key_Return},
    {"Space", Qt::Key_Space},    {"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown}, {"End", Qt::Key_End},
    {"Home", Qt::Key_Home},      {"Left", Qt::Key_Left},   {"Up", Qt::Key_Up},        {"Right", Qt::Key_Right},
    {"Down", Qt::Key_Down},      {"Ins", Qt::Key_Insert},  {"Del", Qt::Key_Delete},   {"Pause", Qt::Key_Pause},
    {"*", Qt::Key_Asterisk},     {"+", Qt::Key_Plus},      {"-", Qt::Key_Minus},      {".", Qt::Key_Period},
    {"/", Qt::Key_Slash},        {",", Qt::Key_Comma},
}};

bool SameText(const AnsiString& a, const char* b) {
  std::size_t i = 0;
  for (; b[i] != 0; ++i)
    if (i >= a.size() || std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size();
}

// The key of a name; Qt::Key_unknown when it has none.
Qt::Key KeyOfName(const AnsiString& name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<Qt::Key>(c);
  }
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return Qt::Key_unknown;
      n = n * 10 + (name[i] - '0');
    }
    if (name[1] != '0' && n >= 1 && n <= 24) return static_cast<Qt::Key>(Qt::Key_F1 + n - 1);
    return Qt::Key_unknown;
  }
  for (const KeyName& k : kKeyNames)
    if (SameText(name, k.Name)) return k.Key;
  return Qt::Key_unknown;
}

AnsiString NameOfKey(int key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return AnsiString(1, static_cast<char>(key));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "F" + std::to_string(key - Qt::Key_F1 + 1);
  if (key == Qt::Key_Enter) return "Enter";  // the keypad's Enter
  for (const KeyName& k : kKeyNames)
    if (k.Key == key) return k.Name;
  return {};
}

}  // namespace

QKeySequence TextToShortCut(const AnsiString& text) {
  static constexpr std::array<std::pair<const char*, Qt::KeyboardModifier>, 3> kPrefixes{{
      {"Shift+", Qt::ShiftModifier}, {"Ctrl+", Qt::ControlModifier}, {"Alt+", Qt::AltModifier}}};
  Qt::KeyboardModifiers modifiers;
  AnsiString rest = text;
  for (bool found = true; found;) {
    found = false;
    for (const auto& [prefix, modifier] : kPrefixes) {
      const std::size_t n = std::char_traits<char>::length(prefix);
      // A lone "+" after the prefixes is the plus key, not another prefix.
      if (rest.size() > n && SameText(rest.substr(0, n), prefix) && !(modifiers & modifier)) {
        modifiers |= modifier;
        rest.erase(0, n);
        found = true;
      }
    }
  }
  const Qt::Key key = KeyOfName(rest);
  if (key == Qt::Key_unknown) return {};
  return QKeySequence(QKeyCombination(modifiers, key));
}

AnsiString ShortCutToText(const QKeySequence& keys) {
  if (keys.isEmpty()) return {};
  const QKeyCombination chord = keys[0];
  const AnsiString name = NameOfKey(chord.key());
  if (name.empty()) return {};
  AnsiString text;
  if (chord.keyboardModifiers() & Qt::ShiftModifier) text += "Shift+";
  if (chord.keyboardModifiers() & Qt::ControlModifier) text += "Ctrl+";
  if (chord.keyboardModifiers() & Qt::AltModifier) text += "Alt+";
  return text + name;
}

void LimitToOneChord(QKeySequenceEdit* edit) {
  QObject::connect(edit, &QKeySequenceEdit::keySequenceChanged, edit, [edit](const QKeySequence& keys) {
    if (keys.count() > 1) edit->setKeySequence(QKeySequence(keys[0]));
  });
}

void SetHotKeyText(QKeySequenceEdit* edit, const AnsiString& text) { edit->setKeySequence(TextToShortCut(text)); }

AnsiString HotKeyText(const QKeySequenceEdit* edit) { return ShortCutToText(edit->keySequence()); }

}  // namespace tv
