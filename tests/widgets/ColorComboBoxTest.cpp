/*
 * Drives the colour combo box through its public calls and checks the selected entry, the value it
 * reads back, the events fired and the pixels drawn. Colours are written with blue in the high
 * byte and red in the low one, so 0x0000FF is red, while QColor takes red first. Expected texts
 * are Shift-JIS, and the kana conversion behind them is compared with the output of the external
 * tool nkf. Tests that open a dialog queue their answers in a DialogScript first, and the settings
 * path they set belongs to no single box, so their fixture sets it before each test and takes it
 * back afterwards.
 */
#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"

namespace {

// Expected texts can be typed in half-width kana and still match a new box, which shows them
// full-width until SetZenKakuKana(false).
AnsiString Kana(const char8_t* utf8) { return tv::HankakuToZenkakuKana(tv::Sjis(utf8)); }

// Relies on the combo's index and the position in Entries() being the same number. With nothing
// selected the index is -1, which must not reach the cast to size_t.
AnsiString Shown(const TColorComboBox& box) {
  const int i = box.currentIndex();
  return i < 0 ? AnsiString() : box.Entries()[static_cast<std::size_t>(i)].Text;
}

// Each row gets a new box, so the rows cannot affect each other. A refused value leaves the
// selection on black, where a new box starts, and fires nothing.
TEST(ColorComboBox, ValueTable) {
  struct Case {
    const char* Name;
    std::function<void(TColorComboBox&)> Setup;
    TColor Set;
    AnsiString Shows;  // the selected entry's text, "" for none
    TColor Reads;
    int Events;  // OnChange and OnClick together
  };
  const auto withoutCustom = [](TColorComboBox& b) { b.SetShowCustomColor(false); };
  const auto withDefault = [](TColorComboBox& b) { b.SetShowDefaultColor(true); };
  const auto withSystem = [](TColorComboBox& b) { b.SetShowSysColor(true); };
  // This red is also a basic colour, so the same value stands twice in the list, and the lookup
  // must stop at the basic entry.
  const auto userRed = [](TColorComboBox& b) { b.SetItems({{0x0000FF, tv::Sjis(u8"朱"), "Vermilion"}}); };
  const Case cases[] = {
      {"basic red", {}, 0x0000FF, tv::Sjis(u8"赤"), 0x0000FF, 2},
      {"unlisted colour goes into custom", {}, 0x123456, Kana(u8"(ｶｽﾀﾑ)"), 0x123456, 2},
      {"none with custom", {}, clNone, Kana(u8"(ｶｽﾀﾑ)"), clNone, 2},
      {"none without custom keeps the selection", withoutCustom, clNone, tv::Sjis(u8"黒"), 0x000000, 0},
      {"unlisted without custom keeps the selection", withoutCustom, 0x123456, tv::Sjis(u8"黒"), 0x000000, 0},
      {"default entry reads clDefault", withDefault, clDefault, tv::Sjis(u8"(標準)"), clDefault, 2},
      {"system colour", withSystem, static_cast<TColor>(0x80000005u), Kana(u8"ｳｨﾝﾄﾞｳ背景"),
       static_cast<TColor>(0x80000005u), 2},
      {"the earlier group wins", userRed, 0x0000FF, tv::Sjis(u8"赤"), 0x0000FF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TColorComboBox box;
    if (c.Setup) c.Setup(box);
    int events = 0;
    // Both events share one counter, so 2 stands for the pair without telling which fired. The
    // handlers are attached after Setup, so nothing that the switches fire is counted.
    box.OnChange = box.OnClick = [&](QObject*) { ++events; };
    box.SetValue(c.Set);
    EXPECT_EQ(tv::SjisToUtf8(Shown(box)), tv::SjisToUtf8(c.Shows));
    EXPECT_EQ(box.Value(), c.Reads);
    EXPECT_EQ(events, c.Events);
  }
  // Switching off these three groups is enough to empty the list, because the default, system and
  // extra groups start switched off.
  TColorComboBox empty;
  for (auto show : {&TColorComboBox::SetShowBasicColor, &TColorComboBox::SetShowUserColor,
                    &TColorComboBox::SetShowCustomColor})
    (empty.*show)(false);
  EXPECT_EQ(empty.count(), 0);
  EXPECT_EQ(empty.Value(), clNone) << "nothing selected";
}

// The table lists the groups in the order the box shows them. With all of them on, they start at
// 0, 1, 17, 42, 171 and 173, which gives 174 entries; the sums such as 1 + 16 + 25 further down
// are these starts.
TEST(ColorComboBox, EntryListsPerSwitch) {
  TColorComboBox box;
  // The first user colour has no English name, so it keeps its Japanese one even while the box
  // shows English.
  box.SetItems({{0x010203, tv::Sjis(u8"若草"), ""}, {0x040506, tv::Sjis(u8"藤"), "Wisteria"}});
  box.SetJapaneseText(false);
  struct Group {
    void (TColorComboBox::*Show)(bool);
    TColorComboBox::TGroup Group;
    std::size_t Count;
    AnsiString First, Last;
  };
  const Group groups[] = {
      {&TColorComboBox::SetShowDefaultColor, TColorComboBox::cgDefault, 1, "(Default)", "(Default)"},
      {&TColorComboBox::SetShowBasicColor, TColorComboBox::cgBasic, 16, "Black", "White"},
      {&TColorComboBox::SetShowSysColor, TColorComboBox::cgSystem, 25, "ScrollBar", "InfoBack"},
      {&TColorComboBox::SetShowExtraColor, TColorComboBox::cgExtra, 129, "AliceBlue", "YellowGreen"},
      {&TColorComboBox::SetShowUserColor, TColorComboBox::cgUser, 2, tv::Sjis(u8"若草"), "Wisteria"},
      {&TColorComboBox::SetShowCustomColor, TColorComboBox::cgCustom, 1, "(Custom)", "(Custom)"},
  };
  for (const Group& g : groups) (box.*g.Show)(true);
  std::size_t at = 0;
  // Checks the ends of each group's stretch, then moves on by its count. A missing or extra entry
  // shifts every later group and shows up there.
  for (const Group& g : groups) {
    SCOPED_TRACE(g.First);
    ASSERT_LE(at + g.Count, box.Entries().size());
    EXPECT_EQ(box.Entries()[at].Group, g.Group);
    EXPECT_EQ(box.Entries()[at].Text, g.First);
    EXPECT_EQ(box.Entries()[at + g.Count - 1].Text, g.Last);
    at += g.Count;
  }
  // Equality here means that no entries follow the last group.
  EXPECT_EQ(at, box.Entries().size());
  // The rows the tables leave open, and the shown misspellings.
  const auto extra = [&](int i) { return box.Entries()[1 + 16 + 25 + static_cast<std::size_t>(i)]; };
  EXPECT_EQ(extra(13).Text, "Chocolate");
  // Byte order matters here: the web colour D2691E is stored as 1E69D2.
  EXPECT_EQ(extra(13).Color, 0x1E69D2);
  EXPECT_EQ(extra(87).Text, "MintCream");
  EXPECT_EQ(extra(87).Color, 0xFAFFF5);
  EXPECT_EQ(extra(9).Text, "Brawn");
  // A system entry holds the number of the system colour with the top bit set, not a resolved
  // colour.
  EXPECT_EQ(box.Entries()[1 + 16 + 2].Color, static_cast<TColor>(0x8000000Cu)) << "AppWorkSpace";

  // The other language, for the hint.
  EXPECT_EQ(box.GetOtherName(1), tv::Sjis(u8"黒"));
  EXPECT_EQ(box.GetOtherName(1 + 16 + 25 + 13), tv::Sjis(u8"チョコレート"));
  // Index 171 is the first user entry. While English is shown, the other language is Japanese;
  // after the switch below it is English, which this entry lacks.
  EXPECT_EQ(box.GetOtherName(1 + 16 + 25 + 129), tv::Sjis(u8"若草"));
  box.SetJapaneseText(true);
  EXPECT_EQ(box.GetOtherName(1 + 16 + 25 + 129), "") << "a user colour without an English name";
  // Tries the nearest bad index on either side, -1 and the entry count. Reaching ADD_FAILURE means
  // that the call did not throw.
  for (int bad : {-1, static_cast<int>(box.Entries().size())}) {
    try {
      (void)box.GetOtherName(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, tv::Sjis(u8"Index が有効範囲にありません"));
    }
  }
  box.SetZenKakuKana(false);
  EXPECT_EQ(box.Entries()[1 + 2].Text, tv::Sjis(u8"ﾗｲﾑ"));
  box.SetHintIsOtherLanguage(true);
  box.SetValue(0x00FF00);
  EXPECT_EQ(box.toolTip(), "Lime");
}

// Debian's nkf is the reference for the half-width to full-width table.
AnsiString Nkf(const AnsiString& lines) {
  // Returns an empty string both when the pipe cannot be opened and when the shell finds no nkf,
  // so the caller has to check for that before comparing.
  QTemporaryDir dir;
  const std::string in = dir.filePath("in").toStdString();
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // nkf reads it.
  std::ofstream(in, std::ios::binary) << lines;
  FILE* p = ::popen(("nkf -S -s " + in).c_str(), "r");
  if (!p) return {};
  AnsiString out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(ZenKakuKana, MatchesNkfForEveryKanaAndEveryMarkedPair) {
  std::vector<AnsiString> inputs;
  // Goes through the 63 single-byte kana codes. The loops below add the 15 codes that take a
  // voiced mark, and the 5 that take either mark.
  for (int c = 0xA1; c <= 0xDF; ++c) inputs.push_back(AnsiString(1, static_cast<char>(c)));
  for (int c = 0xB6; c <= 0xC4; ++c) inputs.push_back({static_cast<char>(c), '\xDE'});
  for (int c = 0xCA; c <= 0xCE; ++c) {
    inputs.push_back({static_cast<char>(c), '\xDE'});
    inputs.push_back({static_cast<char>(c), '\xDF'});
  }
  // The second byte of the kanji is 0xBF, which alone would be the half-width kana that follows it
  // here. A converter that did not skip double-byte characters as a pair would break it.
  inputs.push_back(tv::Sjis(u8"ab漢ｿ\\ｰ"));  // double-byte and ASCII bytes pass through
  AnsiString all;
  // One line per input lets a single nkf run convert the whole batch. A newline cannot be the
  // second byte of a Shift-JIS character, so splitting the output at newlines is sound.
  for (const AnsiString& s : inputs) all += s + "\n";
  const AnsiString expected = Nkf(all);
  ASSERT_FALSE(expected.empty()) << "nkf missing";
  std::size_t pos = 0;
  for (const AnsiString& s : inputs) {
    const std::size_t end = expected.find('\n', pos);
    ASSERT_NE(end, AnsiString::npos);
    EXPECT_EQ(tv::HankakuToZenkakuKana(s), expected.substr(pos, end - pos)) << tv::SjisToUtf8(s);
    pos = end + 1;
  }
  // Where the table differs from nkf: u with the voiced mark is not merged.
  EXPECT_EQ(tv::HankakuToZenkakuKana(tv::Sjis(u8"ｳﾞ")), tv::Sjis(u8"ウ゛"));
  // The semi-voiced mark merges with the ha row but not with ka, so the last pair stays two
  // characters.
  EXPECT_EQ(tv::HankakuToZenkakuKana(tv::Sjis(u8"ﾊﾟﾊﾞｶﾞｶﾟ")), tv::Sjis(u8"パバガカ゜"));
}

// Paints one entry into an image without showing the box. The white ground lets callers take any
// other colour as something drawn.
QImage RenderRow(TColorComboBox& box, int index) {
  QImage image(120, box.ItemHeight(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(box.font());  // as the box's own painting and its list have it
  box.DrawItem(painter, image.rect(), index, false);
  return image;
}

TEST(ColorComboBox, SwatchesDrawTheEntryColourAndTheDefaultAsDefaultColor) {
  TColorComboBox box;
  box.SetShowDefaultColor(true);
  box.SetDefaultColor(0x00FF00);
  box.SetItemHeight(19);
  const QImage def = RenderRow(box, 0);
  EXPECT_EQ(QColor(def.pixel(8, 9)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(def.pixel(2, 9)), QColor(0, 0, 0)) << "outlined at 16 rows or more";
  // Index 2 is red: the default entry comes first, then black.
  const QImage red = RenderRow(box, 2);
  EXPECT_EQ(QColor(red.pixel(8, 9)), QColor(255, 0, 0));
  box.SetDefaultColor(clDefault);
  // No swatch: the text moves to the left edge.
  const QImage none = RenderRow(box, 0);
  // Starts at the image width, so a row in which nothing was drawn also fails the check below.
  int left = none.width();
  for (int y = 0; y < none.height(); ++y)
    for (int x = 0; x < none.width(); ++x)
      if (QColor(none.pixel(x, y)) != QColor(255, 255, 255)) left = std::min(left, x);
  EXPECT_LT(left, 6);
  EXPECT_NE(QColor(none.pixel(8, 9)), QColor(0, 255, 0));
}

// A name cut off at the top or bottom covers fewer pixel rows than the same name drawn with space
// around it, so equal heights mean that it fits.
TEST(ColorComboBox, NamesDrawWholeInTheirRow) {
  // The rows of ink a text leaves when drawn with room all round.
  const auto inkRows = [](const QImage& image, int fromX) {
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = fromX; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    // An image without ink gives minus its height, for example -19 for the row and -48 for the
    // free drawing. Two blank images therefore do not pass as equal.
    return bottom - top + 1;
  };
  const struct {
    int itemHeight, fontPixels;
  } rows[] = {{16, 12}, {19, 12}, {19, 16}, {24, 20}};
  for (const auto& r : rows) {
    for (const char8_t* name : {u8"黒", u8"黄", u8"青"}) {
      SCOPED_TRACE(std::to_string(r.itemHeight) + "/" + std::to_string(r.fontPixels) + " " +
                   reinterpret_cast<const char*>(name));
      TColorComboBox box;
      QFont f = box.font();
      f.setPixelSize(r.fontPixels);
      box.setFont(f);
      box.SetItemHeight(r.itemHeight);
      int index = -1;
      for (std::size_t i = 0; i < box.Entries().size(); ++i)
        if (box.Entries()[i].Text == tv::Sjis(name)) index = static_cast<int>(i);
      ASSERT_GE(index, 0);
      const QImage row = RenderRow(box, index);
      QImage free(120, 4 * r.fontPixels, QImage::Format_RGB32);
      free.fill(Qt::white);
      {
        // The inner scope ends the painter before the pixels are read. The baseline lies halfway
        // down an image four font heights tall, which leaves room above and below.
        QPainter p(&free);
        p.setFont(box.font());
        p.setPen(Qt::black);
        p.drawText(QPoint(10, 2 * r.fontPixels), tv::ToQ(tv::Sjis(name)));
      }
      // For a row height of 19 this is column 20. Starting further left would count the swatch as
      // ink and hide a clipped name.
      const int textX = box.ItemHeight() - 4 + 4 + 1;  // right of the swatch
      EXPECT_EQ(inkRows(row, textX), inkRows(free, 0));
    }
  }
}

TEST(ColorComboBox, ChangeControlFollowsTheChoice) {
  TColorComboBox box;
  box.SetShowDefaultColor(true);
  box.SetDefaultColor(0x0000FF);
  QLabel label;
  QPalette pal = label.palette();
  pal.setColor(label.backgroundRole(), QColor(255, 0, 0));
  pal.setColor(label.foregroundRole(), QColor(0, 0, 128));
  label.setPalette(pal);
  // Attaching the control makes the box take over its background, red. That matches DefaultColor,
  // so the default entry is chosen before the basic red one.
  box.SetChangeControl(&label);
  EXPECT_EQ(box.Value(), clDefault) << "the control's colour equals DefaultColor";
  // Now the text colour is followed instead, and the box reads it again at once: 0, 0, 128 is the
  // basic navy.
  box.SetChangeControlFont(true);
  EXPECT_EQ(tv::SjisToUtf8(Shown(box)), "濃紺");
  box.setCurrentIndex(2);  // red, as the user picks it
  // Qt emits activated for a user's choice but not for setCurrentIndex, so the test sends it
  // itself.
  emit box.activated(2);
  EXPECT_EQ(label.palette().color(label.foregroundRole()), QColor(255, 0, 0));
}

class CustomColorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ini_ = dir_.filePath("tarvo.ini").toStdString();
    SetColorSaveFile(ini_);
  }
  void TearDown() override { SetColorSaveFile(""); }
  // Builds a scripted answer that sets the dialog's colour and accepts it. The cast throws if
  // another kind of dialog opens. A default QColor is invalid, so slot A stays as it was unless a
  // colour is passed; the slots are static and shared by all colour dialogs.
  static std::function<int(QDialog&)> Pick(QColor colour, QColor slotA = {}) {
    return [=](QDialog& d) {
      auto& dialog = dynamic_cast<QColorDialog&>(d);
      dialog.setCurrentColor(colour);
      if (slotA.isValid()) QColorDialog::setCustomColor(0, slotA);
      return tv::mrOk;
    };
  }
  QTemporaryDir dir_;
  AnsiString ini_;
};

TEST_F(CustomColorTest, ButtonShowsOnlyOnTheCustomEntry) {
  TColorComboBox box;
  box.resize(160, 25);
  box.show();
  const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
  box.SetValue(0x0000FF);
  // The button is 19 pixels wide, so at -19 it lies just outside the left edge.
  EXPECT_EQ(box.CustomButton()->x(), -19);
  box.SetValue(0x123456);
  // The scroll bar width depends on the style. With 16, the button would start at 160 - 16 - 21 =
  // 123 and end 2 pixels before the arrow area.
  EXPECT_EQ(box.CustomButton()->geometry(), QRect(160 - scrollBar - 21, 2, 19, 25 - 4));
  box.setCurrentIndex(0);
  emit box.activated(0);
  EXPECT_EQ(box.CustomButton()->x(), -19);
}

TEST_F(CustomColorTest, DialogChoiceFiresClickThenChangeOnlyOnAChange) {
  TColorComboBox box;
  box.SetValue(0x123456);
  std::vector<std::string> events;
  box.OnClick = [&](QObject*) { events.push_back("click"); };
  box.OnChange = [&](QObject*) { events.push_back("change"); };
  {
    tv::DialogScript script;
    // The answers are used up in order, one per ChooseCustomColor call. Pending() at 0 shows that
    // each call really opened its dialog.
    script.Answer(Pick(QColor(0x10, 0x20, 0x30))).Answer(Pick(QColor(0x10, 0x20, 0x30))).Answer(tv::mrCancel);
    box.ChooseCustomColor();
    EXPECT_EQ(box.Value(), 0x302010);
    EXPECT_EQ(events, (std::vector<std::string>{"click", "change"}));
    box.ChooseCustomColor();
    EXPECT_EQ(events.size(), 2u) << "the same colour again";
    box.ChooseCustomColor();
    EXPECT_EQ(box.Value(), 0x302010) << "cancel";
    EXPECT_EQ(script.Pending(), 0u);
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(ini_))) << "nothing stored unless asked";
}

TEST_F(CustomColorTest, CustomColoursAreReadFromAndWrittenToTheSection) {
  {
    tv::IniFile ini(ini_);
    ini.WriteString("Palette", "ColorB", "0000FF");
    ini.WriteString("Palette", "ColorC", "");
    ini.Save();
  }
  TColorComboBox box;
  box.CustomColorSave = true;
  box.CustomColorSaveOption.Section = "Palette";
  box.SetValue(0x123456);
  QColor seenB, seenC;
  {
    tv::DialogScript script;
    // Reads the slots while the dialog is open, which proves that the stored colours were loaded
    // before it appeared. Cancelling then leaves the file as it was.
    script.Answer([&](QDialog&) {
      seenB = QColorDialog::customColor(1);
      seenC = QColorDialog::customColor(2);
      return tv::mrCancel;
    });
    box.ChooseCustomColor();
  }
  EXPECT_EQ(seenB, QColor(255, 0, 0));
  EXPECT_EQ(seenC, QColor(255, 255, 255)) << "an empty value leaves the slot white";
  EXPECT_FALSE(tv::IniFile(ini_).ValueExists("Palette", "ColorA")) << "cancel writes nothing";
  {
    tv::DialogScript script;
    script.Answer(Pick(QColor(1, 2, 3), QColor(0x11, 0x22, 0x33)));
    box.ChooseCustomColor();
  }
  // Opens the file anew, so the values come from disk. Slots 0 to 15 go by the letters A to P, in
  // hex with blue first: 0x11, 0x22, 0x33 becomes 332211.
  const tv::IniFile ini(ini_);
  EXPECT_EQ(ini.ReadString("Palette", "ColorA", ""), "332211");
  EXPECT_EQ(ini.ReadString("Palette", "ColorB", ""), "0000FF");
  EXPECT_EQ(ini.ReadString("Palette", "ColorP", ""), "FFFFFF");

  // A settings file that cannot be written: an error box, and the chosen colour still holds.
  SetColorSaveFile(ini_ + "/not-a-dir/tarvo.ini");
  tv::DialogScript script;
  // The second answer is for the error box. Calls[0] is the colour dialog and Calls[1] the
  // message. The path runs through a regular file as if it were a directory, so writing fails
  // whatever the user's rights.
  script.Answer(Pick(QColor(9, 9, 9))).Answer(tv::mrOk);
  box.ChooseCustomColor();
  ASSERT_EQ(script.Calls.size(), 2u);
  EXPECT_EQ(script.Calls[1].Type, tv::TMsgDlgType::mtError);
  EXPECT_EQ(box.Value(), 0x090909);
}

}  // namespace
