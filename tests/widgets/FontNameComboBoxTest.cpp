/*
 * Checks how the font list is built from screen and printer fonts and how the list box and combo
 * box pickers filter, select, draw and report from it. The fixture tests swap a made-up list into
 * a process-wide place before they create a picker, so their expected rows don't depend on the
 * machine. The plain tests after them read the real list and need the Noto Sans CJK JP and Noto
 * Sans Mono CJK JP fonts installed. A stored name that isn't in the list runs through many of the
 * tests: a picker has to keep it and give it back unchanged.
 */
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

namespace {

// Puts a made-up font list in place for one test and brings the real one back after.
class FontListTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Takes a copy, because the shared list is replaced a few lines below and TearDown needs the
    // old contents.
    saved_ = ProgramFontList();
    // The expected kinds below show how the fields are read. In the second, 4 goes with TrueType,
    // 1 with raster and 2 with device; in the third, 128 goes with Japanese and 2 with symbol. A
    // false fourth field marks fixed pitch, and a true fifth one a vector font.
    const std::vector<TEnumFont> screen{
        {"Sans", 4, 0, true, false},
        {"Sans", 4, 128, true, false},   // the same face again for another character set
        {"Gothic", 4, 128, false, false},
        {"@Gothic", 4, 128, false, false},
        {"Courier", 1, 0, false, false},
        {"Symbol", 4, 2, true, false},
        {"Plotter", 0, 0, true, true},
        {"alpha", 4, 0, true, false},
    };
    // "sans" differs from the screen's "Sans" only in case and must merge into it, adding the
    // printer kind. "PrinterFace" exists on the printer alone.
    const std::vector<TEnumFont> printer{{"PrinterFace", 2, 0, true, false}, {"sans", 4, 0, true, false}};
    SetProgramFontList(BuildFontList(screen, &printer));
  }
  void TearDown() override { SetProgramFontList(saved_); }

  // Takes the base class, so the same helper serves the list box and the combo box.
  static std::vector<AnsiString> Rows(const TFontNamePicker& p) {
    std::vector<AnsiString> rows;
    for (int i = 0; i < p.RowCount(); ++i) rows.push_back(p.RowName(i));
    return rows;
  }

private:
  std::vector<TFontEntry> saved_;
};

using Names = std::vector<AnsiString>;

TEST_F(FontListTest, ListIsMergedSortedAndFlagged) {
  const auto& list = ProgramFontList();
  Names names;
  for (const auto& e : list) names.push_back(e.Name);
  // Ten reports give eight names, since the second "Sans" and the printer's "sans" fold into the
  // first. The order ignores case, which puts "alpha" before "Courier".
  EXPECT_EQ(names, (Names{"@Gothic", "alpha", "Courier", "Gothic", "Plotter", "PrinterFace", "Sans", "Symbol"}));
  // A name that isn't in the list gives the empty set, which matches none of the expectations
  // below.
  const auto kinds = [&](const char* name) {
    for (const auto& e : list)
      if (e.Name == name) return FontKinds(e);
    return TFontNameFilters{};
  };
  // The second report of "Sans", with character set 128, would have added the Japanese kind; the
  // merge must not take it over.
  EXPECT_EQ(kinds("Sans"), (TFontNameFilters{fnfTrueType, fnfPrinter})) << "first report's character set, on printer";
  EXPECT_EQ(kinds("Gothic"), (TFontNameFilters{fnfTrueType, fnfJapanese, fnfFixedPitch}));
  EXPECT_EQ(kinds("@Gothic"), (TFontNameFilters{fnfTrueType, fnfJapanese, fnfFixedPitch, fnfLyingFont}));
  EXPECT_EQ(kinds("Courier"), (TFontNameFilters{fnfRaster, fnfFixedPitch}));
  EXPECT_EQ(kinds("Symbol"), (TFontNameFilters{fnfTrueType, fnfSymbolFont}));
  EXPECT_EQ(kinds("Plotter"), (TFontNameFilters{fnfVector}));
  EXPECT_EQ(kinds("PrinterFace"), (TFontNameFilters{fnfDevice, fnfPrinter}));
}

