/*
 * Shows CP932 text in a plain text widget that can be selected and copied but not edited. Text is
 * converted to Qt's form when set and back to CP932 when read, so callers deal in AnsiString
 * alone.
 */
#include "app/ui/TextViewer.h"

#include "platform/ui/Colors.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

TTextViewer::TTextViewer(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // Must follow setReadOnly, which puts its own interaction flags in place. The keyboard flag lets
  // text be selected with the keys too.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
}

void TTextViewer::SetText(const AnsiString& text) { setPlainText(tv::ToQ(text)); }

AnsiString TTextViewer::Text() const { return tv::FromQ(toPlainText()); }

void TTextViewer::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TTextViewer::SetFontName(const AnsiString& name, int pointSize) {
  setFont(tv::MakeFont(tv::ToQ(name), pointSize));
}

void TTextViewer::SetColor(std::int32_t color) {
  const QColor c = tv::WinColorToQColor(color);
  // An invalid colour changes nothing, so a background set by an earlier call stays.
  if (!c.isValid()) return;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, c);
  setPalette(pal);
}

void TTextViewer::SetScrollBars(bool shown) {
  const auto policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}
