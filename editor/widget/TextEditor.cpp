// The editor control as a Qt widget.
#include "editor/widget/TextEditor.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "editor/TextEditorExCore.h"
#include "editor/widget/EditorSupport.h"
#include "platform/core/CodePage.h"

namespace {
// Display text is expanded this far past the view's right edge: a token that runs on beyond the cut keeps
// its kind as long as its start can be recognised within the margin, so every paint of what shows is the
// same whatever part of the row is repainted, and a row of megabytes costs only what lies left of the view.
constexpr std::int32_t kPaintMargin = 256;
// Flag bits stored above the glyph index in a glyph cache entry. An entry of 0 means the character
// has not been looked up yet; kGlyphKnown is set even when neither font has a glyph, so a failed
// lookup is not repeated.
constexpr std::uint32_t kGlyphKnown = 1u << 30, kGlyphFallback = 1u << 31;

// TRect's right and bottom edges are exclusive, while QRect::right() and bottom() name the last
// pixel inside: Left 10 and Right 18 give width 8 and right() 17. That is why the painting code
// adds 1 when it needs an exclusive edge again.
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }
}  // namespace

// The character cache has one slot for each possible two-byte code, 0 meaning not converted yet.
// The font is set up before the drawing measures are taken from it, and the surface is sized
// before InitDrawInfo, since invalidation clips against the surface.
TTextEditor::TTextEditor(QWidget* Parent) : QAbstractScrollArea(Parent), FCharCache(65536, 0) {
  resize(185, 89);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // paintEvent copies the surface over the whole exposed area, so Qt need not erase the background
  // first, which would flicker.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont f(EditorFontFamily(FFontName));
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSize(10);
  setFont(f);
  InitFonts();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TTextEditor::OnVScroll);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TTextEditor::OnHScroll);
  const int flash = QApplication::cursorFlashTime();
  // The flash time is a full on and off cycle and the timer fires once for each half: 1000 ms
  // gives an interval of 500.
  FBlinkTimer.setInterval(flash > 0 ? flash / 2 : 500);
  connect(&FBlinkTimer, &QTimer::timeout, this, [this] {
    FBlinkOn = !FBlinkOn;
    viewport()->update(CaretRect());
  });
  ResizeSurface();
  InitDrawInfo();
  UpdateScrollBars();
  InitInput();
}

TTextEditor::~TTextEditor() = default;

// ---------------------------------------------------------------- properties

void TTextEditor::SetFontName(const AnsiString& Name) {
  // The stored name is kept as given while the QFont gets the installed face behind it. A changed
  // font comes back through changeEvent, which rebuilds the glyph fonts and the measures.
  FFontName = Name;
  QFont f = font();
  f.setFamily(EditorFontFamily(Name));
  setFont(f);
}

void TTextEditor::SetFontSize(int Points) {
  QFont f = font();
  // QFont rejects a point size of zero or less, hence the floor of 1.
  f.setPointSize(std::max(1, Points));
  setFont(f);
}

void TTextEditor::SetFontStyle(TFontStyles Style) {
  // DrawChars takes its style from FontStyle, not from the widget's font. Underline is not passed
  // to the QFont, so changing it alone raises no font change event; the measures and the repaint
  // are therefore asked for here.
  FontStyle = Style;
  QFont f = font();
  f.setBold((Style & fsBold) != 0);
  f.setItalic((Style & fsItalic) != 0);
  setFont(f);
  InitDrawInfo();
  InvalidateClient();
}

void TTextEditor::SetColor(TColor Value) {
  Color = Value;
  InvalidateClient();
}

void TTextEditor::SetFontColor(TColor Value) {
  FontColor = Value;
  InvalidateClient();
}

