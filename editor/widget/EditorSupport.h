// What the editor widget needs of the platform's UI layer: stored font names drawn through installed faces,
// Windows colour values as QColor, and the images of the image bar.
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QMimeData>
#include <QString>

#include "editor/Highlighter.h"
#include "editor/StandIns.h"
#include "editor/TextEditorOptions.h"
#include "platform/core/Strings.h"

// The installed face behind a stored Windows font name ("FixedSys", "ＭＳ ゴシック" -> the CJK monospace face).
[[nodiscard]] QString EditorFontFamily(const AnsiString& StoredName);
// Text between the widget (UTF-16) and the rows (CP932); a character CP932 lacks becomes "?" and sets *Lossy.
[[nodiscard]] AnsiString EditorToAnsi(const QString& S, bool* Lossy = nullptr);
[[nodiscard]] QString EditorToQString(const AnsiString& S);
// Whether some character of S would not come back from the rows as it was: it becomes "?" or a look-alike.
[[nodiscard]] bool EditorAlters(const QString& S);
// S without the control characters other than tab and line ends (a terminal's colour codes, say): they would
// go into a mail raw. Dropped counts them.
[[nodiscard]] QString WithoutControls(const QString& S, int& Dropped);
// What is said when they went.
[[nodiscard]] QString ControlsDroppedText(int Dropped);
// Text the editor puts on the clipboard or into a drag: the text, and beside it in a format of its own the rows'
// text with what its "?" stand for.
void PutEditorText(QMimeData& Data, const AnsiString& Text, const TStandInList& StandIns);
// The rows' text (CR LF line ends, up to a NUL, no control characters but tab and line ends) of Data's text and
// its stand-ins: the editor's own where Data carries them for that text, else one for each character the rows
// lack. Dropped counts the control characters taken out.
[[nodiscard]] AnsiString TakeEditorText(const QMimeData& Data, TStandInList& StandIns, int& Dropped);
// $00BBGGRR or a system colour; clNone gives Fallback.
[[nodiscard]] QColor EditorColor(TColor Value, const QColor& Fallback);
// The built-in image-bar pictures: digits 0-9 (8 x 11) and marks 0-5 (11 x 11).
[[nodiscard]] const QImage& BuiltinDigitImage(int Index);
[[nodiscard]] const QImage& BuiltinMarkImage(int Index);
// A 5 x 9 ruler digit (the digit 1 is 3 wide): bit 4 of each row is the leftmost pixel.
[[nodiscard]] const unsigned char* RulerDigitRows(int Digit);
[[nodiscard]] int RulerDigitWidth(int Digit);
// The mouse cursor of a cursor id; the editor's own ones (crRightArrow, crDragSelCopy) and the drag cursor
// are drawn here, unknown ids give the arrow.
[[nodiscard]] QCursor EditorCursor(TCursor Value);
