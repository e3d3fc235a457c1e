// TAppData: colour and integer codecs, path placeholders, version texts.
#include "app/AppData.h"

#include <gtest/gtest.h>

#include "app/AppExecute.h"
#include "app/GetVerUnit.h"

namespace {

// Accepted spellings are a colour name in any case, decimal, and hex after $ or 0x. Text with no
// valid reading must give nullopt, which the caller can tell apart from colour 0.
TEST(AppDataCodec, ColorTextTable) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<TColor> color;
  };
  const Row rows[] = {
      {"name", "clRed", 255},
      {"name-any-case", "CLRED", 255},
      {"dollar-hex", "$000000FF", 255},
      {"decimal", "255", 255},
      {"0x-hex", "0x10", 16},
      {"none", "clNone", clNone},
      {"default", "clDefault", clDefault},
      {"system", "clBtnFace", static_cast<TColor>(0x8000000Fu)},
      {"system-as-hex", "$8000000F", static_cast<TColor>(0x8000000Fu)},
      {"money-green", "clMoneyGreen", 0xC0DCC0},
      {"bad-word", "reddish", std::nullopt},
      {"empty", "", std::nullopt},
      {"hex-too-long", "$100000000", std::nullopt},
      {"trailing-junk", "12px", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(TextToColor(r.text), r.color);
  }
}

// A colour that has a name is written by that name, however it was first spelled. Others become $
// and eight upper-case hex digits, so 0x00ABCDEF keeps its leading zeros.
TEST(AppDataCodec, ColorWritesNameElseUpperHex) {
  EXPECT_EQ(ColorToText(255), "clRed");
  EXPECT_EQ(ColorToText(*TextToColor("$000000FF")), "clRed");
  EXPECT_EQ(ColorToText(0x00ABCDEF), "$00ABCDEF");
  EXPECT_EQ(ColorToText(clNone), "clNone");
  EXPECT_EQ(ColorToText(static_cast<TColor>(0x80000012u)), "clBtnText");
  EXPECT_EQ(ColorToText(static_cast<TColor>(0x80000008u)), "$80000008");  // index 8 has no name
}

// Decimal text must fit 32 signed bits, so 2147483648 is refused, while hex may fill all 32 bits
// and $FFFFFFFF comes out as -1. Blanks around the number are ignored. The lowest value is written
// as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(AppDataCodec, IntegerTable) {
  struct Row {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Row rows[] = {
      {"42", 42},          {"-7", -7},       {"0x10", 16},     {"$10", 16},        {"$ff", 255},
      {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},   {"yes", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt},
      {"0x", std::nullopt}, {" 3 ", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ParseIniInteger(r.text), r.value);
  }
}

// Placeholders match in any case and at every occurrence, and unknown ones stay as they are.
// %DRIVE% yields nothing, hence the empty brackets in the first row, and %APATH% adds a closing
// slash that the directory set here lacks.
TEST(AppDataPaths, ExpandPathMacros) {
  TAppData d("/data/Tarvo");
  d.SetFolderDir("/data/Tarvo/A/inbox");
  d.SetMailFileName("m.txt");
  d.SetUserName("A");
  d.SetAttachDir("/data/Tarvo/work/Attach/x");
  struct Row {
    const char* name;
    const char* in;
    const char* out;
  };
  // The name is taken from the running program itself, so it can differ from the last part of the
  // data root, "Tarvo".
  const AnsiString exe = ExecutablePath();
  const AnsiString exeName = exe.substr(exe.rfind('/') + 1);
  const Row rows[] = {
      {"all-nine", "%WQ%%PATH%%WQ% %DIR% %FILENAME% [%DRIVE%] %USER% %EXEDIR% %APATH%",
       "\"/data/Tarvo/A/inbox/m.txt\" /data/Tarvo/A/inbox m.txt [] A /data/Tarvo /data/Tarvo/work/Attach/x/"},
      {"lower-case", "%path%|%Dir%|%user%", "/data/Tarvo/A/inbox/m.txt|/data/Tarvo/A/inbox|A"},
      {"every-occurrence", "%user%%USER%", "AA"},
      {"unknown-left", "%FOO% 100%", "%FOO% 100%"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The expansion changes its argument in place, so each row starts from a fresh copy.
    AnsiString s = r.in;
    EXPECT_EQ(d.ExpandPathMacros(s), r.out);
    EXPECT_EQ(s, r.out);  // stored back
  }
  AnsiString s = "%ExeName%";
  EXPECT_EQ(d.ExpandPathMacros(s), exeName);  // the executable's file name, not the data root's
  EXPECT_EQ(exeName, "test_app");
}

// %DIR% is replaced before %USER%, and the text it brings in is scanned again: "%DIR%" becomes
// "/r/T/A/%USER%" and then "/r/T/A/Bob". Changing the order of replacement would change this
// result.
TEST(AppDataPaths, LaterPlaceholdersApplyToInsertedText) {
  TAppData d("/r/T");
  d.SetFolderDir("/r/T/A/%USER%");  // a folder named like a placeholder
  d.SetUserName("Bob");
  AnsiString s = "%DIR%";
  EXPECT_EQ(d.ExpandPathMacros(s), "/r/T/A/Bob");
  // No drives here: empty whatever the folder, as for every other kind of tool.
  d.SetFolderDir("//server/share/dir/sub");
  s = "%DRIVE%";
  EXPECT_EQ(d.ExpandPathMacros(s), "");
}

// A kernel release gives three numbers, a blank and the rest. A missing third number counts as 0,
// so "5.10" ends in a blank with nothing after it, and text without leading numbers gives "". The
// file version and the system version depend on the build and the machine, so only their general
// form is checked.
TEST(AppDataVersion, Texts) {
  EXPECT_FALSE(GetFileVersionString("tarvo").empty());
  EXPECT_EQ(KernelReleaseToVersionString("6.1.0-18-amd64"), "6.1.0 18-amd64");
  EXPECT_EQ(KernelReleaseToVersionString("5.10"), "5.10.0 ");
  EXPECT_EQ(KernelReleaseToVersionString("abc"), "");
  EXPECT_NE(GetWindowsVersionString().find('.'), AnsiString::npos);
}

}  // namespace