void TTextEditor::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  setFrameStyle(Value == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void TTextEditor::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  // Changing the policies can lay out the bars and move their values; the flag makes OnVScroll and
  // OnHScroll ignore that. The policies come before the call to the base because ClientWidth and
  // ClientHeight read them.
  FSettingBars = true;
  setVerticalScrollBarPolicy(Value == ssVertical || Value == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Value == ssHorizontal || Value == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
  FSettingBars = false;
  ResizeSurface();
  TTextEditorBase::SetScrollBars(Value);
}

void TTextEditor::SetReadOnly(bool Value) {
  TTextEditorEdit::SetReadOnly(Value);
  if (Value && SelectionShown()) viewport()->setCursor(EditorCursor(FCaret.Cursors.DefaultCursor));
}

bool TTextEditor::Search(const AnsiString& Pattern, std::uint16_t Options) {
  return EditorSearch(*this, Pattern, Options);
}

// Image n replaces the built-in picture of digit n, and an index past the end falls back to the
// built-in one: with two images given, digits 2 to 9 keep their own pictures.
void TTextEditor::SetImageDigits(std::vector<QImage> Images) {
  FImageDigits = std::move(Images);
  if (FImagebar.Visible()) InvalidateClient();
}

void TTextEditor::SetImageMarks(std::vector<QImage> Images) {
  FImageMarks = std::move(Images);
  if (FImagebar.Visible()) InvalidateClient();
}

void TTextEditor::SetCaretBlink(bool On) {
  FBlink = On;
  // Starting from the visible phase keeps a caret whose blinking is switched off in its dark phase
  // from staying hidden.
  FBlinkOn = true;
  if (!On) FBlinkTimer.stop();
  else if (hasFocus()) FBlinkTimer.start();
  viewport()->update(CaretRect());
}

// ---------------------------------------------------------------- what the base asks of the window

void TTextEditor::FontMetrics(std::int32_t& Height, std::int32_t& AveCharWidth) const {
  const QFontMetrics fm(font());
  Height = fm.height() + std::max(0, fm.leading());
  // The average width of a CJK face can be its full-width advance: take the pitch of "0", and widen it
  // when a full-width glyph would not fit two columns.
  AveCharWidth = fm.horizontalAdvance(QLatin1Char('0'));
  // U+3042 stands for the full-width glyphs. With "0" 7 pixels wide and this one 15, two columns
  // would give 14, so the column becomes (15 + 1) / 2 = 8; rounding up makes the glyph fit.
  const int full = fm.horizontalAdvance(QChar(0x3042));
  if (full > 2 * AveCharWidth) AveCharWidth = (full + 1) / 2;
}

std::int32_t TTextEditor::ClientWidth() const {
  // The bar's width comes from the policy and the style, not from the viewport, so the result
  // follows a policy change without waiting for a layout.
  const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  return width() - bar;
}

std::int32_t TTextEditor::ClientHeight() const {
  const int bar =
      horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  return height() - bar;
}

bool TTextEditor::LeftButtonDown() const { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

// Nothing is painted here: the area is added to FDirty and a paint event is requested, so several
// invalidations before the next paint merge into one region that FlushPaint works off.
void TTextEditor::InvalidateRect(const TRect& R) {
  const QRect r = ToQRect(R).intersected(FSurface.rect());
  if (r.isEmpty()) return;
  FDirty += r;
  viewport()->update(r);
}

void TTextEditor::FlushPaint() {
  if (FDirty.isEmpty()) return;
  // The region is taken and cleared before painting, so an area invalidated while rows are being
  // painted stays marked for the next flush.
  const QRegion dirty = FDirty;
  FDirty = QRegion();
  QPainter p(&FSurface);
  // The rectangles are painted one by one, not as their bounding box, so two small areas far apart
  // do not repaint what lies between them.
  for (const QRect& r : dirty) {
    p.save();
    p.setClipRect(r);
    PaintRect(p, r);
    p.restore();
  }
}

void TTextEditor::ScrollWindow(std::int32_t Dx, std::int32_t Dy, const TRect& R) {
  const QRect r = ToQRect(R).intersected(FSurface.rect());
  if (r.isEmpty()) return;
  // The pixels are copied out first because source and target overlap on the same image. The clip
  // below keeps the moved pixels from spilling outside R.
  const QImage copy = FSurface.copy(r);
  {
    QPainter p(&FSurface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRect(r);
    p.drawImage(r.topLeft() + QPoint(Dx, Dy), copy);
  }
  // Areas still to be painted move with the pixels: they stand for rows that moved. Painted before the move,
  // from text that has changed since they were marked (several edits without a paint between), they would
  // show the rows that have taken their place.
  const QRegion pending = FDirty.intersected(r);
  // Three parts make up the new region: what was dirty outside R stays, what was dirty inside
  // moves along, and the strip left uncovered is added. With R 100 high and Dy -16, a dirty band
  // at 40 to 55 moves to 24 to 39, and 84 to 99 becomes dirty.
  FDirty = FDirty.subtracted(pending) + pending.translated(Dx, Dy).intersected(r) +
           QRegion(r).subtracted(QRegion(r.translated(Dx, Dy)));
  viewport()->update(r);
}

void TTextEditor::ScrollBarsChanged() {
  // setRange and setValue emit valueChanged, which would otherwise come back through OnVScroll and
  // OnHScroll as if the user had scrolled.
  FSettingBars = true;
  QScrollBar* v = verticalScrollBar();
  // The maximum is the row count itself, so the text can be scrolled until the row after the last
  // one is on top; wheelEvent clamps to the same limit.
  v->setRange(0, std::max(0, RowCount()));
  v->setPageStep(std::max(1, FVisibleRows));
  v->setSingleStep(1);
  v->setValue(FTopRow);
  v->setEnabled(RowCount() > 0);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, MaxLeftCol());
  h->setPageStep(std::max(1, FVisibleCols));
  h->setSingleStep(1);
  h->setValue(FLeftCol);
  h->setEnabled(MaxLeftCol() > 0);
  FSettingBars = false;
}

void TTextEditor::OnVScroll(int Value) {
  if (FSettingBars) return;
  // The distance must be taken before SetTopRow changes FTopRow. With LockScroll the caret moves
  // by the same amount and keeps its place on the screen: from top row 10 to 13, a caret on row 12
  // goes to 15.
  const std::int32_t d = Value - FTopRow;
  if (d == 0) return;
  SetTopRow(Value);
  if (FCaret.LockScroll) SetRow(FCaretRow + d);
}

void TTextEditor::OnHScroll(int Value) {
  if (FSettingBars) return;
  if (Value != FLeftCol) SetLeftCol(Value);
}

QRect TTextEditor::CaretRect() const {
  std::int32_t x, y;
  CaretPixelPos(x, y);
  return QRect(x, y, FCaretWidth, FCaretHeight);
}

void TTextEditor::CaretChanged() {
  // FCaretDrawn is where the last paint left the caret, CaretRect where it belongs now; both must
  // be repainted or the old one would remain on the screen.
  viewport()->update(FCaretDrawn);
  viewport()->update(CaretRect());
  FBlinkOn = true;
  // Starting a running timer restarts its interval, so the caret stays lit for a full phase after
  // a move.
  if (FBlink && hasFocus()) FBlinkTimer.start();
}

void TTextEditor::SetImePos() {
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

QVariant TTextEditor::inputMethodQuery(Qt::InputMethodQuery Query) const {
  // CaretRect is in viewport coordinates, but the input method asks in those of the widget, so the
  // viewport's offset is added.
  if (Query == Qt::ImCursorRectangle) return CaretRect().translated(viewport()->pos());
  if (Query == Qt::ImFont) return font();
  // InputQuery is asked before the base class; an invalid answer means it has none for this query.
  if (const QVariant v = InputQuery(Query); v.isValid()) return v;
  return QAbstractScrollArea::inputMethodQuery(Query);
}

// ---------------------------------------------------------------- events

void TTextEditor::ResizeSurface() {
  // A size of at least 1 x 1 keeps the surface a valid image that a QPainter can open even when
  // the viewport is empty.
  const QSize size = viewport()->size().expandedTo(QSize(1, 1));
  if (FSurface.size() == size) return;
  QImage fresh(size, QImage::Format_RGB32);
  fresh.fill(EditorColor(Color, Qt::white));
  FSurface = fresh;
  // The old pixels are not carried over, so the whole new surface is dirty. The region is
  // replaced, not extended, because the old one referred to the old size.
  FDirty = QRegion(FSurface.rect());
}

void TTextEditor::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // The surface is resized first so that whatever ReinitDrawInfo invalidates is clipped against
  // the new size.
  ResizeSurface();
  ReinitDrawInfo();
}

void TTextEditor::paintEvent(QPaintEvent* Event) {
  // The surface is brought up to date before it is copied to the viewport. Preedit text and caret
  // are then drawn on the viewport alone, so ScrollWindow never moves them along with the rows.
  FlushPaint();
  QPainter p(viewport());
  p.drawImage(Event->rect(), FSurface, Event->rect());
  if (!FPreedit.isEmpty()) DrawPreedit(p);
  FCaretDrawn = QRect();
  if (FCaretShown && FBlinkOn && hasFocus()) {
    const QRect r = CaretRect();
    // Exclusive-or with white inverts the pixels, so the caret shows on light and dark backgrounds
    // alike. Painting is clipped to the exposed region, where fresh surface pixels have just been
    // copied, so no pixel is inverted twice.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(r, Qt::white);
    FCaretDrawn = r;
  }
}

void TTextEditor::DrawPreedit(QPainter& P) {
  // In CP932 the byte count equals the column count: two full-width characters are four bytes and
  // cover four cells. The preedit text is laid over the row from the caret on and does not shift
  // the text behind it.
  const AnsiString text = EditorToAnsi(FPreedit);
  const std::int32_t x = LeftMarginWidth() + (FCaretCol - FLeftCol) * FColWidth;
  const std::int32_t y = TopMarginHeight() + (FCaretRow - FTopRow) * FRowHeight;
  const QRect cells(x, y, static_cast<std::int32_t>(text.size()) * FColWidth, FRowHeight);
  // Never over the margins.
  const QRect clip = cells.intersected(QRect(LeftMarginWidth(), TopMarginHeight(), ClientWidth(), ClientHeight()));
  if (clip.isEmpty()) return;
  const QColor fg = EditorColor(FontColor, Qt::black);
  P.save();
  P.setClipRect(clip);
  P.fillRect(cells, EditorColor(Color, Qt::white));
  DrawChars(P, text, 0, static_cast<std::int32_t>(text.size()), x, y, clip, fg, FontStyle);
  const std::int32_t line = y + FCharHeight - 1;
  P.setPen(fg);
  P.drawLine(cells.left(), line, cells.right(), line);
  P.restore();
}

void TTextEditor::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  CreateCaret();
  SetCaretPos();
  ShowCaret();
  if (FBlink) FBlinkTimer.start();
}

void TTextEditor::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  FBlinkTimer.stop();
  FCaretShown = false;
  // With the focus gone paintEvent draws no caret, so repainting both places wipes it by copying
  // the surface over it.
  viewport()->update(FCaretDrawn);
  viewport()->update(CaretRect());
}

