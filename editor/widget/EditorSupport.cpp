// Font aliases, colour values and the built-in images of the editor widget.
#include "editor/widget/EditorSupport.h"

#include <algorithm>
#include <array>
#include <functional>

#include <QDataStream>
#include <QIODevice>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPalette>

#include "editor/TextEditorEdit.h"
#include "platform/core/CodePage.h"

AnsiString EditorToAnsi(const QString& S, bool* Lossy) {
  return tv::FromWide(tv::kSystemCodePage,
                      std::u16string_view(reinterpret_cast<const char16_t*>(S.utf16()), static_cast<std::size_t>(S.size())),
                      Lossy);
}

QString EditorToQString(const AnsiString& S) {
  const WideString w = tv::ToWide(tv::kSystemCodePage, S);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

// Tests the round trip, so a character that comes back as a different one counts as altered just
// like one that is lost.
bool EditorAlters(const QString& S) { return EditorToQString(EditorToAnsi(S)) != S; }

// Dropped is reset here, so it counts this call alone and does not add to an earlier total.
QString WithoutControls(const QString& S, int& Dropped) {
  QString out;
  out.reserve(S.size());
  Dropped = 0;
  for (const QChar c : S) {
    const char16_t u = c.unicode();
    if (tv::IsStrayControl(u)) ++Dropped;
    else out += c;
  }
  return out;
}

QString ControlsDroppedText(int Dropped) {
  return EditorToQString(tv::ControlsDroppedText(Dropped));
}

namespace {
const QString kStandInsMime = QStringLiteral("application/x-tarvovosk-stand-ins");
}  // namespace

void PutEditorText(QMimeData& Data, const AnsiString& Text, const TStandInList& StandIns) {
  QString t = EditorToQString(Text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Data.setText(t);
  if (StandIns.empty()) return;
  QByteArray own;
  QDataStream out(&own, QIODevice::WriteOnly);
  // The bytes go along with their CR LF line ends because the offsets count in them, not in the LF
  // text set above. The order of bytes, count, then offset and lost text per entry must match the
  // reads in TakeEditorText.
  out << QByteArray(Text.data(), static_cast<qsizetype>(Text.size())) << static_cast<quint32>(StandIns.size());
  for (const TStandIn& s : StandIns)
    out << static_cast<quint64>(s.Offset) << QString::fromStdU16String(s.Lost);
  Data.setData(kStandInsMime, own);
}

// StandIns first describes the characters lost in converting the plain text here. It is replaced
// by the carried list only when the private data reads completely and its text equals the plain
// one.
AnsiString TakeEditorText(const QMimeData& Data, TStandInList& StandIns, int& Dropped) {
  QString t = Data.text();
  // Text ends at the first NUL, so "ab", NUL, "cd" gives "ab"; control characters behind it are
  // not counted in Dropped.
  if (const qsizetype nul = t.indexOf(QChar(u'\0')); nul >= 0) t.truncate(nul);
  t = WithoutControls(t, Dropped);
  const AnsiString converted = StandInText(
      std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size())), StandIns);
  const AnsiString text = NormalizeLineEnds(converted, &StandIns);
  if (!Data.hasFormat(kStandInsMime)) return text;
  QDataStream in(Data.data(kStandInsMime));
  QByteArray ownBytes;
  quint32 count = 0;
  in >> ownBytes >> count;
  TStandInList own;
  // The count comes from the data itself. The status test ends the loop as soon as the stream runs
  // short, and the same status then keeps the partial list from being used.
  for (quint32 k = 0; k < count && in.status() == QDataStream::Ok; ++k) {
    quint64 offset = 0;
    QString lost;
    in >> offset >> lost;
    own.push_back({static_cast<std::size_t>(offset), lost.toStdU16String()});
  }
  const AnsiString ownText(ownBytes.data(), static_cast<std::size_t>(ownBytes.size()));
  // Control characters go from the own text as from the plain one.
  AnsiString plain = ownText;
  (void)tv::EraseControlBytes(plain);
  // Data of another kind under the same name, or of another text, would not fit: then the text speaks for itself.
  if (in.status() == QDataStream::Ok && plain == text && StandInsFit(ownText, own))
    StandIns = CarryStandIns(ownText, own, text);
  return text;
}

