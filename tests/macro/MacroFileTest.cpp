// Macro files read as CP932 or UTF-8, and written back in the encoding they came in.
#include <gtest/gtest.h>

#include "MacroTestUtil.h"
#include "macro/MacroFile.h"

using namespace macrotest;

namespace {

TEST(MacroFile, EncodingAndLineEndsAreFoundAndKept) {
  const std::string utf8 = reinterpret_cast<const char*>(u8"s := '日本';\r\n");
  const AnsiString cp932 = S(u8"s := '日本';\r\n");
  const struct {
    const char* Name;
    std::string Bytes;
    TMacroFileEncoding Encoding;
    TMacroLineBreak LineBreak = TMacroLineBreak::CrLf;
  } cases[] = {
      {"cp932", cp932, TMacroFileEncoding::CP932},
      {"ascii", "Out('a')", TMacroFileEncoding::CP932},
      // Well-formed CP932 as well ("譌･譛ｬ"): UTF-8 wins.
      {"utf8", utf8, TMacroFileEncoding::UTF8},
      {"utf8-with-mark", "\xEF\xBB\xBF" + utf8, TMacroFileEncoding::UTF8Bom},
      {"cp932-half-width-kana", S(u8"'ﾏｸﾛ'"), TMacroFileEncoding::CP932},
      {"lf", "a;\nb;\n", TMacroFileEncoding::CP932, TMacroLineBreak::Lf},
      {"cr", "a;\rb;", TMacroFileEncoding::CP932, TMacroLineBreak::Cr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TMacroFileText read = DecodeMacroFile(c.Bytes);
    EXPECT_EQ(read.Encoding, c.Encoding);
    EXPECT_EQ(read.LineBreak, c.LineBreak);
    EXPECT_EQ(read.Text, c.Encoding == TMacroFileEncoding::CP932 ? AnsiString(c.Bytes) : cp932);
    EXPECT_EQ(EncodeMacroFile(read.Text, read.Encoding, read.LineBreak), c.Bytes);
    EXPECT_TRUE(read.Replaced.empty());
  }
  // Characters CP932 does not keep are named, each once in the order met: read as "?" or as a look-alike.
  const TMacroFileText lacking = DecodeMacroFile(reinterpret_cast<const char*>(u8"// 森鷗外 𠮷野家 😀鷗 〜"));
  EXPECT_EQ(lacking.Replaced, u"鷗𠮷😀〜");
  EXPECT_EQ(lacking.Text, S(u8"// 森?外 ?野家 ?? ～"));
  // The editor hands back CR LF: written with the file's line ends.
  EXPECT_EQ(EncodeMacroFile("a;\r\nb;\r\n", TMacroFileEncoding::CP932, TMacroLineBreak::Lf), "a;\nb;\n");
}

}  // namespace