void TTextEditor::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() != QEvent::FontChange) return;
  // Cached glyph indexes belong to the old face and must go before anything is drawn again; the
  // column and row measures follow from the new font.
  InitFonts();
  if (FLeftCol > 0) FCaretCol = 0;
  InitDrawInfo();
  UpdateScrollBars();
  InvalidateClient();
  UpdateCaret();
}

void TTextEditor::wheelEvent(QWheelEvent* Event) {
  // As line steps: the desktop's lines per notch.
  FWheelRest += Event->angleDelta().y();
  // A wheel notch is 120 units, and finer devices send less at a time. The remainder is carried
  // over: three steps of 50 make 150, which is one notch with 30 left. Division truncates toward
  // zero, so both directions behave alike.
  const int notches = FWheelRest / 120;
  FWheelRest -= notches * 120;
  if (notches != 0) {
    // A positive delta scrolls toward the top: from row 10, one notch at 3 lines leads to row 7.
    const std::int32_t to = std::clamp(FTopRow - notches * QApplication::wheelScrollLines(), 0, RowCount());
    const std::int32_t d = to - FTopRow;
    if (d != 0) {
      SetTopRow(to);
      if (FCaret.LockScroll) SetRow(FCaretRow + d);
    }
  }
  // Accepted even when no full notch came together, so that the parent does not scroll with the
  // rest.
  Event->accept();
}

// ---------------------------------------------------------------- glyphs

void TTextEditor::InitFonts() {
  // Glyph indexes hold for one face only, so the caches go with the fonts and GlyphFont rebuilds
  // them on demand. FCharCache stays, as it depends on the code page alone.
  for (auto& f : FGlyphFonts) f.reset();
  FAscent = QFontMetrics(font()).ascent();
}

TTextEditor::TGlyphFont& TTextEditor::GlyphFont(TFontStyles Style) {
  // Bold counts 1 and italic 2, giving slots 0 to 3. Underline has no slot because DrawChars draws
  // it itself. The returned reference is valid until InitFonts resets the slots.
  const std::size_t i = ((Style & fsBold) ? 1u : 0u) | ((Style & fsItalic) ? 2u : 0u);
  if (!FGlyphFonts[i]) {
    auto g = std::make_unique<TGlyphFont>();
    QFont f = font();
    f.setBold((Style & fsBold) != 0);
    f.setItalic((Style & fsItalic) != 0);
    f.setUnderline(false);
    g->Primary = QRawFont::fromFont(f, QFontDatabase::Japanese);
    QFont fb(QStringLiteral("Noto Sans CJK JP"));
    // QFontInfo gives the size the primary font really resolved to, so glyphs from the fallback
    // match it in height.
    fb.setPixelSize(std::max(1, QFontInfo(f).pixelSize()));
    fb.setBold(f.bold());
    fb.setItalic(f.italic());
    g->Fallback = QRawFont::fromFont(fb, QFontDatabase::Japanese);
    g->Cache.assign(65536, 0);
    FGlyphFonts[i] = std::move(g);
  }
  return *FGlyphFonts[i];
}