QString EditorFontFamily(const AnsiString& StoredName) {
  // Windows faces the settings store, drawn with the CJK monospace face of fonts-noto-cjk.
  static const AnsiString kFixedSys = "FixedSys";
  // The stored name is compared as CP932 bytes, so the literals are converted first. The two
  // Gothic spellings differ only in the width of the space.
  static const AnsiString kMsGothic = tv::Sjis(u8"ＭＳ ゴシック");
  static const AnsiString kMsGothicWide = tv::Sjis(u8"ＭＳ　ゴシック");
  if (StoredName.empty() || StoredName == kFixedSys || StoredName == "Fixedsys" || StoredName == kMsGothic ||
      StoredName == kMsGothicWide || StoredName == tv::Sjis(u8"ＭＳ 明朝"))
    return QStringLiteral("Noto Sans Mono CJK JP");
  const WideString w = tv::ToWide(932, StoredName);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

// A top byte of 0x80 marks a system colour with its index in the low byte: 0x80000005 gives the
// palette's Base. A top byte of 0 is a plain colour with red lowest, so 0x00FF8000 becomes red 0,
// green 128, blue 255. Any other value gives Fallback.
QColor EditorColor(TColor Value, const QColor& Fallback) {
  if (Value == clNone) return Fallback;
  const auto v = static_cast<std::uint32_t>(Value);
  if ((v & 0xFF000000u) == 0x80000000u) {
    // System colours by their index.
    const QPalette pal = QGuiApplication::palette();
    switch (v & 0xFFu) {
      case 5: return pal.color(QPalette::Base);             // window
      case 8: return pal.color(QPalette::Text);             // window text
      case 13: return pal.color(QPalette::Highlight);
      case 14: return pal.color(QPalette::HighlightedText);
      case 15: return pal.color(QPalette::Button);          // button face
      case 16: return pal.color(QPalette::Dark);            // button shadow
      case 17: return pal.color(QPalette::PlaceholderText); // grey text
      case 18: return pal.color(QPalette::ButtonText);
      case 20: return pal.color(QPalette::Light);           // button highlight
      case 24: return pal.color(QPalette::ToolTipBase);
      default: return Fallback;
    }
  }
  if ((v & 0xFF000000u) != 0) return Fallback;
  return QColor(static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu));
}

namespace {
// 5 x 9 digits, bit 4 leftmost.
constexpr unsigned char kDigits[10][9] = {
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1 (3 wide: bits 3..1)
    {0x0E, 0x11, 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // 2
    {0x0E, 0x11, 0x01, 0x01, 0x06, 0x01, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x12, 0x1F, 0x02, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x02, 0x04, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x02, 0x0C},  // 9
};
}  // namespace

// Returns nine bytes, one per pixel row from the top. Digits out of range are clamped, so 12 gives
// the rows of 9.
const unsigned char* RulerDigitRows(int Digit) { return kDigits[std::clamp(Digit, 0, 9)]; }
// The glyph of 1 sits in bits 3 to 1, so a caller drawing it 3 wide has to skip the empty bit 4.
int RulerDigitWidth(int Digit) { return Digit == 1 ? 3 : 5; }

const QImage& BuiltinDigitImage(int Index) {
  static const std::array<QImage, 10> images = [] {
    std::array<QImage, 10> a;
    for (int d = 0; d < 10; ++d) {
      QImage img(8, 11, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.fillRect(0, 0, 8, 11, QColor(0, 0, 160));
      const unsigned char* rows = kDigits[d];
      // Bit 4 lands on x 2 and the first row on y 1, inside the 8 x 11 tile. The 1 has its
      // leftmost pixels in bit 3, so it is shifted one to the left and also starts at x 2.
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x)
          if (rows[y] & (0x10 >> x)) img.setPixelColor(2 + x - (d == 1 ? 1 : 0), 1 + y, Qt::white);
      a[static_cast<std::size_t>(d)] = img;
    }
    return a;
  }();
  return images[static_cast<std::size_t>(std::clamp(Index, 0, 9))];
}

// The six marks differ in shape as well as in colour. An index outside 0 to 5 is clamped to the
// nearest mark.
const QImage& BuiltinMarkImage(int Index) {
  static const std::array<QImage, 6> images = [] {
    std::array<QImage, 6> a;
    const QColor colours[6] = {QColor(220, 0, 0), QColor(0, 140, 0), QColor(0, 0, 220),
                               QColor(200, 120, 0), QColor(140, 0, 160), QColor(0, 130, 140)};
    for (int m = 0; m < 6; ++m) {
      QImage img(11, 11, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      // Without a pen a rectangle covers exactly its width and height; an outline would add a
      // pixel to each and push the 11 wide bars out of the image.
      p.setPen(Qt::NoPen);
      p.setBrush(colours[m]);
      switch (m) {
        case 0: p.drawEllipse(1, 1, 9, 9); break;
        case 1: p.drawRect(1, 1, 9, 9); break;
        case 2: p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(10, 10), QPoint(0, 10)})); break;
        case 3: p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(10, 5), QPoint(5, 10), QPoint(0, 5)})); break;
        // Both bars are 3 thick and start at 4, which leaves 4 pixels on either side of the 11 and
        // centres the plus.
        case 4: p.drawRect(0, 4, 11, 3); p.drawRect(4, 0, 3, 11); break;
        default: p.drawRect(0, 0, 11, 4); p.drawRect(0, 7, 11, 4); break;
      }
      a[static_cast<std::size_t>(m)] = img;
    }
    return a;
  }();
  return images[static_cast<std::size_t>(std::clamp(Index, 0, 5))];
}

