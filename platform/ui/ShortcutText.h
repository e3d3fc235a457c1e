// The stored text form of a menu shortcut ("Shift+Ctrl+A", "Alt+BkSp", "F12") and Qt's key sequences.
// The settings files keep these names whatever Qt calls the keys.
#pragma once

#include <QKeySequence>

#include "platform/core/Strings.h"

class QKeySequenceEdit;

namespace tv {

// One key chord from its text; prefixes and key names are matched without regard to case. Empty or
// unrecognised text, a bare prefix or more than one key give an empty sequence (no shortcut).
[[nodiscard]] QKeySequence TextToShortCut(const AnsiString& text);
// The text of the first chord of keys: "Shift+", "Ctrl+", "Alt+" in this order, then the key's name; empty
// for no key or a key that has no stored name.
[[nodiscard]] AnsiString ShortCutToText(const QKeySequence& keys);

// A hot-key field holds one key chord: it keeps the first one typed, and shows the shortcut a text spells
// (nothing for invalid text).
void LimitToOneChord(QKeySequenceEdit* edit);
void SetHotKeyText(QKeySequenceEdit* edit, const AnsiString& text);
[[nodiscard]] AnsiString HotKeyText(const QKeySequenceEdit* edit);

}  // namespace tv
