// Shortcuts as the settings store them: "Shift+Ctrl+A", "Ctrl+F12", "Alt+BkSp".
#pragma once

#include <QKeySequence>
#include <QString>

namespace tv {

// The key of a stored shortcut text; an empty sequence when the text names no key ("Ctrl+", "Foo").
[[nodiscard]] QKeySequence TextToShortCut(const QString& text);
// The stored text of a key: modifiers in the order Shift, Ctrl, Alt, then the key's name; empty for none.
[[nodiscard]] QString ShortCutToText(const QKeySequence& key);

}  // namespace tv
