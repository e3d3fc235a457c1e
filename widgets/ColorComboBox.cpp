// Colour picker: entry tables, the half-width katakana conversion, the owner drawing and the custom button.
#include "widgets/ColorComboBox.h"

#include <algorithm>
#include <cstdio>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>

#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace {

// Offers colours from fixed tables and a user list as rows with a swatch and a name, and can pass
// the chosen one on to another control. BuildItems turns the shown groups into FEntries, whose
// positions match the rows of the combo box, so Value, SetValue, DrawItem and GetOtherName work by
// row index. The custom row is special: its colour lives in FCustomColor, and a small button on it
// opens the colour dialog through ChooseCustomColor. The dialog's sixteen custom colours are
// shared by the boxes of the process and can be kept in a settings file.
struct FixedColor {
  TColor Color;
  const char8_t* Japanese;
  const char* English;
};

// The high bit marks a system colour; the low part is then its index and not a $BBGGRR value. kSys
// + 5 is the window background.
constexpr TColor kSys = static_cast<TColor>(0x80000000u);

// The row holds only the marker clDefault. Drawing, the dialog and ApplyToChangeControl replace it
// with FDefaultColor when they need a real colour.
const FixedColor kDefaultColors[] = {{clDefault, u8"(標準)", "(Default)"}};

// Values are $BBGGRR, so 0x0000FF is red and 0xFF0000 blue. The order is that of the rows, and
// TEntry keeps the position in the table for GetOtherName.
const FixedColor kBasicColors[] = {
    {0x000000, u8"黒", "Black"},
    {0x0000FF, u8"赤", "Red"},
    {0x00FF00, u8"ﾗｲﾑ", "Lime"},
    {0x00FFFF, u8"黄", "Yellow"},
    {0xFF0000, u8"青", "Blue"},
    {0xFF00FF, u8"ﾏｾﾞﾝﾀ", "Magenta"},
    {0xFFFF00, u8"ｼｱﾝ", "Cyan"},
    {0xC0C0C0, u8"銀", "Silver"},
    {0x808080, u8"灰", "Gray"},
    {0x000080, u8"栗", "Maroon"},
    {0x008000, u8"緑", "Green"},
    {0x008080, u8"ｵﾘｰﾌﾞ", "Olive"},
    {0x800000, u8"濃紺", "Navy"},
    {0x800080, u8"紫", "Purple"},
    {0x808000, u8"青緑", "Teal"},
    {0xFFFFFF, u8"白", "White"},
};

// Listed in display order, not by index: the number added to kSys decides the colour, the position
// only the row.
const FixedColor kSystemColors[] = {
    {kSys + 0, u8"ｽｸﾛｰﾙﾊﾞｰの色", "ScrollBar"},
    {kSys + 1, u8"ﾃﾞｽｸﾄｯﾌﾟ背景", "Background"},
    {kSys + 12, u8"作業領域", "AppWorkSpace"},
    {kSys + 5, u8"ｳｨﾝﾄﾞｳ背景", "Window"},
    {kSys + 2, u8"ｱｸﾃｨﾌﾞﾀｲﾄﾙﾊﾞｰ", "ActiveCaption"},
    {kSys + 9, u8"ｱｸﾃｨﾌﾞﾀｲﾄﾙ文字", "CaptionText"},
    {kSys + 10, u8"ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ境界", "ActiveBorder"},
    {kSys + 3, u8"非ｱｸﾃｨﾌﾞﾀｲﾄﾙﾊﾞｰ", "InactiveCaption"},
    {kSys + 19, u8"非ｱｸﾃｨﾌﾞﾀｲﾄﾙ文字", "InactiveCaptionText"},
    {kSys + 11, u8"非ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ境界", "InactiveBorder"},
    {kSys + 4, u8"ﾒﾆｭｰ背景", "Menu"},
    {kSys + 7, u8"ﾒﾆｭｰ文字", "MenuText"},
    {kSys + 6, u8"ｳｨﾝﾄﾞｳ枠", "WindowFrame"},
    {kSys + 8, u8"ｳｨﾝﾄﾞｳ文字", "WindowText"},
    {kSys + 13, u8"選択背景", "Highlight"},
    {kSys + 14, u8"選択文字", "HighlightText"},
    {kSys + 17, u8"淡色文字", "GrayText"},
    {kSys + 20, u8"ﾎﾞﾀﾝ強調", "ButtonHighlight"},
    {kSys + 22, u8"ﾎﾞﾀﾝ強調縁", "3DLight"},
    {kSys + 15, u8"ﾎﾞﾀﾝ面", "ButtonFace"},
    {kSys + 16, u8"ﾎﾞﾀﾝ影", "ButtonShadow"},
    {kSys + 21, u8"ﾎﾞﾀﾝ暗影", "3DDarkShadow"},
    {kSys + 18, u8"ﾎﾞﾀﾝ文字", "ButtonText"},
    {kSys + 23, u8"ﾋﾝﾄ文字", "InfoText"},
    {kSys + 24, u8"ﾋﾝﾄ背景", "InfoBack"},
};