char16_t TTextEditor::CharOf(const char* P, bool Double) {
  const auto b0 = static_cast<unsigned char>(P[0]);
  // The bytes 82 A0 give slot 0x82A0. CP932 lead bytes start at 0x81, so two-byte codes lie above
  // the 256 slots of the single bytes. With Double set, P must have a second byte.
  const std::uint32_t code = Double ? (b0 << 8) | static_cast<unsigned char>(P[1]) : b0;
  char16_t& c = FCharCache[code];
  if (c == 0) {
    // Control characters show as a blank cell, and what cannot be converted becomes "?". Neither
    // is 0, so the result counts as cached.
    if (!Double && b0 < 0x20) {
      c = u' ';
    } else {
      const WideString w = tv::ToWide(932, std::string_view(P, Double ? 2 : 1));
      c = w.empty() || w[0] == 0 ? u'?' : w[0];
    }
  }
  return c;
}

// From and To are byte positions in Text, and X0 is the x of byte 0, not of From. A token drawn by
// itself therefore lands on the same cells as when the whole row is drawn.
void TTextEditor::DrawChars(QPainter& P, const AnsiString& Text, std::int32_t From, std::int32_t To,
                            std::int32_t X0, std::int32_t Y, const QRect& Clip, const QColor& Color_,
                            TFontStyles Style) {
  To = std::min<std::int32_t>(To, static_cast<std::int32_t>(Text.size()));
  if (From >= To || Clip.isEmpty()) return;
  TGlyphFont& gf = GlyphFont(Style);
  QVector<quint32> g1, g2;
  QVector<QPointF> p1, p2;
  const qreal baseline = Y + FAscent;
  for (std::int32_t i = From; i < To;) {
    // The test uses the length of Text, not To, so a character that begins before To is drawn
    // whole. A lead byte at the very end has no partner and counts as a single byte.
    const bool dbl = IsLeadByte(Text[static_cast<std::size_t>(i)]) && i + 1 < static_cast<std::int32_t>(Text.size());
    const std::int32_t w = dbl ? 2 : 1;
    const std::int32_t x = X0 + i * FColWidth;
    // A glyph may overhang its cells by a pixel: the neighbours of the clip are drawn too, so that any
    // repaint of a part gives the pixels of a whole paint.
    if (x + (w + 1) * FColWidth <= Clip.left()) {
      i += w;
      continue;
    }
    if (x > Clip.right() + FColWidth) break;
    const char16_t ch = CharOf(&Text[static_cast<std::size_t>(i)], dbl);
    i += w;
    // Blanks have no ink, and the position has already moved on, so no glyph is needed; 0x3000 is
    // the full-width space.
    if (ch == u' ' || ch == 0x3000) continue;
    std::uint32_t& e = gf.Cache[ch];
    if (e == 0) {
      const QChar qc(ch);
      quint32 g = 0;
      int n = 1;
      gf.Primary.glyphIndexesForChars(&qc, 1, &g, &n);
      // Glyph index 0 is the font's missing glyph. If the fallback lacks the character too, the
      // entry holds the known flag alone and the primary's missing glyph is drawn.
      if (g == 0 && gf.Fallback.isValid()) {
        quint32 g2i = 0;
        n = 1;
        gf.Fallback.glyphIndexesForChars(&qc, 1, &g2i, &n);
        e = g2i != 0 ? (g2i | kGlyphKnown | kGlyphFallback) : kGlyphKnown;
      } else {
        e = g | kGlyphKnown;
      }
    }
    const quint32 glyph = e & ~(kGlyphKnown | kGlyphFallback);
    if (e & kGlyphFallback) {
      g2.push_back(glyph);
      p2.push_back(QPointF(x, baseline));
    } else {
      g1.push_back(glyph);
      // Each glyph is placed at the start of its own cell, not by the font's advance, which keeps
      // the columns aligned whatever the widths of the two fonts.
      p1.push_back(QPointF(x, baseline));
    }
  }
  P.setPen(Color_);
  // A glyph run holds one font, so primary and fallback glyphs are collected separately and drawn
  // as two runs.
  auto run = [&P](const QRawFont& f, const QVector<quint32>& g, const QVector<QPointF>& pos) {
    if (g.isEmpty() || !f.isValid()) return;
    QGlyphRun r;
    r.setRawFont(f);
    r.setGlyphIndexes(g);
    r.setPositions(pos);
    P.drawGlyphRun(QPointF(0, 0), r);
  };
  run(gf.Primary, g1, p1);
  run(gf.Fallback, g2, p2);
  if (Style & fsUnderline) {
    // Dotted: every other pixel, on even x so that any repaint of a part gives the same pixels.
    const std::int32_t y = Y + FCharHeight - 1;
    const std::int32_t a = std::max(X0 + From * FColWidth, Clip.left());
    const std::int32_t b = std::min(X0 + To * FColWidth - 1, Clip.right());
    P.setPen(Color_);
    for (std::int32_t x = a + (a & 1); x <= b; x += 2) P.drawPoint(x, y);
  }
}

// ---------------------------------------------------------------- painting