TEST_F(FontListTest, RowFilterTable) {
  // Nine bits set, one for each of the nine kinds these tests use.
  const TFontNameFilters all = TFontNameFilters::FromBits(0x1FF);
  const TFontNameFilters defaults = all - TFontNameFilters{fnfLyingFont};
  struct Case {
    const char* Name;
    TFontNameFilters Collect, Exclusive;
    Names Visible, Invisible, Rows;
  };
  // Collect drops a font when one of its kinds is missing from the set, except that a screen font
  // such as "Sans" survives the loss of fnfPrinter. An empty Exclusive set restricts nothing. With
  // Exclusive at raster only "Courier" passes, but the visible names bring back "@Gothic", which
  // the default Collect set leaves out, and "Symbol". Both name lists match without regard to
  // case.
  const Case cases[] = {
      {"defaults: no vertical faces", defaults, {}, {}, {},
       {"alpha", "Courier", "Gothic", "Plotter", "PrinterFace", "Sans", "Symbol"}},
      {"vertical faces collected", all - TFontNameFilters{fnfPrinter}, {}, {}, {},
       {"@Gothic", "alpha", "Courier", "Gothic", "Plotter", "Sans", "Symbol"}},
      {"printer-only not collected", defaults - TFontNameFilters{fnfPrinter}, {}, {}, {},
       {"alpha", "Courier", "Gothic", "Plotter", "Sans", "Symbol"}},
      {"TrueType only", defaults - TFontNameFilters{fnfDevice, fnfVector, fnfRaster}, {}, {}, {},
       {"alpha", "Gothic", "Sans", "Symbol"}},
      {"no Japanese, no fixed pitch", defaults - TFontNameFilters{fnfJapanese, fnfFixedPitch}, {}, {}, {},
       {"alpha", "Plotter", "PrinterFace", "Sans", "Symbol"}},
      {"exclusive TrueType", defaults, {fnfTrueType}, {}, {}, {"alpha", "Gothic", "Sans", "Symbol"}},
      {"exclusive Japanese", defaults, {fnfJapanese}, {}, {}, {"Gothic"}},
      {"exclusive printer: a screen face's printer bit does not count", defaults, {fnfPrinter}, {}, {},
       {"PrinterFace"}},
      {"visible beats every filter", defaults, {fnfRaster}, {"@GOTHIC", "Symbol"}, {}, {"@Gothic", "Courier", "Symbol"}},
      {"invisible hides", defaults, {}, {}, {"SANS", "alpha"}, {"Courier", "Gothic", "Plotter", "PrinterFace", "Symbol"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new box for each case, so no filter carries over from the one before.
    TFontNameListBox box;
    box.SetCollectFilters(c.Collect);
    box.SetExclusiveFilters(c.Exclusive);
    box.SetVisibleFontNames(c.Visible);
    box.SetInvisibleFontNames(c.Invisible);
    EXPECT_EQ(Rows(box), c.Rows);
  }
}

TEST_F(FontListTest, ExclusiveHoldsOneTypeKindAndNameListsStayDisjoint) {
  TFontNameComboBox box;
  box.SetExclusiveFilters({fnfTrueType, fnfFixedPitch});
  // TrueType and raster are both type kinds, and only one may stay. The newly added raster pushes
  // TrueType out, while fixed pitch is no type kind and remains. "Courier" is the one font that is
  // both.
  box.SetExclusiveFilters({fnfTrueType, fnfFixedPitch, fnfRaster});
  EXPECT_EQ(box.ExclusiveFilters(), (TFontNameFilters{fnfRaster, fnfFixedPitch}));
  EXPECT_EQ(Rows(box), Names{"Courier"});

  box.SetExclusiveFilters({});
  // "@Gothic" isn't collected by default, so its place as first row comes from this list alone.
  box.SetVisibleFontNames({"@Gothic", "Sans"});
  EXPECT_EQ(box.RowName(0), "@Gothic");
  // Naming a font invisible takes it off the visible list, whatever its case, and the call on the
  // visible list below does the reverse.
  box.SetInvisibleFontNames({"@gothic"});
  EXPECT_EQ(box.VisibleFontNames(), Names{"Sans"});
  EXPECT_EQ(box.RowName(0), "alpha");
  box.SetVisibleFontNames({"@GOTHIC"});
  EXPECT_TRUE(box.InvisibleFontNames().empty());
}

TEST_F(FontListTest, ValueRules) {
  TFontNameComboBox box;
  int changes = 0;
  box.OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &box);
    ++changes;
  };
  EXPECT_EQ(box.Value(), "alpha") << "a new picker shows its first row";

  box.SetValue("gothic");
  EXPECT_EQ(box.Value(), "Gothic") << "looked up without regard to case";
  EXPECT_EQ(changes, 1);
  box.SetValue("GOTHIC");
  EXPECT_EQ(changes, 1) << "the same row again is no change";

  // A name that is not listed is kept as it is, as a first row of its own, and nothing is announced.
  const AnsiString windows = tv::Sjis(u8"ＭＳ ゴシック");
  box.SetValue(windows);
  EXPECT_EQ(box.Value(), windows);
  EXPECT_EQ(box.RowName(0), windows);
  EXPECT_EQ(changes, 1);
  // The filter change rebuilds the rows without "Courier", and the kept name has to survive that.
  box.SetCollectFilters(box.CollectFilters() - TFontNameFilters{fnfRaster});
  EXPECT_EQ(box.Value(), windows) << "a filter change keeps the stored name";
  EXPECT_EQ(changes, 1);

  box.SetValue("");
  EXPECT_EQ(box.Value(), "alpha") << "empty takes the first row, and the kept row goes";
  // Eight fonts, less "@Gothic", which isn't collected by default, and "Courier", which lost its
  // raster filter above.
  EXPECT_EQ(box.RowCount(), 6);
  EXPECT_EQ(changes, 2);

  box.SetValue("Gothic");
  // Starts the count again, so that only the filter changes below are measured.
  changes = 0;
  box.SetExclusiveFilters({fnfFixedPitch});
  EXPECT_EQ(box.Value(), "Gothic") << "still shown: kept";
  EXPECT_EQ(changes, 0);
  box.SetExclusiveFilters({fnfSymbolFont});
  EXPECT_EQ(box.Value(), "Symbol") << "no longer shown: the first row";
  EXPECT_EQ(changes, 1);
  // Vertical faces aren't collected here, so asking for them exclusively leaves no row at all.
  box.SetExclusiveFilters({fnfLyingFont});
  EXPECT_EQ(box.RowCount(), 0);
  EXPECT_EQ(box.Value(), "") << "no rows: nothing selected";
}