// Two names keep their old spellings ("Brawn", "Feldsper", "InidianRed"): they are shown text.
const FixedColor kExtraColors[] = {
    {0xFFF8F0, u8"ｱﾘｽﾌﾞﾙｰ", "AliceBlue"},
    {0xD7EBFA, u8"ｱﾝﾃｨｰｸﾎﾜｲﾄ", "AntiqueWhite"},
    {0xD4FF7F, u8"ｱｸｱﾏﾘﾝ", "Aquamarine"},
    {0xFFFFF0, u8"青空", "Azure"},
    {0xDCF5F5, u8"薄茶褐色", "Beige"},
    {0xC4E4FF, u8"素焼き色", "Bisque"},
    {0xCDEBFF, u8"漂白ｱｰﾓﾝﾄﾞ", "Blanchedalmond"},
    {0xE22B8A, u8"青菫", "BlueViolet"},
    {0x42A6B5, u8"真鍮", "Brass"},
    {0x2A2AA5, u8"茶色", "Brawn"},
    {0x87B8DE, u8"木肌", "Burlywood"},
    {0xA09E5F, u8"士官候補生制服", "CadetBlue"},
    {0x00FF7F, u8"明るい黄緑", "Chartreuse"},
    {0x1E69D2, u8"ﾁｮｺﾚｰﾄ", "Chocolate"},
    {0xDFBFBF, u8"冷却銅", "CoolCopper"},
    {0xDF00BF, u8"銅", "Copper"},
    {0x507FFF, u8"珊瑚", "Coral"},
    {0xDFEFBF, u8"ﾔｸﾞﾙﾏｷﾞｸ", "CornFlower"},
    {0xEF9060, u8"ﾔｸﾞﾙﾏｷﾞｸの青", "CornFlowerBlue"},
    {0xDCF8FF, u8"ﾄｳﾓﾛｺｼの稲毛", "CornSilk"},
    {0x3C14DC, u8"深紅", "Crimson"},
    {0x8B0000, u8"暗い青", "DarkBlue"},
    {0x000BDA, u8"暗い茶色", "DarkBrown"},
    {0x8B8B00, u8"暗いｼｱﾝ", "DarkCyan"},
    {0x0B86B8, u8"暗いｱｷﾉｷﾘﾝｿｳ", "DarkGoldenrod"},
    {0xA9A9A9, u8"暗い灰色", "DarkGray"},
    {0x006400, u8"暗い緑", "DarkGreen"},
    {0x6BB7BD, u8"暗いｶｰｷｰ", "DarkKhaki"},
    {0x8B008B, u8"暗いﾏｾﾞﾝﾀ", "DarkMagenta"},
    {0x2F6B55, u8"暗いｵﾘｰﾌﾞｸﾞﾘｰﾝ", "DarkOliveGreen"},
    {0x008CFF, u8"暗いｵﾚﾝｼﾞ", "DarkOrange"},
    {0xCC3299, u8"暗い薄紫", "DarkOrchid"},
    {0x00008B, u8"暗い赤", "DarkRed"},
    {0x7A96E9, u8"暗いｻｰﾓﾝ", "DarkSalmon"},
    {0x8BBC8F, u8"暗い海色", "DarkSeaGreen"},
    {0x8B3D48, u8"暗い青石版", "DarkSlateBlue"},
    {0x4F4F2F, u8"暗い石版", "DarkSlateGray"},
    {0xD1CE00, u8"暗いﾄﾙｺ石", "DarkTurquoise"},
    {0xD30094, u8"暗い菫", "DarkViolet"},
    {0x9314FF, u8"暗いﾋﾟﾝｸ", "DeepPink"},
    {0xFFBF00, u8"深いｽｶｲﾌﾞﾙｰ", "DeepSkyBlue"},
    {0x696969, u8"薄暗い灰色", "DimGray"},
    {0xFF901E, u8"ﾄﾞｼﾞｬｰﾌﾞﾙｰ", "DodgerBlue"},
    {0xE0D0FE, u8"長石", "Feldsper"},
    {0x2222B2, u8"耐火煉瓦", "Firebrick"},
    {0xF0FAFF, u8"ﾌﾛｰﾗﾙﾎﾜｲﾄ", "FloralWhite"},
    {0x228B22, u8"森の緑", "ForestGreen"},
    {0xDCDCDC, u8"ｹﾞｲﾝｽﾎﾞｰﾛ", "Gainsboro"},
    {0xFFF8F8, u8"ｺﾞｰｽﾄﾎﾜｲﾄ", "GhostWhite"},
    {0x00D7FF, u8"金色", "Gold"},
    {0x20A5DA, u8"ｱｷﾉｷﾘﾝｿｳ", "Goldenrod"},
    {0x2FFFAD, u8"ｸﾞﾘｰﾝｲｴﾛｰ", "GreenYellow"},
    {0xF0FFF0, u8"甘露", "Honeydew"},
    {0xB469FF, u8"ﾎｯﾄﾋﾟﾝｸ", "HotPink"},
    {0x5C5CCD, u8"ｱﾒﾘｶｲﾝﾃﾞｨｱﾝ", "InidianRed"},
    {0x82004B, u8"藍", "Indigo"},
    {0xF0FFFF, u8"ｱｲﾎﾞﾘｰ", "Ivory"},
    {0x8CE6F0, u8"ｶｰｷ", "Khaki"},
    {0xFAE6E6, u8"ﾗﾍﾞﾝﾀﾞｰ", "Lavender"},
    {0xF5F0FF, u8"明るいﾗﾍﾞﾝﾀﾞｰ", "LavenderBlush"},
    {0x00FC7C, u8"芝生", "LawnGreen"},
    {0xCDFAFF, u8"ﾚﾓﾝ絹布", "LemonChiffon"},
    {0xE6D8AD, u8"明るい青", "LightBlue"},
    {0x8080F0, u8"明るい珊瑚", "LightCoral"},
    {0xFFFFE0, u8"明るいｼｱﾝ", "LightCyan"},
    {0xD2FAFA, u8"明るい黄色ｱｷﾉｷﾘﾝｿｳ", "LightGoldenrodYellow"},
    {0x90EE90, u8"明るい緑", "LightGreen"},
    {0xD3D3D3, u8"明るい灰色", "LightGray"},
    {0xC1B6FF, u8"明るいﾋﾟﾝｸ", "LightPink"},
    {0x7AA0FF, u8"明るいｻｰﾓﾝ", "LightSalmon"},
    {0xAAB220, u8"明るい海色", "LightSeaGreen"},
    {0xFACE87, u8"明るい空色", "LightSkyBlue"},
    {0x998877, u8"明るい石版", "LightSlateGray"},
    {0xDEC4B0, u8"明るい鋼青", "LightSteelBlue"},
    {0xE0FFFF, u8"明るい黄色", "LightYellow"},
    {0x32CD32, u8"ﾗｲﾑｸﾞﾘｰﾝ", "LimeGreen"},
    {0xE6F0FA, u8"亜麻布", "Linen"},
    {0xAACD66, u8"中位のｱｸｱﾏﾘﾝ", "MediumAquamarine"},
    {0xCD0000, u8"中位の青", "MediumBlue"},
    {0xD355BA, u8"中位の薄紫", "MediumOrchid"},
    {0xDB7093, u8"中位の紫", "MediumPurple"},
    {0xB0000E, u8"中位の青石版", "MediumSlateBlue"},
    {0x71B33C, u8"中位の海色", "MediumSeaGreen"},
    {0x9AFA00, u8"中位の春草", "MediumSpringGreen"},
    {0xCCD148, u8"中位のﾄﾙｺ石", "MediumTurquoise"},
    {0x8515C7, u8"中位の赤菫", "MediumVioletRed"},
    {0x701919, u8"深夜の青", "MidnightBlue"},
    {0xFAFFF5, u8"ﾐﾝﾄｸﾘｰﾑ", "MintCream"},
    {0xE1E4FF, u8"霧のﾊﾞﾗ", "MistyRose"},
    {0xB5E4FF, u8"北米ｲﾝﾃﾞｨｱﾝの靴", "Moccasin"},
    {0xFFDEAD, u8"ﾅﾊﾞﾎ族の白", "NavajoWhite"},
    {0xE6F5FD, u8"古いﾚｰｽ", "Oldlace"},
    {0x238E6B, u8"濃黄緑", "OliveDrab"},
    {0x00A5FF, u8"ｵﾚﾝｼﾞ", "Orange"},
    {0x0045FF, u8"ｵﾚﾝｼﾞ果肉", "OrangeRed"},
    {0xD670DA, u8"薄紫", "Orchid"},
    {0xAAE8EE, u8"真珠のｱｷﾉｷﾘﾝｿｳ", "PaleGoldenrod"},
    {0x98FB98, u8"真珠の緑", "PaleGreen"},
    {0xEEEEAF, u8"真珠のﾄﾙｺ石", "PaleTurquoise"},
    {0x9370DB, u8"真珠の赤菫", "PaleVioletRed"},
    {0xD5EFFF, u8"ﾊﾟﾊﾟｲﾔﾎｲｯﾌﾟ", "PapayaWhip"},
    {0xB9DAFF, u8"桃のﾊﾟﾌｪ", "PeachPuff"},
    {0x3F85CD, u8"ﾍﾟﾙｰ", "Peru"},
    {0xCBC0FF, u8"ﾋﾟﾝｸ", "Pink"},
    {0xDDA0DD, u8"ﾌﾟﾗﾑ", "Plum"},
    {0xE6E0B0, u8"淡青色", "PowderBlue"},
    {0xE0B00C, u8"鮮やかな青", "RichBlue"},
    {0x8F8FBC, u8"明るい茶色", "RosyBrown"},
    {0xE16941, u8"濃青色", "RoyalBlue"},
    {0x13458B, u8"鞍の茶色", "SaddleBrown"},
    {0x7280FA, u8"ｻｰﾓﾝ", "Salmon"},
    {0x60A4F4, u8"砂色", "SandyBrown"},
    {0x2E8B57, u8"海色", "SeaGreen"},
    {0xEEF5FF, u8"貝殻", "SeaShell"},
    {0x2D52A0, u8"黄褐色", "Sienna"},
    {0xEBCE87, u8"ｽｶｲﾌﾞﾙｰ", "SkyBlue"},
    {0xCD5A6A, u8"青石版", "SlateBlue"},
    {0x908070, u8"石版", "SlateGray"},
    {0xFAFAFF, u8"雪色", "Snow"},
    {0x7FFF00, u8"春草", "SpringGreen"},
    {0xB48246, u8"鋼青", "SteelBlue"},
    {0x8CB4D2, u8"ﾀﾝ皮", "Tan"},
    {0xD8BFD8, u8"ｱｻﾞﾐ", "Thistle"},
    {0x4763FF, u8"ﾄﾏﾄ", "Tomato"},
    {0xD0E040, u8"ﾄﾙｺ石", "Turquoise"},
    {0xEE82EE, u8"菫", "Violet"},
    {0xB3DEF5, u8"小麦色", "Wheat"},
    {0xF5F5F5, u8"白煙", "WhiteSmoke"},
    {0x32CD9A, u8"黄緑", "YellowGreen"},
};