QImage TTextEditor::RenderImage() {
  QImage img(FSurface.size(), QImage::Format_RGB32);
  QPainter p(&img);
  p.setClipRect(img.rect());
  PaintRect(p, img.rect());
  return img;
}

void TTextEditor::PaintRect(QPainter& P, const QRect& R) {
  const std::int32_t T = TopMarginHeight(), L = LeftMarginWidth();
  const QColor bg = EditorColor(Color, Qt::white);
  P.fillRect(R, bg);
  if (R.intersects(QRect(0, 0, L, T))) DrawCorner(P);
  if (FRuler.Visible() && R.intersects(QRect(L, 0, FSurface.width() - L, FRulerHeight))) DrawRuler(P, R);
  if (R.bottom() < T) return;
  // With a top margin of 20, rows 16 high and top row 5, a rectangle starting at 60 begins with
  // row 5 + 40 / 16 = 7. The maximum with 0 covers a rectangle that starts inside the margin.
  const std::int32_t first = FTopRow + std::max(0, R.top() - T) / FRowHeight;
  const std::int32_t last = FTopRow + std::max(0, R.bottom() - T) / FRowHeight;
  if (FImagebar.Visible() && R.left() < FImagebarWidth) DrawImagebar(P, first, last);
  if (FLeftbar.Visible() && R.intersects(QRect(FImagebarWidth, T, FLeftbarWidth, FSurface.height())))
    DrawLeftbar(P, first, last);
  if (R.right() >= L) {
    const std::int32_t count = RowCount();
    for (std::int32_t row = first; row <= last; ++row) {
      // The end mark gets a row of its own when the text is empty or its last row is not raLast;
      // otherwise DrawRowPart puts it behind the last row's text.
      if (row < count) {
        DrawRowWithSelection(P, R, row);
      } else if (FMarks.EofMark.Visible() && row == count &&
                 (count == 0 || FStore->ScreenRowAttribute(count - 1) != raLast)) {
        DrawEofMark(P, L - FHorzOffset, T + (row - FTopRow) * FRowHeight, R);
      }
    }
  }
  // Drawn last, because the rows' backgrounds would cover it.
  if (UnderlineShown()) {
    const std::int32_t y = UnderlinePos(FCaretRow);
    P.setPen(EditorColor(FMarks.Underline.Color(), EditorColor(FontColor, Qt::black)));
    P.drawLine(L, y, FSurface.width() - 1, y);
  }
}

// With left column 100 and 80 visible columns, text is expanded up to column 436.
std::int32_t TTextEditor::PaintCols() const { return FLeftCol + FVisibleCols + kPaintMargin; }

void TTextEditor::DrawRowWithSelection(QPainter& P, const QRect& Clip, std::int32_t Row) {
  const std::int32_t T = TopMarginHeight(), L = LeftMarginWidth();
  const std::int32_t y = T + (Row - FTopRow) * FRowHeight;
  const QRect rowRect = QRect(L, y, FSurface.width() - L, FRowHeight).intersected(Clip);
  if (rowRect.isEmpty()) return;
  // The row's states are brought up to date first, since DrawRowPart hands the row data to the
  // parser.
  if (FStore->BracketIndex(Row) == -2) FStore->UpdateRowStates(Row, false);
  const AnsiString text = GetDisplayRowText(Row, PaintCols());
  const std::int32_t x0 = L - FHorzOffset;
  if (!HitSelected() || Row < FSelStartRow || Row > FSelEndRow) {
    DrawRowPart(P, rowRect, Row, text, false);
    return;
  }
  // 64 bits, because a column near INT_MAX times the column width would overflow 32.
  std::int64_t c1, c2;
  if (FBoxSelection) {
    c1 = FSelStartCol;
    c2 = FSelEndCol;
    // A span ending on a lead byte takes the whole character.
    if (c2 > 0 && c2 <= static_cast<std::int64_t>(text.size()) && c2 - 1 < static_cast<std::int64_t>(text.size()) &&
        IsDBCS1(text, static_cast<TBytePos>(c2)))
      ++c2;
  } else {
    // For a selection from row 3, column 4 to row 5, column 7, row 3 is marked from column 4 to
    // the view's edge, row 4 entirely, and row 5 up to column 7. INT_MAX stands for the edge.
    c1 = Row == FSelStartRow ? FSelStartCol : 0;
    c2 = Row == FSelEndRow ? FSelEndCol : INT_MAX;
  }
  const std::int64_t right = rowRect.right() + 1;
  const std::int64_t xa = std::clamp<std::int64_t>(Row == FSelStartRow || FBoxSelection ? x0 + c1 * FColWidth : rowRect.left(),
                                                    rowRect.left(), right);
  // Clamping from xa upward turns a span outside the view into an empty one, so the three parts
  // below tile the row without gap or overlap. They draw the same text from the same x0, so a
  // character cut by the selection's edge still lines up.
  const std::int64_t xb = std::clamp<std::int64_t>(c2 == INT_MAX ? right : x0 + c2 * FColWidth, xa, right);
  if (xa > rowRect.left())
    DrawRowPart(P, QRect(rowRect.left(), y, static_cast<int>(xa - rowRect.left()), FRowHeight).intersected(rowRect), Row,
                text, false);
  if (xb > xa)
    DrawRowPart(P, QRect(static_cast<int>(xa), y, static_cast<int>(xb - xa), FRowHeight).intersected(rowRect), Row, text,
                true);
  if (right > xb)
    DrawRowPart(P, QRect(static_cast<int>(xb), y, static_cast<int>(right - xb), FRowHeight).intersected(rowRect), Row,
                text, false);
}

