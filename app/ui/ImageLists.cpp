// The pictures of the image lists: `Image` (tree, list and actions) and `TbMessage2` (view tool bar),
// by index, drawn for this program.
#include "app/ui/ImageLists.h"

#include <QPainter>
#include <QPixmap>

namespace {

// Paints the 16 by 16 icons in code; only the application icon comes from built-in image files.
// ImageListIcon and TbMessage2Icon map an index to a folder, an envelope or a badge with a
// character on it, and return an empty icon for an index they don't know. Nothing is cached: each
// call with a known index paints a new pixmap.
struct Glyph {
  QColor Fill;
  const char8_t* Text;
};

QPixmap Badge(const QColor& fill, const QString& text, bool outline = false) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(outline ? QPen(fill.darker(160), 1) : Qt::NoPen);
  p.setBrush(fill);
  // The half-pixel offset puts the one-pixel outline on whole pixels, inside the pixmap.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont f;
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  // Keeps the character readable on its fill: lightness 250 gets black text, while (60, 120, 200)
  // has lightness 130 and gets white.
  p.setPen(fill.lightness() > 150 ? Qt::black : Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
  return pm;
}

// An invalid mark colour means a folder without a dot; open only lightens the body.
QPixmap Folder(const QColor& mark, bool open) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body = open ? QColor(255, 224, 120) : QColor(240, 200, 80);
  p.setPen(QPen(QColor(160, 120, 30), 1));
  p.setBrush(body);
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  p.drawRect(QRectF(1.5, 2.5, 5, 2));
  if (mark.isValid()) {
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QRectF(8, 8, 6, 6));
  }
  return pm;
}

// State 0 is filled yellow, the others grey, and state 2 adds the arrow. The clip is independent
// of the state.
QPixmap Envelope(int state, bool attach) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = state == 0 ? QColor(255, 230, 110) : QColor(235, 235, 235);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(fill);
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  p.drawLine(QPointF(1.5, 4.5), QPointF(8, 9.5));
  p.drawLine(QPointF(14.5, 4.5), QPointF(8, 9.5));
  if (state == 2) {  // replied: an arrow back
    p.setPen(QPen(QColor(0, 110, 200), 1.6));
    p.drawLine(QPointF(3, 2), QPointF(9, 2));
    p.drawLine(QPointF(3, 2), QPointF(5, 0.5));
  }
  if (attach) {  // a clip
    p.setPen(QPen(QColor(120, 40, 40), 1.4));
    p.drawLine(QPointF(13, 9), QPointF(13, 15));
    p.drawLine(QPointF(11, 10), QPointF(11, 15));
  }
  return pm;
}

}  // namespace

QIcon ImageListIcon(int index) {
  // Folders: 2/3 inbox, 4/5 sent, 6/7 outbox, 8/9 drafts, 10/11 search, 12/13 trash, 14/15 user folder.
  static const QColor kFolderMarks[] = {QColor(0, 120, 215), QColor(0, 150, 60), QColor(220, 120, 0),
                                        QColor(130, 130, 130), QColor(150, 60, 200), QColor(200, 30, 30),
                                        QColor()};
  // Each pair shares a mark, and the odd index is the open folder: 12 and 13 both give (index - 2)
  // / 2 = 5, the red mark, with 13 open.
  if (index >= 2 && index <= 15) return QIcon(Folder(kFolderMarks[(index - 2) / 2], index % 2 == 1));
  // Three states without a clip, then the same three with one: 20 gives 4 % 3 = 1 with a clip.
  if (index >= 16 && index <= 21) return QIcon(Envelope((index - 16) % 3, index >= 19));
  static const struct {
    int Index;
    Glyph G;
  } kActions[] = {
      {0, {QColor(60, 120, 200), u8"本"}},   {1, {QColor(90, 90, 160), u8"H"}},
      {22, {QColor(0, 120, 215), u8"↓"}},    {23, {QColor(0, 150, 60), u8"↑"}},
      {24, {QColor(0, 150, 60), u8"↑"}},     {25, {QColor(20, 130, 150), u8"⇅"}},
      {26, {QColor(250, 250, 250), u8"✎"}},  {27, {QColor(0, 110, 200), u8"←"}},
      {28, {QColor(0, 110, 200), u8"→"}},    {29, {QColor(200, 140, 0), u8"✎"}},
      {30, {QColor(130, 80, 170), u8"≡"}},   {31, {QColor(130, 80, 170), u8"▶"}},
      {32, {QColor(190, 40, 40), u8"×"}},    {33, {QColor(120, 90, 50), u8"@"}},
      {34, {QColor(70, 70, 70), u8"▼"}},     {35, {QColor(70, 70, 70), u8"▲"}},
  };
  for (const auto& a : kActions)
    if (a.Index == index)
      return QIcon(Badge(a.G.Fill, QString::fromUtf8(reinterpret_cast<const char*>(a.G.Text)), true));
  return {};
}

QIcon TbMessage2Icon(int index) {
  static const Glyph kGlyphs[] = {
      {QColor(60, 120, 200), u8"本"}, {QColor(90, 90, 160), u8"H"}, {QColor(120, 40, 40), u8"添"}};
  // The bound must match the number of glyphs above, as it guards the array access.
  if (index < 0 || index >= 3) return {};
  const Glyph& g = kGlyphs[index];
  return QIcon(Badge(g.Fill, QString::fromUtf8(reinterpret_cast<const char*>(g.Text)), true));
}

QIcon ApplicationIcon() {
  // The PNGs rendered from the program's SVG icon, built in.
  QIcon icon;
  // Supplying several sizes lets Qt choose a fitting one instead of scaling a single picture.
  for (int size : {16, 24, 32, 48, 256}) icon.addFile(QStringLiteral(":/icons/tarvo-%1.png").arg(size), QSize(size, size));
  return icon;
}