namespace {
// The arrow pointing up-left with its tip at (0, 0), 12 x 19.
const QPolygon& ArrowOutline() {
  static const QPolygon arrow({QPoint(0, 0), QPoint(0, 15), QPoint(4, 11), QPoint(7, 18), QPoint(9, 17),
                               QPoint(6, 10), QPoint(11, 10)});
  return arrow;
}

// A 32 x 32 cursor picture: black outlines over white fills, the rest transparent.
QPixmap CursorPixmap(const std::function<void(QPainter&)>& Draw) {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is turned into a pixmap.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Width 0 is a cosmetic pen, one pixel wide.
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::white);
    Draw(p);
  }
  return QPixmap::fromImage(img);
}

// The arrow of the dragging cursors with the dashed frame of the moved text under its tail; Copy adds a plus.
QCursor DragCursor(bool Copy) {
  // The hot spot 0, 0 is the tip of the arrow.
  return QCursor(CursorPixmap([Copy](QPainter& P) {
                   P.drawPolygon(ArrowOutline());
                   // Dots over a white frame show on any background.
                   P.setBrush(Qt::NoBrush);
                   P.setPen(QPen(Qt::white, 0));
                   P.drawRect(8, 20, 11, 8);
                   P.setPen(QPen(Qt::black, 0, Qt::DotLine));
                   P.drawRect(8, 20, 11, 8);
                   if (Copy) {
                     P.setPen(QPen(Qt::black, 0));
                     P.setBrush(Qt::white);
                     // Drawn last and filled white, the box covers the upper right corner of the
                     // dashed frame, so the plus at its centre 23, 21 stays readable.
                     P.drawRect(18, 16, 10, 10);
                     P.drawLine(20, 21, 26, 21);
                     P.drawLine(23, 18, 23, 24);
                   }
                 }),
                 0, 0);
}
}  // namespace

// Each custom cursor is built the first time it is asked for and then copied out. Values without a
// case here get the plain arrow.
QCursor EditorCursor(TCursor Value) {
  switch (Value) {
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crRightArrow: {
      // Rows are picked from the left bar: the arrow points up-right, its tip is the hot spot.
      static const QCursor c(CursorPixmap([](QPainter& P) {
                               // Maps x to 11 - x: the tip moves from 0, 0 to 11, 0, which is why
                               // the hot spot is there, and the far corner at x 11 moves to 0, so
                               // the arrow stays inside the picture.
                               QTransform mirror(-1, 0, 0, 1, 11, 0);
                               P.drawPolygon(mirror.map(ArrowOutline()));
                             }),
                             11, 0);
      return c;
    }
    case crDrag: {
      static const QCursor c = DragCursor(false);
      return c;
    }
    case crDragSelCopy: {
      static const QCursor c = DragCursor(true);
      return c;
    }
    default: return QCursor(Qt::ArrowCursor);
  }
}