void TTextEditor::DrawRowPart(QPainter& P, const QRect& R, std::int32_t Row, const AnsiString& Text, bool Selected) {
  if (R.isEmpty()) return;
  const std::int32_t T = TopMarginHeight(), L = LeftMarginWidth();
  const std::int32_t y = T + (Row - FTopRow) * FRowHeight;
  const std::int32_t x0 = L - FHorzOffset;
  const QColor editorBg = EditorColor(Color, Qt::white), editorFg = EditorColor(FontColor, Qt::black);
  THighlighterColor& sel = HitShown() ? FView->Colors().Hit() : FView->Colors().Select();
  // A selection colour of clNone falls back to the editor's opposite one, which gives inverted
  // text.
  const QColor bg = Selected ? EditorColor(sel.BkColor(), editorFg) : editorBg;
  const QColor fg = Selected ? EditorColor(sel.Color(), editorBg) : editorFg;
  P.save();
  P.setClipRect(R, Qt::IntersectClip);
  P.fillRect(R, bg);
  const std::int32_t len = static_cast<std::int32_t>(Text.size());
  const std::uint8_t attr = FStore->ScreenRowAttribute(Row);
  // Text that ends more than five columns left of the view is not drawn: 10 bytes at width 8 reach
  // 120 with that slack, so an offset of 200 skips them.
  if (static_cast<std::int64_t>(len + 5) * FColWidth >= FHorzOffset) {
    std::int32_t clipRight = R.right() + 1;
    AnsiString parse = Text;
    if (FStore->WordWrap() && attr == raWrapped && Row < RowCount() - 1) {
      // A token crossing the wrap keeps its colour.
      parse += GetDisplayRowText(Row + 1, PaintCols());
      // The next row's text is there for the parser alone; the clip ends at this row's last cell
      // so that none of it is drawn here.
      clipRight = std::min(clipRight, x0 + len * FColWidth);
    }
    const QRect textClip(R.left(), R.top(), std::max(0, clipRight - R.left()), R.height());
    if (!textClip.isEmpty()) {
      P.save();
      P.setClipRect(textClip, Qt::IntersectClip);
      // The row is first drawn in the plain colours, and then the tokens that look different are
      // painted over it. A selected part has a single colour pair and needs no parser.
      DrawChars(P, Text, 0, len, x0, y, textClip, fg, FontStyle);
      if (!Selected) {
        auto parser = ActiveHighlighter()->CreateParser();
        TRowAttributeData data = FStore->GetRowData(Row);
        data.RowAttribute = attr;
        parser->NewData(parse, data);
        while (parser->NextToken() != 0) {
          const std::int32_t s = parser->SourcePos();
          // A token that starts at or past len belongs to the appended row.
          if (s >= len) break;
          const std::int32_t e = s + parser->TokenLength();
          const std::int32_t tx1 = x0 + s * FColWidth, tx2 = x0 + e * FColWidth;
          // Tokens left of the clip are still parsed, because the parser reaches the visible ones
          // only by walking through them. One column of slack allows for overhanging glyphs.
          if (tx2 + FColWidth <= textClip.left()) continue;
          if (tx1 >= clipRight + FColWidth) break;
          const THighlighterColor* c = parser->TokenToHighlighterColor();
          const QColor tbg = EditorColor(c ? c->BkColor() : clNone, editorBg);
          const QColor tfg = EditorColor(c ? c->Color() : clNone, editorFg);
          const TFontStyles st = c ? c->Style() : FontStyle;
          if (tbg == editorBg && tfg == editorFg && st == FontStyle) continue;
          const QRect tr = QRect(tx1, R.top(), tx2 - tx1, R.height()).intersected(textClip);
          if (tr.isEmpty()) continue;
          // The fill removes the plain glyphs first; drawing over them would thicken the smoothed
          // edges.
          P.fillRect(tr, tbg);
          DrawChars(P, parse, s, e, x0, y, tr, tfg, st);
        }
      }
      P.restore();
    }
  }
  DoDrawLine({R.left(), R.top(), R.right() + 1, R.bottom() + 1}, Text, x0, y, Row, Selected);
  // The mark after the text; a row cut for painting ends far right of the view.
  const std::int32_t endX = x0 + len * FColWidth;
  // When the selection splits a row, the part that contains the end of the text draws the mark.
  if (len <= PaintCols() && endX <= R.right()) {
    const QColor twin = EditorColor(sel.Color(), editorBg);
    auto markColor = [&](const TTextEditorMark& m) { return Selected ? twin : EditorColor(m.Color(), editorFg); };
    P.setClipRect(QRect(L, R.top(), FSurface.width() - L, R.height()), Qt::IntersectClip);
    if (attr == raLast && Row == RowCount() - 1) {
      if (FMarks.EofMark.Visible()) DrawEofMark(P, endX, y, R);
    } else if (attr == raCrLf) {
      if (FMarks.RetMark.Visible()) DrawRetMark(P, endX, y, markColor(FMarks.RetMark));
    } else if (attr == raWrapped) {
      if (FMarks.WrapMark.Visible()) DrawWrapMark(P, endX, y, markColor(FMarks.WrapMark));
    }
  }
  P.restore();
}

void TTextEditor::DrawEofMark(QPainter& P, std::int32_t X, std::int32_t Y, const QRect& Clip) {
  const std::int32_t L = LeftMarginWidth();
  const QRect r = QRect(X, Y, 6 * FColWidth, FCharHeight).intersected(Clip).intersected(
      QRect(L, 0, FSurface.width() - L, FSurface.height()));
  if (r.isEmpty()) return;
  P.save();
  P.setClipRect(r, Qt::IntersectClip);
  // The mark has its own background and style 0, so it looks the same behind a selected row.
  P.fillRect(r, EditorColor(Color, Qt::white));
  static const AnsiString kEof = "[EOF]";
  DrawChars(P, kEof, 0, 5, X, Y, r, EditorColor(FMarks.EofMark.Color(), EditorColor(FontColor, Qt::black)), 0);
  P.restore();
}