// clNone is a placeholder that is neither shown nor compared; SetValue skips this row when it
// searches by colour.
const FixedColor kCustomColors[] = {{clNone, u8"(ｶｽﾀﾑ)", "(Custom)"}};

struct Group {
  const FixedColor* Table;
  std::size_t Count;
};

// Gives an empty table for cgUser, whose entries live in FItems; BuildItems and GetOtherName
// handle that group before they come here.
Group FixedGroup(TColorComboBox::TGroup group) {
  switch (group) {
    case TColorComboBox::cgDefault: return {kDefaultColors, std::size(kDefaultColors)};
    case TColorComboBox::cgBasic: return {kBasicColors, std::size(kBasicColors)};
    case TColorComboBox::cgSystem: return {kSystemColors, std::size(kSystemColors)};
    case TColorComboBox::cgExtra: return {kExtraColors, std::size(kExtraColors)};
    case TColorComboBox::cgCustom: return {kCustomColors, std::size(kCustomColors)};
    case TColorComboBox::cgUser: break;
  }
  return {nullptr, 0};
}

// Slot number to key letter: slot 0 is ColorA, slot 15 is ColorP.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOP";

// The shared colour dialog's custom colours, as "ColorA=FFFFFF" lines ($BBGGRR in hex).
std::vector<AnsiString>& CustomColorLines() {
  // Built on first use with sixteen white entries and then kept, so boxes that save nothing still
  // find the colours picked earlier in the same run.
  static std::vector<AnsiString> lines = [] {
    std::vector<AnsiString> l;
    for (int i = 0; i < 16; ++i) l.push_back(AnsiString("Color") + kLetters[i] + "=FFFFFF");
    return l;
  }();
  return lines;
}