TEST_F(FontListTest, ChangeControlFollowsTheChoiceAndIsForgottenWhenDeleted) {
  TFontNameListBox box;
  int clicks = 0;
  box.OnClick = [&](QObject*) { ++clicks; };
  // Has no parent, because the test deletes it itself further down.
  auto* label = new QLabel;
  QFont f = label->font();
  f.setFamily("Symbol");
  label->setFont(f);
  // The box reads the label's font and selects its row, and this selection reports a click as
  // well.
  box.SetChangeControl(label);
  EXPECT_EQ(box.Value(), "Symbol") << "takes the control's face";
  EXPECT_EQ(clicks, 1);
  // Changing the current row also writes the new face into the label's font.
  box.setCurrentRow(0);  // as the user's choice
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(label->font().family(), "alpha");
  delete label;
  EXPECT_EQ(box.ChangeControl(), nullptr);
  // The label is gone by now. The choice must still report a click, and a pointer kept to the
  // label would dangle here.
  box.setCurrentRow(1);
  EXPECT_EQ(clicks, 3);
}

TEST_F(FontListTest, AClickHighlightsAndChoosesTheRowUnderThePointer) {
  // A stored name that is not installed stands as an extra first row, as on a fresh data folder.
  for (const AnsiString& stored : {tv::Sjis(u8"ＭＳ ゴシック"), AnsiString("Gothic")}) {
    SCOPED_TRACE(stored);
    TFontNameListBox box;
    box.resize(200, 300);
    box.SetValue(stored);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QListWidgetItem* target = box.findItems("Plotter", Qt::MatchExactly).value(0);
    ASSERT_NE(target, nullptr);
    // Taken before the click. If choosing "Plotter" removed the extra first row, the rows below
    // would move up by one and this point would lie on another font.
    const QPoint at = box.visualItemRect(target).center();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(box.Value(), "Plotter");
    const QList<QListWidgetItem*> selected = box.selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front()->text(), "Plotter") << "the highlighted row is the one clicked";
    ASSERT_NE(box.itemAt(at), nullptr);
    EXPECT_EQ(box.itemAt(at)->text(), "Plotter") << "no row moved under the pointer";
  }
}

TEST_F(FontListTest, RowsDrawTheKindIconOnlyWhenAsked) {
  TFontNameListBox box;
  box.SetCollectFilters(TFontNameFilters::FromBits(0x1FF));
  box.resize(200, 300);
  // Icon column of a row: the TrueType face and the printer-only face draw an icon, the raster face none.
  const auto iconInk = [&](const char* name) {
    const auto items = box.findItems(name, Qt::MatchExactly);
    // The -1 keeps a missing row apart from a row without an icon; with 0 the "Courier" check
    // would pass even if the row were not there.
    if (items.isEmpty()) return -1;
    const QRect r = box.visualItemRect(items.front());
    QImage image(box.viewport()->size(), QImage::Format_RGB32);
    box.viewport()->render(&image);
    // Counts the pixels in columns 2 to 17 that differ from the one at x = 150 in the row's top
    // line, which serves as the background.
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = 2; x < 18; ++x) ink += image.pixel(x, y) != image.pixel(150, r.top());
    return ink;
  };
  box.show();
  EXPECT_GT(iconInk("Gothic"), 0);
  EXPECT_GT(iconInk("PrinterFace"), 0);
  EXPECT_EQ(iconInk("Courier"), 0);
}

}  // namespace

