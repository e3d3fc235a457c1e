// The editor control as a Qt widget: painting on the column grid, the caret, scroll bars, focus and font.
// Everything is painted into a surface of our own only where it was invalidated, as a window would be,
// and the viewport shows that surface with the caret on top.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QRegion>
#include <QTimer>

#include "editor/TextEditorEdit.h"

class QMenu;
class TTextEditorPopupMenu;

enum TBorderStyle : std::uint8_t { bsNone, bsSingle };

class TTextEditor : public QAbstractScrollArea, public TTextEditorEdit {
  Q_OBJECT

public:
  explicit TTextEditor(QWidget* Parent = nullptr);
  ~TTextEditor() override;

  // Font by its stored (Windows) name; drawn through the alias table.
  [[nodiscard]] const AnsiString& FontName() const { return FFontName; }
  void SetFontName(const AnsiString& Name);
  [[nodiscard]] int FontSize() const { return font().pointSize(); }
  void SetFontSize(int Points);
  void SetFontStyle(TFontStyles Style);
  void SetColor(TColor Value);
  void SetFontColor(TColor Value);
  [[nodiscard]] TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  void SetScrollBars(TScrollStyle Value) override;
  void SetReadOnly(bool Value) override;
  // Image-bar pictures; empty lists use the built-in ones.
  void SetImageDigits(std::vector<QImage> Images);
  void SetImageMarks(std::vector<QImage> Images);

  // Paints every invalidated area into the surface now.
  void FlushPaint();
  // The surface as painted so far (call FlushPaint first to include pending areas).
  [[nodiscard]] const QImage& Surface() const { return FSurface; }
  // A fresh paint of the whole client area in the current state.
  [[nodiscard]] QImage RenderImage();
  // Finds Pattern from the caret or selection (option bits of the text search, 8192-byte chunks) and shows
  // the hit by HitStyle; false when there is none.
  virtual bool Search(const AnsiString& Pattern, std::uint16_t Options);
  // The caret blinks while focused; tests stop it.
  void SetCaretBlink(bool On);

  // Asked before pasted or dropped text goes in that holds characters the rows (CP932) cannot keep as they are,
  // with the text as it came; false leaves the editor as it was. Unset, such characters become "?" or a
  // look-alike.
  std::function<bool(const QString& Text)> OnLossyText;
  // Whether foreign text may go in: nothing in it changes on the way, or OnLossyText agrees.
  [[nodiscard]] bool AcceptForeignText(const QString& Text);
  // A typed key or input-method commit holding characters the rows (CP932) cannot keep is refused whole,
  // never turned into "?"; this is told the text as typed and those characters. Unset, the editor beeps and
  // names them in a tip at the caret.
  std::function<void(const QString& Text, const QString& Lost)> OnRefusedText;
  // Types Text at the caret as one edit, or refuses it as above.
  void TypeForeignText(const QString& Text);
  // Pasted or dropped text loses its control characters but tab and line ends; this is told how many went.
  // Unset, a tip at the caret says so.
  std::function<void(int Count)> OnControlsDropped;
  void TellControlsDropped(int Count);
  // Whether the system clipboard's text may be pasted (AcceptForeignText), telling of its control characters.
  [[nodiscard]] bool ClipboardTextAccepted() override;

  [[nodiscard]] bool Focused() const override { return hasFocus(); }
  [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;
  // Surrounding text and cursor position for the input method (TextEditorInput.cpp).
  [[nodiscard]] QVariant InputQuery(Qt::InputMethodQuery Query) const;

protected:
  // TTextEditorBase
  void FontMetrics(std::int32_t& Height, std::int32_t& AveCharWidth) const override;
  [[nodiscard]] std::int32_t ClientWidth() const override;
  [[nodiscard]] std::int32_t ClientHeight() const override;
  [[nodiscard]] bool LeftButtonDown() const override;
  void InvalidateRect(const TRect& R) override;
  void ScrollWindow(std::int32_t Dx, std::int32_t Dy, const TRect& R) override;
  void ScrollBarsChanged() override;
  void CaretChanged() override;
  void SetImePos() override;

  // Qt
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  // Input (TextEditorInput.cpp): keys, typed text, input method, mouse, clipboard, context menu.
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool event(QEvent* Event) override;
  TEditorClipboard& Clipboard() override;
  void CursorKindChanged() override;

public:
  // The context menu: the editor's own one unless a form sets another (null: none).
  [[nodiscard]] QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* Menu);
  [[nodiscard]] TTextEditorPopupMenu* OwnPopupMenu() const { return FOwnMenu; }
  // The input method's uncommitted text, drawn at the caret and never put into the rows.
  [[nodiscard]] const QString& Preedit() const { return FPreedit; }

protected:
  void scrollContentsBy(int, int) override {}
  void wheelEvent(QWheelEvent* Event) override;

  // Painting, in the order a dirty rectangle is served.
  virtual void PaintRect(QPainter& P, const QRect& R);
  void DrawCorner(QPainter& P);
  void DrawRuler(QPainter& P, const QRect& Clip);
  void DrawImagebar(QPainter& P, std::int32_t FirstRow, std::int32_t LastRow);
  void DrawLeftbar(QPainter& P, std::int32_t FirstRow, std::int32_t LastRow);
  void DrawRowWithSelection(QPainter& P, const QRect& Clip, std::int32_t Row);
  void DrawRowPart(QPainter& P, const QRect& R, std::int32_t Row, const AnsiString& Text, bool Selected);
  void DrawChars(QPainter& P, const AnsiString& Text, std::int32_t From, std::int32_t To, std::int32_t X0,
                 std::int32_t Y, const QRect& Clip, const QColor& Color, TFontStyles Style);
  // The input method's uncommitted text over the cells from the caret on, underlined.
  void DrawPreedit(QPainter& P);
  void DrawEofMark(QPainter& P, std::int32_t X, std::int32_t Y, const QRect& Clip);
  void DrawRetMark(QPainter& P, std::int32_t X, std::int32_t Y, const QColor& C);
  void DrawWrapMark(QPainter& P, std::int32_t X, std::int32_t Y, const QColor& C);
  // How far a row's display text is expanded for painting.
  [[nodiscard]] std::int32_t PaintCols() const;

private:
  struct TGlyphFont {
    QRawFont Primary, Fallback;
    std::vector<std::uint32_t> Cache;  // per UTF-16 unit: glyph | (fallback << 31); 0 not looked up
  };
  void InitFonts();
  TGlyphFont& GlyphFont(TFontStyles Style);
  [[nodiscard]] char16_t CharOf(const char* P, bool Double);
  [[nodiscard]] QRect CaretRect() const;
  void ResizeSurface();
  void OnVScroll(int Value);
  void OnHScroll(int Value);

  AnsiString FFontName = "FixedSys";
  TBorderStyle FBorderStyle = bsSingle;
  QImage FSurface;
  QRegion FDirty;
  std::array<std::unique_ptr<TGlyphFont>, 4> FGlyphFonts;
  std::vector<char16_t> FCharCache;  // CP932 code -> UTF-16 unit, 0 not converted yet
  int FAscent = 12;
  QTimer FBlinkTimer;
  bool FBlinkOn = true;
  bool FBlink = true;
  QRect FCaretDrawn;
  bool FSettingBars = false;
  int FWheelRest = 0;
  std::vector<QImage> FImageDigits, FImageMarks;
  // Input state.
  void InitInput();
  TTextEditorPopupMenu* FOwnMenu = nullptr;
  QMenu* FPopupMenu = nullptr;
  QString FPreedit;
  bool FOverrideCursor = false;
};
