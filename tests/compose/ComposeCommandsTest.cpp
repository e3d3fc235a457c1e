/*
 * Checks line quoting, the expansion of macros in a tool's command line and the start of that
 * tool. Expansion can change the model: a macro that needs the mail's name gives it a stem first,
 * and one that needs the work file then calls the save callback with its path. The tests watch
 * both effects through MailName and a callback that records its calls. The start is tried with a
 * real script, whose output file shows the arguments it got.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "compose/ComposeCommands.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/HangGuard.h"

using namespace compose_test;

namespace {

TEST(QuoteText, EveryLineGetsAMarkAndACrLf) {
  // CR LF, LF and a lone CR each end a line, and a break at the very end opens no further one. In
  // CP932 the second byte of 表 and ソ is 0x5C, the backslash, so the kanji row shows that trail
  // bytes pass untouched.
  const struct {
    const char* Name;
    AnsiString In, Out;
  } cases[] = {
      {"empty line kept", "a\r\n\r\nb", ">a\r\n>\r\n>b\r\n"},
      {"bare lf", "a\nb\n", ">a\r\n>b\r\n"},
      {"lone cr", "a\rb", ">a\r\n>b\r\n"},
      {"last line without a break", "x", ">x\r\n"},
      {"trailing break adds no line", "x\r\n", ">x\r\n"},
      {"kanji with trail bytes", S(u8"表示\r\nソ"), S(u8">表示\r\n>ソ\r\n")},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compose::QuoteText(c.In), c.Out) << c.Name;
}

class CommandMacrosTest : public ComposeStoreFixture {};

// The steps share one model and run from the macros without side effects to those with them; a
// stem, once given, stays, so the check for an empty MailName has to come first.
TEST_F(CommandMacrosTest, ExpansionTable) {
  const AnsiString exe = compose::ExeFileName();
  ASSERT_FALSE(exe.empty());
  auto model = Open("/N", TFolderKind::fkInbox, "");
  Editor.Text = S(u8"本文\r\n");
  int saves = 0;
  AnsiString saved;
  // Writes no file; it only counts the calls and keeps the path, which is enough to tell when a
  // work file would be made.
  auto save = [&](const AnsiString& file) {
    ++saves;
    saved = file;
  };
  // No stem macro: no stem and no work file.
  EXPECT_EQ(compose::ExpandCommandMacros(*model, "%WQ%x%wq% %User% %EXEDIR% %drive%|%ExeName%", save),
            "\"x\" user1 " + Root + " |" + exe);
  EXPECT_TRUE(model->MailName.empty());
  EXPECT_EQ(compose::ExpandCommandMacros(*model, "", save), "");
  EXPECT_EQ(saves, 0);
  // "%FileName%" gives the mail its stem before it is replaced by it; still no work file.
  const AnsiString named = compose::ExpandCommandMacros(*model, "-n %FileName% KeepCase", save);
  ASSERT_FALSE(model->MailName.empty());
  EXPECT_EQ(named, "-n " + model->MailName + " KeepCase");
  EXPECT_EQ(saves, 0);
  // "%path%" writes the work file; "%dir%" is its directory.
  EXPECT_EQ(compose::ExpandCommandMacros(*model, "%Path%;%DIR%", save),
            Root + "/work/temp/" + model->MailName + ".txt;" + Root + "/work/temp");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(saved, Root + "/work/temp/" + model->MailName + ".txt");
}

TEST_F(CommandMacrosTest, PathGivesAStemBeforeTheWorkFile) {
  auto model = Open("/N", TFolderKind::fkInbox, "");
  // Captured inside the callback, because a look at MailName after the return could not tell which
  // came first.
  AnsiString stemAtSave;
  (void)compose::ExpandCommandMacros(*model, "%path%", [&](const AnsiString&) { stemAtSave = model->MailName; });
  EXPECT_FALSE(stemAtSave.empty());
}

TEST_F(CommandMacrosTest, StartToolSpawnsExecutablesWithoutAShell) {
  const AnsiString dir = Root + "/tool dir";
  ASSERT_TRUE(tv::ForceDirectories(dir));
  const AnsiString script = Root + "/tool.py";
  // The script writes under a temporary name and renames it, so the polling below never reads half
  // a file. Its paths are relative, so finding args.json in dir also proves the working directory.
  ASSERT_TRUE(tv::WriteFileBytes(script,
                                 "#!/usr/bin/python3\nimport os, sys, json\n"
                                 "open('args.tmp', 'w').write(json.dumps(sys.argv[1:]))\n"
                                 "os.replace('args.tmp', 'args.json')\n"));
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  // The quotes group "a b" into one argument, while $HOME;x must arrive literally: a shell would
  // expand the variable and split at the semicolon.
  ASSERT_TRUE(compose::StartTool(script, "\"a b\" $HOME;x", dir));
  std::optional<AnsiString> args;
  (void)tvtest::Eventually([&] { return (args = tv::ReadFileBytes(dir + "/args.json")).has_value(); });
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, R"(["a b", "$HOME;x"])");
  EXPECT_FALSE(compose::StartTool(Root + "/missing", "", ""));
}

}  // namespace