TEST(FontNameComboBox, KeepsAStoredNameThatIsNotInstalledAndFiresOnlyOnUserChoice) {
  TFontNameComboBox box;
  int changes = 0;
  box.OnChange = [&](QObject*) { ++changes; };
  const AnsiString windowsName = tv::Sjis(u8"ＭＳ ゴシック");
  box.SetValue(windowsName);
  EXPECT_EQ(box.Value(), windowsName);
  // This count includes the extra row for the stored name.
  const int withKept = box.count();
  EXPECT_EQ(changes, 0);
  box.SetValue("Noto Sans CJK JP");
  EXPECT_EQ(box.Value(), "Noto Sans CJK JP");
  EXPECT_EQ(box.count(), withKept - 1) << "the kept name goes once another is chosen";
  EXPECT_EQ(changes, 1) << "choosing a listed row by Value announces it";
  int clicks = 0;
  box.OnClick = [&](QObject*) { ++clicks; };
  box.show();
  box.setFocus();
  // Qt emits activated when the user picks an entry, not when code sets the index, so emitting it
  // stands for a user's choice.
  emit box.activated(box.findText("Noto Sans Mono CJK JP"));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(clicks, 1) << "only the user's choice clicks";
}

TEST(FontNameComboBox, BoxHeightSetsTheRowHeightAndTheFontFitsTheRow) {
  TFontNameComboBox box;
  box.setGeometry(0, 0, 200, 22);
  // The row comes out six pixels lower than the box, 22 against 16.
  EXPECT_EQ(box.ItemHeight(), 16);
  const int h = FontPixelHeight(box.font());
  EXPECT_GE(h, 12);
  EXPECT_LE(h, 16);
  QFont big = box.font();
  big.setPixelSize(30);
  box.setFont(big);
  EXPECT_EQ(box.ItemHeight(), 30) << "a taller font raises the rows";
  box.SetItemHeight(8);
  EXPECT_EQ(FontPixelHeight(box.font()), 12) << "shrunk to the row, never below 12";
}

// A settings dialog as the program's own: stored values go in when it opens and are written back on OK.
TEST(Pickers, SettingsDialogWritesStoredValuesBackUnchanged) {
  const AnsiString storedFont = tv::Sjis(u8"ＭＳ ゴシック");
  QDialog dialog;
  auto* fontBox = new TFontNameComboBox(&dialog);
  fontBox->SetCollectFilters(fontBox->CollectFilters() - TFontNameFilters{fnfDevice, fnfVector, fnfRaster});
  auto* fontList = new TFontNameListBox(&dialog);
  auto* colorBox = new TColorComboBox(&dialog);
  colorBox->SetShowSysColor(true);
  colorBox->SetShowExtraColor(true);
  colorBox->SetShowDefaultColor(true);
  fontBox->SetValue(storedFont);
  // Written in lower case on purpose: a listed font is found anyway and comes back in the list's
  // own spelling.
  fontList->SetValue("noto sans cjk jp");
  // With red in the low byte this is red 210, green 105 and blue 30, the colour whose entry text
  // is checked at the end.
  colorBox->SetValue(0x1E69D2);
  AnsiString font, listed;
  TColor colour = 0;
  tv::DialogScript script;
  script.Answer([&](QDialog& d) {
    // The values are read only once the dialog is shown, so a picker that changed its value while
    // being shown or laid out would be caught.
    d.show();
    font = fontBox->Value();
    listed = fontList->Value();
    colour = colorBox->Value();
    return tv::mrOk;
  });
  EXPECT_EQ(tv::ShowModal(dialog), tv::mrOk);
  EXPECT_EQ(font, storedFont);
  EXPECT_EQ(listed, "Noto Sans CJK JP");
  EXPECT_EQ(colour, 0x1E69D2);
  EXPECT_EQ(tv::SjisToUtf8(colorBox->Entries()[static_cast<std::size_t>(colorBox->currentIndex())].Text),
            "チョコレート");
  // The installed CJK face is a Japanese TrueType face of the real list.
  bool found = false;
  for (int i = 0; i < fontBox->RowCount(); ++i) found |= fontBox->RowName(i) == "Noto Sans CJK JP";
  EXPECT_TRUE(found);
}