AnsiString& SaveFile() {
  // Empty until SetColorSaveFile is called.
  static AnsiString file;
  return file;
}

// Accepts the text only if it is hexadecimal to its end: "FF00" gives 0x00FF00, while "12G" stops
// after two characters and gives def. Empty or too large text makes stoul throw and also gives
// def. Bits above the lower 24 are dropped, so no system colour can come from a file.
TColor ParseHexColor(const AnsiString& text, TColor def) {
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 16);
    if (used == text.size()) return static_cast<TColor>(v & 0xFFFFFFu);
  } catch (const std::exception&) {
  }
  return def;
}

// The small button inside the box: three dots on a raised face, drawn sunken while held over it.
class CustomColorButton : public QWidget {
public:
  explicit CustomColorButton(TColorComboBox* box) : QWidget(box), box_(box) {
    setCursor(Qt::ArrowCursor);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width(), h = height();
    // The numbers are system colours as in kSystemColors: 15 is the button face, 22 and 20 the
    // light edges, 21 and 16 the dark ones.
    const auto c = [this](std::uint32_t sys) { return tv::WinColorToQColor(static_cast<TColor>(sys), &palette()); };
    const QColor face = c(0x8000000Fu), light = c(0x80000016u), dark = c(0x80000015u);
    const QColor highlight = c(0x80000014u), shadow = c(0x80000010u);
    p.fillRect(rect(), face);
    // Column 0 takes the box's own background and sets the button off from the text; the frame
    // starts at column 1.
    p.setPen(box_->palette().color(QPalette::Base));
    p.drawLine(0, 0, 0, h - 1);
    const int shift = pressed_ ? 1 : 0;
    if (pressed_) {
      p.setPen(shadow);
      p.drawRect(1, 0, w - 2, h - 1);
      // QRect from two points includes both corners. At 19 x 16 the frame covers columns 1 to 18
      // and rows 0 to 15, and this fills columns 2 to 17 and rows 1 to 14 inside it.
      p.fillRect(QRect(QPoint(2, 1), QPoint(w - 2, h - 2)), face);
    } else {
      p.setPen(light);
      p.drawLine(1, 0, w - 1, 0);
      p.drawLine(1, 0, 1, h - 1);
      p.setPen(dark);
      p.drawLine(w - 1, 0, w - 1, h - 1);
      p.drawLine(1, h - 1, w - 1, h - 1);
      p.setPen(highlight);
      p.drawLine(2, 1, w - 2, 1);
      p.drawLine(2, 1, 2, h - 2);
      p.setPen(shadow);
      p.drawLine(w - 2, 1, w - 2, h - 2);
      p.drawLine(2, h - 2, w - 2, h - 2);
      p.fillRect(QRect(QPoint(3, 2), QPoint(w - 3, h - 3)), face);
    }
    // At height 16 the dots lie in rows 7 and 8; while pressed they move one pixel right and down
    // with the face.
    for (int x : {5, 9, 13}) p.fillRect(x + shift, h / 2 - 1 + shift, 2, 2, Qt::black);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The base class is not called: its handler ignores the event, which would then go on to the
    // combo box below and open the list.
    if (e->button() != Qt::LeftButton) return;
    held_ = pressed_ = true;
    update();
  }
  // Qt keeps sending moves to the pressed widget when the pointer leaves it. held_ lasts until the
  // release, while pressed_ follows the pointer, so leaving raises the button and coming back
  // sinks it again.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!held_) return;
    const bool inside = rect().contains(e->position().toPoint());
    if (inside != pressed_) {
      pressed_ = inside;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!held_ || e->button() != Qt::LeftButton) return;
    // The state is saved and cleared before the call, because ChooseCustomColor runs a modal
    // dialog and the button must not stay held meanwhile. A release outside the button is no
    // click.
    const bool click = pressed_;
    held_ = pressed_ = false;
    update();
    if (click) box_->ChooseCustomColor();
  }