void TTextEditor::DrawRetMark(QPainter& P, std::int32_t X, std::int32_t Y, const QColor& C) {
  const std::int32_t H = FCharHeight, W = FColWidth;
  // With H 16 and W 8 this gives u 2 and a 3: a shaft at X + 4 from Y + 4 down to Y + 12, with two
  // barbs rising 3 pixels to the sides.
  const std::int32_t u = std::max(1, H / 8), a = std::max(3, u), cx = X + W / 2, b = Y + H - 2 * u;
  P.setPen(QPen(C, 0));
  P.drawLine(cx, Y + 2 * u, cx, b);
  P.drawLine(cx, b, cx + a, b - a);
  P.drawLine(cx, b, cx - a, b - a);
}

void TTextEditor::DrawWrapMark(QPainter& P, std::int32_t X, std::int32_t Y, const QColor& C) {
  // With W 8 and a character height of 16, s is 4: the strokes meet at X + 4, Y + 8 and open to
  // the right.
  const std::int32_t W = FColWidth, Xm = X + W, Ym = Y + FCharHeight / 2, s = std::max(2, 3 * W / 5);
  P.setPen(QPen(C, 0));
  P.drawLine(Xm, Ym - s, Xm - s, Ym);
  P.drawLine(Xm - s, Ym, Xm + 1, Ym + s + 1);
}

void TTextEditor::DrawImagebar(QPainter& P, std::int32_t FirstRow, std::int32_t LastRow) {
  const std::int32_t T = TopMarginHeight();
  const TColor bk = FLeftbar.Visible() && FLeftbar.BkColor() != clNone ? FLeftbar.BkColor() : Color;
  P.fillRect(QRect(0, T, FImagebarWidth, FSurface.height() - T), EditorColor(bk, Qt::white));
  for (std::int32_t row = FirstRow; row <= LastRow && row < RowCount(); ++row) {
    const std::uint16_t marks = FStore->RowMarks(row);
    if (marks == 0) continue;
    const std::int32_t y = T + (row - FTopRow) * FRowHeight + 2;
    // Bits 0 to 9 are digits and 10 to 15 marks, and the lowest set bit of each group wins. A
    // value of 0x0C05 has bits 0, 2, 10 and 11, so digit 0 and mark 0 appear side by side.
    for (int n = 0; n < 10; ++n) {
      if (marks & (1u << n)) {
        const QImage& img = n < static_cast<int>(FImageDigits.size()) ? FImageDigits[static_cast<std::size_t>(n)]
                                                                      : BuiltinDigitImage(n);
        P.drawImage(FImagebar.LeftMargin(), y, img);
        break;
      }
    }
    for (int n = 10; n < 16; ++n) {
      if (marks & (1u << n)) {
        const int i = n - 10;
        const QImage& img = i < static_cast<int>(FImageMarks.size()) ? FImageMarks[static_cast<std::size_t>(i)]
                                                                     : BuiltinMarkImage(i);
        P.drawImage(FImagebar.LeftMargin() + FImagebar.DigitWidth(), y, img);
        break;
      }
    }
  }
}

void TTextEditor::DrawLeftbar(QPainter& P, std::int32_t FirstRow, std::int32_t LastRow) {
  const std::int32_t T = TopMarginHeight(), X = FImagebarWidth, W = FLeftbarWidth;
  const QColor bk = EditorColor(FLeftbar.BkColor(), EditorColor(Color, Qt::white));
  const QColor fg = EditorColor(FLeftbar.Color(), EditorColor(FontColor, Qt::black));
  const QRect bar(X, T, W, FSurface.height() - T);
  P.fillRect(bar, bk);
  P.fillRect(QRect(X + W - 2, T, 1, bar.height()), FLeftbar.Edge() ? QColor(Qt::white) : bk);
  P.fillRect(QRect(X + W - 1, T, 1, bar.height()), FLeftbar.Edge() ? QColor(128, 128, 128) : fg);
  if (!FLeftbar.ShowNumber()) return;
  const std::int32_t count = RowCount();
  const bool endsWithCrLf = count > 0 && FStore->ScreenRowAttribute(count - 1) != raLast;
  std::int64_t line = 0;
  // A line's number depends on the line ends above it, so they are counted from the first row up
  // to the first one painted.
  if (FLeftbar.ShowNumberMode() == nmLine)
    for (std::int32_t r = 0; r < FirstRow && r < count; ++r)
      if (FStore->RowAttribute(r) == raCrLf) ++line;
  const QRect clip(X, T, W - 2, bar.height());
  for (std::int32_t row = FirstRow; row <= LastRow; ++row) {
    std::int64_t number = -1;
    if (FLeftbar.ShowNumberMode() == nmRow) {
      if (row < count || (row == count && endsWithCrLf)) number = row;
    } else {
      // A row that continues a wrapped one gets no number. If the first line fills rows 0 and 1,
      // row 0 shows 1, row 1 stays blank and row 2 shows 2. The number is taken before the row's
      // own line end is counted.
      const bool continues = row > 0 && row <= count && FStore->ScreenRowAttribute(row - 1) == raWrapped;
      if ((row < count || (row == count && endsWithCrLf)) && !continues) number = line;
      if (row < count && FStore->RowAttribute(row) == raCrLf) ++line;
    }
    if (number < 0) continue;
    if (!FLeftbar.ZeroBase()) ++number;
    AnsiString s = std::to_string(number);
    // With four digits, 7 becomes "0007" or is padded with blanks; a longer number is left as it
    // is.
    if (static_cast<std::int32_t>(s.size()) < FLeftbarDigits)
      s.insert(0, static_cast<std::size_t>(FLeftbarDigits) - s.size(), FLeftbar.ZeroLead() ? '0' : ' ');
    DrawChars(P, s, 0, static_cast<std::int32_t>(s.size()), X + FLeftbar.LeftMargin(),
              T + (row - FTopRow) * FRowHeight, clip, fg, FontStyle);
  }
}

