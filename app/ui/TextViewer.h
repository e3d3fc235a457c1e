// Read-only text view for the header pane, the body and the full header until the editor control takes
// their place; it offers the calls the main window makes on them.
#pragma once

#include <cstdint>

#include <QPlainTextEdit>

#include "platform/core/Strings.h"

class TTextViewer : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TTextViewer(QWidget* parent = nullptr);

  // CP932 text.
  void SetText(const AnsiString& text);
  [[nodiscard]] AnsiString Text() const;
  void Clear() { clear(); }
  void SelectAll() { selectAll(); }
  void CopyToClipboard() { copy(); }
  [[nodiscard]] bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
  void SetWordWrap(bool wrap);
  // A stored font name (aliased to an installed face) and size in points.
  void SetFontName(const AnsiString& name, int pointSize);
  // Background as a Windows colour value; "none" keeps the palette's.
  void SetColor(std::int32_t color);
  void SetScrollBars(bool shown);
};