private:
  TColorComboBox* box_;
  bool held_ = false;
  bool pressed_ = false;
};

}  // namespace

namespace tv {

// Works on Shift-JIS bytes. A half-width kana is one byte and becomes a two-byte character; a
// voicing mark after it is merged where a combined character exists in the two ranges below. The
// bytes B6 DE (ｶ and ﾞ) give 83 4B (ガ), and CA DF (ﾊ and ﾟ) give 83 70 (パ). Other text passes
// unchanged.
AnsiString HankakuToZenkakuKana(const AnsiString& text) {
  // JIS X 0201 katakana $A1..$DF in order, as JIS X 0208 characters.
  static const AnsiString kTable = Sjis(
      u8"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
  AnsiString out;
  // One byte becomes two at most.
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Two-byte characters are copied whole, since their second byte can lie in A1..DF and would be
    // taken for a kana. A lead byte at the very end has no partner and is copied alone further
    // down.
    if (IsSjisLeadByte(c) && i + 1 < text.size()) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    if (c < 0xA1 || c > 0xDF) {
      out.push_back(text[i]);
      continue;
    }
    AnsiString full = kTable.substr((c - 0xA1u) * 2, 2);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // B6..C4 is ｶ to ﾄ and CA..CE is ﾊ to ﾎ; only the latter also takes the ﾟ mark. After any
    // other kana a mark is converted as a character of its own.
    const bool voices = (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE);
    const bool semiVoices = c >= 0xCA && c <= 0xCE;
    if (next == 0xDE && voices) {
      // In Shift-JIS the voiced form directly follows the plain one and the ﾟ form comes after
      // that: ハ is 83 6E, バ 83 6F, パ 83 70. Only the second byte changes. The extra ++i consumes
      // the mark.
      full[1] = static_cast<char>(full[1] + 1);
      ++i;
    } else if (next == 0xDF && semiVoices) {
      full[1] = static_cast<char>(full[1] + 2);
      ++i;
    }
    out += full;
  }
  return out;
}

}  // namespace tv

// Also resets Section to the usual name for the chosen storage, so a section of one's own must be
// set after this call.
void TColorSaveSetting::SetRegIni(TSaveToColorFile value) {
  FRegIni = value;
  Section = value == scfIniFile ? "CustomColors" : "Software\\TARVO\\CustomColors";
}

// The path is looked up whenever the colour dialog is opened or saved, so a change takes effect
// without rebuilding any box.
void SetColorSaveFile(const AnsiString& iniFileName) { SaveFile() = iniFileName; }

const AnsiString& ColorSaveFile() { return SaveFile(); }

// ---- TColorComboBox -----------------------------------------------------------------------------------------

