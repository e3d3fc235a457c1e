// The questions asked before text goes into CP932 (an editor's rows, a property or settings file) while some of its
// characters would not stay as they are: they become "?" or a look-alike (〜 as ～).
#pragma once

#include <QString>

class QWidget;

namespace tv {

// The characters of text that would not stay as they are, each once: what the questions below name.
[[nodiscard]] QString ReplacedCharacters(const QString& text);

// Asks, No being the default, with chars named between head and question (a box stays on the screen however
// many there are); true for Yes.
[[nodiscard]] bool AgreeToReplace(QWidget* parent, const QString& head, const QString& chars, const QString& question);

// Before pasted, dropped or reloaded text goes into place ("本文", "署名"): true when nothing in it would change,
// or the user lets it go in anyway.
[[nodiscard]] bool AgreeToInsert(QWidget* parent, const QString& text, const QString& place);

// Before place is stored: lost are characters that "?" of its text already stand for, pending is text still to be
// converted. True when neither loses anything, or the user lets it be stored anyway.
[[nodiscard]] bool AgreeToStore(QWidget* parent, const QString& place, const QString& lost,
                                const QString& pending = QString());

}  // namespace tv