void TTextEditor::DrawCorner(QPainter& P) {
  // Where ruler and bars meet: the bars' backgrounds run up to the top, the ruler's band and bottom edge run
  // left to the border, and the left bar's edge closes the box on the right.
  const std::int32_t T = TopMarginHeight(), L = LeftMarginWidth(), IW = FImagebarWidth, LW = FLeftbarWidth;
  const QColor editorBg = EditorColor(Color, Qt::white), editorFg = EditorColor(FontColor, Qt::black);
  const QColor barBk = EditorColor(FLeftbar.BkColor(), editorBg);
  P.save();
  P.setClipRect(QRect(0, 0, L, T), Qt::IntersectClip);
  P.fillRect(QRect(0, 0, L, T), editorBg);
  if (FImagebar.Visible())
    P.fillRect(QRect(0, 0, IW, T), FLeftbar.Visible() ? barBk : editorBg);
  if (FLeftbar.Visible()) P.fillRect(QRect(IW, 0, LW, T), barBk);
  if (FRuler.Visible()) {
    const std::int32_t H = FRulerHeight;
    P.fillRect(QRect(0, 0, L, H), EditorColor(FRuler.BkColor(), editorBg));
    if (FRuler.Edge()) {
      P.fillRect(QRect(0, H - 2, L, 1), Qt::white);
      P.fillRect(QRect(0, H - 1, L, 1), QColor(128, 128, 128));
    } else {
      P.fillRect(QRect(0, H - 1, L, 1), EditorColor(FRuler.Color(), editorFg));
    }
  }
  // Painted after the ruler's band, which would otherwise cut through the bar's edge.
  if (FLeftbar.Visible()) {
    const bool edge = FLeftbar.Edge();
    P.fillRect(QRect(IW + LW - 2, 0, 1, T), edge ? QColor(Qt::white) : barBk);
    P.fillRect(QRect(IW + LW - 1, 0, 1, T), edge ? QColor(128, 128, 128) : EditorColor(FLeftbar.Color(), editorFg));
  }
  P.restore();
}

void TTextEditor::DrawRuler(QPainter& P, const QRect& Clip) {
  const std::int32_t L = LeftMarginWidth(), H = FRulerHeight, Wd = FSurface.width();
  const QColor bk = EditorColor(FRuler.BkColor(), EditorColor(Color, Qt::white));
  const QColor fg = EditorColor(FRuler.Color(), EditorColor(FontColor, Qt::black));
  const QColor mark = EditorColor(FRuler.MarkColor(), EditorColor(FontColor, Qt::black));
  const std::int32_t edge = FRuler.Edge() ? 2 : 1;
  const std::int32_t bottom = H - edge;  // ticks end above the edge
  // The steps below divide by G and by G / 2, so the range must be at least 2.
  const std::int32_t G = FRuler.GaugeRange();
  P.save();
  // This replaces the caller's clip, so Clip is intersected in explicitly.
  P.setClipRect(QRect(L, 0, Wd - L, H).intersected(Clip));
  P.fillRect(QRect(L, 0, Wd - L, H), bk);
  // Starting at the gauge step at or before the left column keeps a number that begins left of the
  // view: with column 13 and a range of 10, drawing starts at 10 and the clip cuts what falls on
  // the margin.
  const std::int32_t firstCol = FLeftCol - FLeftCol % G;
  const std::int32_t lastCol = FLeftCol + FVisibleCols + 2;
  auto number = [&](std::int32_t c, const QColor& colour) {
    std::int32_t x = L + (c - FLeftCol) * FColWidth + 1;
    for (char ch : std::to_string(c)) {
      const int d = ch - '0';
      const unsigned char* rows = RulerDigitRows(d);
      // The narrow 1 sits one bit further right in its rows, so the mask starts at bit 3.
      const int shift = d == 1 ? 1 : 0;
      for (int yy = 0; yy < 9 && yy < bottom; ++yy)
        for (int xx = 0; xx < RulerDigitWidth(d); ++xx)
          if (rows[yy] & (0x10 >> (xx + shift))) P.fillRect(x + xx, yy, 1, 1, colour);
      x += RulerDigitWidth(d);
    }
  };
  for (std::int32_t c = firstCol; c <= lastCol; ++c) {
    const std::int32_t x = L + (c - FLeftCol) * FColWidth;
    // Ticks share their lower end and differ in where they start: with a range of 10, columns 0,
    // 10 and 20 start at the top, 5 and 15 at 3, the others at 6.
    const std::int32_t from = c % G == 0 ? 0 : c % (G / 2) == 0 ? 3 : 6;
    if (bottom > from) P.fillRect(x, from, 1, bottom - from, fg);
  }
  for (std::int32_t c = firstCol; c <= lastCol; c += G) number(c, fg);
  // The caret column's cell, from the marked strip; also a cell only partly shown at the right edge, so that
  // pixels scrolled in from there match a fresh paint.
  if (const TRect c = RulerCellRect(FCaretCol); !c.Empty()) {
    const QRect cell(c.Left, 0, FColWidth, bottom);
    P.setClipRect(cell, Qt::IntersectClip);
    P.fillRect(cell, mark);
    // The number is drawn again in the background colour, and the cell's clip lets through just
    // the piece that reaches into the caret's column, so it stays readable on the mark.
    number(FCaretCol - FCaretCol % G, bk);
    P.setClipRect(QRect(L, 0, Wd - L, H).intersected(Clip));
  }
  if (FRuler.Edge()) {
    P.fillRect(QRect(L, H - 2, Wd - L, 1), Qt::white);
    P.fillRect(QRect(L, H - 1, Wd - L, 1), QColor(128, 128, 128));
  } else {
    P.fillRect(QRect(L, H - 1, Wd - L, 1), fg);
  }
  P.restore();
}