TColorComboBox::TColorComboBox(QWidget* parent) : TOwnerDrawComboBox(parent) {
  // Must exist before BuildItems, which ends in PlaceButton and uses it. It starts just outside
  // the left edge, where it cannot be seen.
  FButton = new CustomColorButton(this);
  FButton->setGeometry(-19, 2, 19, 16);
  BuildItems();
  // activated comes only from the user's choice, not from setCurrentIndex. OnChange runs before
  // the linked control is recoloured, OnClick after it.
  connect(this, &QComboBox::activated, this, [this](int) {
    if (OnChange) OnChange(this);
    PlaceButton();
    RefreshHint();
    ApplyToChangeControl();
    if (OnClick) OnClick(this);
  });
}

// Without a valid row the result is clNone. The default row gives clDefault itself, which callers
// must resolve through FDefaultColor.
TColor TColorComboBox::Value() const {
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(FEntries.size())) return clNone;
  const TEntry& e = FEntries[static_cast<std::size_t>(index)];
  return e.Group == cgCustom ? FCustomColor : e.Color;
}

// Selects the first listed row with this colour. If there is none, or value is clNone, the custom
// row takes the colour; if that row is not shown either, the selection stays as it was and no
// event is raised. A match raises OnChange and OnClick even when the row was already selected. The
// linked control is not recoloured here, which lets SetChangeControl use this method to read a
// colour from it.
void TColorComboBox::SetValue(TColor value) {
  int found = -1;
  if (value != clNone)
    for (std::size_t i = 0; i < FEntries.size() && found < 0; ++i)
      if (FEntries[i].Color == value && FEntries[i].Group != cgCustom) found = static_cast<int>(i);
  // BuildItems adds the custom group last, so looking at the last entry is enough.
  if (found < 0 && FShow[cgCustom] && !FEntries.empty() && FEntries.back().Group == cgCustom) {
    FCustomColor = value;
    found = static_cast<int>(FEntries.size()) - 1;
  }
  if (found >= 0) {
    Select(found);
    if (OnChange) OnChange(this);
    if (OnClick) OnClick(this);
  }
  update();
  PlaceButton();
}

void TColorComboBox::SetShow(TGroup group, bool value) {
  // Returning early matters beyond speed: a rebuild calls SetValue for the kept colour and so can
  // raise events.
  if (FShow[group] == value) return;
  FShow[group] = value;
  BuildItems();
}

void TColorComboBox::SetJapaneseText(bool value) {
  if (value == FJapaneseText) return;
  FJapaneseText = value;
  BuildItems();
}

void TColorComboBox::SetZenKakuKana(bool value) {
  if (value == FZenKakuKana) return;
  FZenKakuKana = value;
  BuildItems();
}

void TColorComboBox::SetShowText(bool value) {
  FShowText = value;
  update();
}

void TColorComboBox::SetDefaultColor(TColor value) {
  // The row stores clDefault, not this colour, so a repaint is enough and no entry has to be
  // rebuilt.
  FDefaultColor = value;
  if (FShow[cgDefault]) update();
}

// Stores the colour without selecting the custom row and without raising events.
void TColorComboBox::SetCustomColor(TColor value) {
  FCustomColor = value;
  update();
  PlaceButton();
}

void TColorComboBox::SetHintIsOtherLanguage(bool value) {
  FHintIsOtherLanguage = value;
  // Switching off must clear the tip here, because RefreshHint does nothing once the flag is
  // false.
  if (value)
    RefreshHint();
  else
    setToolTip({});
}

void TColorComboBox::SetItems(std::vector<TUserColor> items) {
  FItems = std::move(items);
  // Entries of the user group hold indexes into FItems, so they must be rebuilt with the new list.
  // While the group is hidden no such entries exist.
  if (FShow[cgUser]) BuildItems();
}

// Links the control and selects the row that matches its present text or background colour. Null
// only unlinks. The events of SetValue can be raised.
void TColorComboBox::SetChangeControl(QWidget* control) {
  FChangeControl = control;
  if (!control) return;
  const QColor colour = control->palette().color(FChangeControlFont ? control->foregroundRole()
                                                                      : control->backgroundRole());
  // The default is compared as a resolved colour in the control's own palette and comes first, so
  // a control in its default colour selects the default row and not a listed row of equal colour.
  if (FShow[cgDefault] && tv::WinColorToQColor(FDefaultColor, &control->palette()) == colour)
    SetValue(clDefault);
  else
    SetValue(tv::QColorToWinColor(colour));
}

void TColorComboBox::SetChangeControlFont(bool value) {
  FChangeControlFont = value;
  // The link now means the other colour role, so the selection is read from the control again.
  SetChangeControl(FChangeControl);
}

// Gives the name in the language that is not shown, as used for the hint. e.Index counts within
// the entry's own group, not within the rows. An index outside the rows throws.
AnsiString TColorComboBox::GetOtherName(int index) const {
  if (index < 0 || index >= static_cast<int>(FEntries.size())) throw Exception(tv::Sjis(u8"Index が有効範囲にありません"));
  const TEntry& e = FEntries[static_cast<std::size_t>(index)];
  AnsiString name;
  if (e.Group == cgUser) {
    const TUserColor& u = FItems.at(static_cast<std::size_t>(e.Index));
    name = FJapaneseText ? u.EnglishName : u.DisplayName;
  } else {
    const FixedColor& f = FixedGroup(e.Group).Table[e.Index];
    name = FJapaneseText ? AnsiString(f.English) : tv::Sjis(f.Japanese);
  }
  return FZenKakuKana ? tv::HankakuToZenkakuKana(name) : name;
}

// Rebuilds entries and rows from the shown groups and tries to select the former colour again.
// Value reads FEntries, so the colour must be taken before they are cleared.
void TColorComboBox::BuildItems() {
  const bool wasSelected = currentIndex() >= 0;
  const TColor keep = Value();
  FEntries.clear();
  const auto add = [&](AnsiString text, TColor colour, TGroup group, int index) {
    if (FZenKakuKana) text = tv::HankakuToZenkakuKana(text);
    FEntries.push_back({std::move(text), colour, group, index});
  };
  // The custom group has to stay last, as SetValue relies on it.
  for (TGroup g : {cgDefault, cgBasic, cgSystem, cgExtra, cgUser, cgCustom}) {
    if (!FShow[g]) continue;
    if (g == cgUser) {
      for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TUserColor& u = FItems[i];
        // A user colour without an English name shows its display name in both languages.
        add(FJapaneseText || u.EnglishName.empty() ? u.DisplayName : u.EnglishName, u.Color, g, static_cast<int>(i));
      }
      continue;
    }
    const Group table = FixedGroup(g);
    for (std::size_t i = 0; i < table.Count; ++i) {
      const FixedColor& f = table.Table[i];
      add(FJapaneseText ? tv::Sjis(f.Japanese) : AnsiString(f.English), f.Color, g, static_cast<int>(i));
    }
  }
  {
    // Keeps the index changes of clear and addItem from reaching listeners while the rows are only
    // partly filled.
    const QSignalBlocker block(this);
    clear();
    for (const TEntry& e : FEntries) addItem(tv::ToQ(e.Text));
  }
  // SetValue raises the events, Select does not: the first filling in the constructor picks row 0
  // silently.
  if (wasSelected) {
    SetValue(keep);
  } else if (!FEntries.empty()) {
    Select(0);
  }
  PlaceButton();
}

void TColorComboBox::Select(int index) {
  {
    // Qt's own signals are held back; callers raise OnChange and OnClick themselves where they are
    // wanted.
    const QSignalBlocker block(this);
    setCurrentIndex(index);
  }
  RefreshHint();
}

bool TColorComboBox::CustomSelected() const {
  const int index = currentIndex();
  return index >= 0 && index < static_cast<int>(FEntries.size()) &&
         FEntries[static_cast<std::size_t>(index)].Group == cgCustom;
}

// The button is shown only on the selected custom row and otherwise parked outside the left edge.
// With width 145 and a scroll bar of 16 it starts at 108 and ends 2 pixels before the arrow part.
void TColorComboBox::PlaceButton() {
  if (FShow[cgCustom] && CustomSelected()) {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    FButton->setGeometry(width() - scrollBar - 21, 2, 19, height() - 4);
    FButton->show();
    FButton->update();
  } else {
    FButton->move(-19, 2);
  }
}

void TColorComboBox::RefreshHint() {
  if (!FHintIsOtherLanguage) return;
  const int index = currentIndex();
  setToolTip(index >= 0 ? tv::ToQ(GetOtherName(index)) : QString());
}

// Writes the selected colour into the linked control's palette, in its text or background role. A
// colour that does not resolve leaves the control untouched.
void TColorComboBox::ApplyToChangeControl() {
  if (!FChangeControl) return;
  TColor colour = Value();
  if (colour == clDefault) colour = FDefaultColor;
  const QColor q = tv::WinColorToQColor(colour, &FChangeControl->palette());
  if (!q.isValid()) return;
  QPalette pal = FChangeControl->palette();
  if (FChangeControlFont) {
    pal.setColor(FChangeControl->foregroundRole(), q);
  } else {
    pal.setColor(FChangeControl->backgroundRole(), q);
    // Without this a plain widget does not paint its background role, and the new colour would not
    // show.
    FChangeControl->setAutoFillBackground(true);
  }
  FChangeControl->setPalette(pal);
}

void TColorComboBox::resizeEvent(QResizeEvent* event) {
  TOwnerDrawComboBox::resizeEvent(event);
  // The position depends on the width, so it is worked out again after each resize.
  PlaceButton();
}

void TColorComboBox::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
  // Comes before the index check, so that a box without a selection still gets its background.
  FillRow(painter, rect, selected);
  if (index < 0 || index >= static_cast<int>(FEntries.size())) return;
  const TEntry& e = FEntries[static_cast<std::size_t>(index)];
  TColor colour = e.Group == cgCustom ? FCustomColor : e.Color;
  if (colour == clDefault) colour = FDefaultColor;
  // With text the swatch is about as wide as the row is high, without text it may use the row's
  // width; 32 is the limit. A row 45 high gives 41, cut to 32, and inset 4, which makes the box 32
  // x 32.
  int width = (FShowText ? rect.height() : rect.width()) - 4;
  int inset = 0;
  if (width > 32) {
    width = 32;
    inset = std::max(0, (rect.height() - 37) / 2);
  }
  // A colour still without a value (a default of clDefault, an empty custom entry) gets no swatch.
  const QColor swatch = tv::WinColorToQColor(colour, &palette());
  if (colour == clDefault || colour == clNone || !swatch.isValid()) {
    // Moves the text to 2 pixels from the left edge, where the swatch would have started.
    width = -2;
  } else {
    const int top = rect.top() + 3 + inset;
    const int bottom = rect.bottom() + 1 - 2 - inset;
    const QRect box(rect.left() + 2, top, width, bottom - top);
    painter.fillRect(box, swatch);
    if (ItemHeight() >= 16) {
      // Saving the painter keeps the pen the text is drawn with. The rectangle is one pixel
      // smaller, since drawRect goes one pixel beyond its width and height.
      painter.save();
      painter.setPen(Qt::black);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(box.adjusted(0, 0, -1, -1));
      painter.restore();
    }
  }
  if (!FShowText) return;
  if (!isEnabled()) painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  // The line is centred in the row and not cut to it: a line of a Japanese face is taller than its
  // character height, and a box that ended at the row's bottom cut the lower strokes off (黒 read as 里).
  const int x = rect.left() + width + 4;
  painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, tv::ToQ(e.Text));
  if (!selected && !view()->isVisible()) FButton->update();
}

// Loads the saved custom colours, hands them to the colour dialog, and on OK keeps the chosen
// colour, stores the sixteen slots and recolours the linked control.
void TColorComboBox::ChooseCustomColor() {
  std::vector<AnsiString>& lines = CustomColorLines();
  const AnsiString& section = CustomColorSaveOption.Section;
  if (CustomColorSave && !section.empty()) {
    // With saving on, the file replaces the lines in memory; a key missing there leaves its slot
    // white.
    lines.clear();
    const tv::IniFile ini(ColorSaveFile());
    for (int i = 0; i < 16; ++i) {
      const AnsiString key = AnsiString("Color") + kLetters[i];
      const AnsiString value = ini.ReadString(section, key, "");
      if (!value.empty()) lines.push_back(key + "=" + value);
    }
  }
  // Qt holds these slots for the whole application, so they are reset first and slots without a
  // line do not keep an older colour.
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor(255, 255, 255));
  for (const AnsiString& line : lines) {
    const auto eq = line.find('=');
    // Only "ColorA=" to "ColorP=" pass. "ColorC=0000FF" has its '=' at 6 and the letter at 5, so
    // slot 2 becomes red.
    if (eq != 6 || line.compare(0, 5, "Color") != 0 || line[5] < 'A' || line[5] > 'P') continue;
    const TColor c = ParseHexColor(line.substr(eq + 1), 0xFFFFFF);
    QColorDialog::setCustomColor(line[5] - 'A', tv::WinColorToQColor(c));
  }

  QColorDialog dialog(this);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  const QColor current = tv::WinColorToQColor(Value() == clDefault ? FDefaultColor : Value(), &palette());
  if (current.isValid()) dialog.setCurrentColor(current);
  // Cancel leaves the selected colour, the file and the linked control alone.
  if (tv::ShowModal(dialog) != tv::mrOk) return;

  // Read before FCustomColor changes, because on the custom row Value returns that very field.
  const TColor previous = Value();
  FCustomColor = tv::QColorToWinColor(dialog.currentColor());
  update();
  lines.clear();
  for (int i = 0; i < 16; ++i) {
    char hex[8];
    // Six digits and the final zero fit into the 8 bytes; the mask keeps the number from growing
    // beyond six digits.
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(tv::QColorToWinColor(QColorDialog::customColor(i))) & 0xFFFFFFu);
    lines.push_back(AnsiString("Color") + kLetters[i] + "=" + hex);
  }
  if (CustomColorSave && !section.empty()) {
    // Called from a click: a settings file that cannot be written is reported here, the choice still stands.
    try {
      tv::IniFile ini(ColorSaveFile());
      // Splits "ColorA=FFFFFF" by position: 6 characters of key, then the value after the '='.
      for (const AnsiString& line : lines) ini.WriteString(section, line.substr(0, 6), line.substr(7));
      ini.Save();
    } catch (const Exception& e) {
      tv::MessageDlg(tv::ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
    }
  }
  ApplyToChangeControl();
  // Choosing the same colour again raises nothing. Here OnClick comes before OnChange, the reverse
  // of SetValue.
  if (FCustomColor != previous) {
    if (OnClick) OnClick(this);
    if (OnChange) OnChange(this);
  }
}
