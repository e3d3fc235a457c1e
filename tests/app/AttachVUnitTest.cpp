// Extension lists, the open decisions of the attachment commands (recorded), one real program start with an
// awkward path, and the decode command on a temporary store.
#include "app/AttachVUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "StoreFixture.h"

namespace {

// Literals are typed in UTF-8, while the application's strings hold CP932 bytes.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// Only the part after the last dot of the file name counts, so "archive.exe.txt" is a txt file and
// a dot in a directory name is ignored. Items match in any case and are separated by commas or
// blanks, and quotes keep a blank inside one item.
TEST(AttachVUnit, ExtensionInList) {
  const struct {
    const char* list;
    const char* file;
    bool in;
  } cases[] = {
      {"exe,bat", "REPORT.EXE", true},
      {"exe,bat", "/a/b/run.bat", true},
      {"exe,bat", "README", false},
      {"exe,bat", "name.", false},
      {"exe,bat", "archive.exe.txt", false},
      {"exe,bat", "dir.exe/file", false},
      {"exe, bat", "x.bat", true},
      {"exe bat", "x.bat", true},
      {"\"exe\",\"b at\"", "x.b at", true},
      {"\"exe\",\"b at\"", "x.at", false},
      {"EXE,Bat", "x.exe", true},
      {"exe,exe", "x.EXE", true},
      {"", "x.exe", false},
      {"exe,,bat", "x.", true},  // an empty item stands for the bare dot
  };
  for (const auto& c : cases) EXPECT_EQ(IsExtensionInList(c.list, c.file), c.in) << c.list << " / " << c.file;
}

// The extension stands twice in the list, yet each restricted file raises one question: the first
// two calls ask once each, the third not at all, which makes 2. An unrestricted file is allowed
// even though the callback would have said no.
TEST(AttachVUnit, RestrictedTypeAskedOncePerFile) {
  int asked = 0;
  auto answer = [&](bool yes) {
    // yes is captured by value because the parameter is gone once answer returns, while asked is
    // shared by reference so that one counter covers the calls.
    return [&asked, yes](const AnsiString& q) {
      ++asked;
      EXPECT_EQ(q, RestrictedOpenQuestion());
      return yes;
    };
  };
  EXPECT_TRUE(ConfirmRestrictedOpen("exe,exe", "a.exe", answer(true)));
  EXPECT_FALSE(ConfirmRestrictedOpen("exe,exe", "a.exe", answer(false)));
  EXPECT_TRUE(ConfirmRestrictedOpen("exe", "a.txt", answer(false)));
  EXPECT_EQ(asked, 2);
}

// The open commands with every call recorded.
struct Recorder {
  // opens reports success, cannotStart returns false, and noProgram reports success but also calls
  // the callback for a type without a program.
  enum Desktop { opens, cannotStart, noProgram };
  std::vector<std::string> calls;
  bool yes = true;
  Desktop desktop = opens;
  // The callbacks hold a pointer to this Recorder, so it must outlive the opener it hands out.
  TAttachOpener Opener() {
    TAttachOpener o;
    o.Ask = [this](const AnsiString&) {
      calls.push_back(yes ? "ask:yes" : "ask:no");
      return yes;
    };
    o.OpenDocument = [this](const AnsiString& p, const std::function<void()>& noProgramFound) {
      calls.push_back("open:" + p);
      if (desktop == noProgram) noProgramFound();  // what the desktop's opener reports after it has started
      return desktop != cannotStart;
    };
    o.Spawn = [this](const std::vector<AnsiString>& argv) {
      std::string s = "spawn";
      for (const auto& a : argv) s += ":" + a;
      calls.push_back(s);
      return true;
    };
    o.ShowError = [this](const AnsiString& m) {
      // Messages are reduced to short tags, and one that starts with the file name counts as
      // "no-program". No table expects "error", so an unforeseen message fails the comparison.
      calls.push_back(m == MissingApplicationMessage() ? "missing" : m.starts_with("doc.pdf\r\n") ? "no-program" : "error");
    };
    return o;
  }
};

class OpenDecisions : public StoreFixture {};

// With OpenCommand 0 the desktop opens the file, after a question if the type is restricted. With
// 1, types listed in ShellExec take that same route, and the others go to the configured program
// without a question. If that program is absent, not executable or not set, the user is told and
// nothing is started.
TEST_F(OpenDecisions, Table) {
  const AnsiString program = Root() + "/viewer";
  Put(program, "#!/bin/sh\n");
  // The execute bit is what sets this file apart from notexec below, which exists but must be
  // refused as a program.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const AnsiString plain = Root() + "/notexec";
  Put(plain, "x");
  const struct {
    int openCommand;
    const char* file;
    const char* app;  // "P" the program, "N" a non-executable file, "M" missing, "" none
    bool yes;
    std::vector<std::string> expected;
  } cases[] = {
      {0, "photo.jpg", "", true, {"open:photo.jpg"}},
      {0, "run.exe", "", true, {"ask:yes", "open:run.exe"}},
      {0, "run.exe", "", false, {"ask:no"}},
      {1, "photo.JPG", "P", true, {"open:photo.JPG"}},
      {1, "page.htm", "P", false, {"ask:no"}},           // restricted and listed in ShellExec: asked
      {1, "page.htm", "P", true, {"ask:yes", "open:page.htm"}},
      {1, "notes.txt", "P", true, {"spawn:" + program + ":notes.txt"}},
      {1, "run.exe", "P", false, {"spawn:" + program + ":run.exe"}},  // the program decides, no question
      {1, "notes.txt", "", true, {"missing"}},
      {1, "notes.txt", "M", true, {"missing"}},
      {1, "notes.txt", "N", true, {"missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.openCommand) + " " + c.file + " " + c.app);
    TAttachOpenSettings s;
    s.WarningExt = kDefaultWarningExt;
    s.OpenCommand = c.openCommand;
    s.ShellExec = "bmp,jpg,htm";
    const std::string a = c.app;
    // The letters stand for paths that are known only at run time, as they lie below this test's
    // own root.
    s.ExecApplication = a == "P" ? program : a == "N" ? plain : a == "M" ? Root() + "/missing" : AnsiString();
    Recorder r;
    r.yes = c.yes;
    OpenAttachmentAsConfigured(s, c.file, r.Opener());
    // Comparing the whole list checks the order of the calls and also that no further call was
    // made.
    EXPECT_EQ(r.calls, c.expected);
  }
}

// A file the desktop has no program for is said so, whether the opener cannot start or finds nothing later.
TEST_F(OpenDecisions, NoProgramForTheTypeIsSaid) {
  // The message can arise in two ways: the opener returns false, or it starts and later calls
  // back. Either way it must appear exactly once, and not at all when the file opens.
  const struct {
    int openCommand;
    Recorder::Desktop desktop;
    std::vector<std::string> expected;
  } cases[] = {
      {0, Recorder::opens, {"open:doc.pdf"}},
      {0, Recorder::noProgram, {"open:doc.pdf", "no-program"}},
      {0, Recorder::cannotStart, {"open:doc.pdf", "no-program"}},
      {1, Recorder::noProgram, {"open:doc.pdf", "no-program"}},  // listed in ShellExec: by association
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.openCommand) + " " + std::to_string(c.desktop));
    TAttachOpenSettings s;
    s.WarningExt = kDefaultWarningExt;
    s.OpenCommand = c.openCommand;
    s.ShellExec = "pdf";
    Recorder r;
    r.desktop = c.desktop;
    OpenAttachmentAsConfigured(s, "doc.pdf", r.Opener());
    EXPECT_EQ(r.calls, c.expected);
  }
  // The message begins with the bare file name and a line end, without the directories. The
  // recorder relies on that to recognise it.
  EXPECT_EQ(NoAssociationMessage("/a/b/doc.pdf"),
            S(u8"doc.pdf\r\n\r\nこの種類のファイルを開くアプリケーションが登録されていません"));
}

// An absent key and an empty one differ: without the key the default list applies, while a stored
// empty text means that no type is restricted. That is why run.exe is then opened with no question
// asked.
TEST_F(OpenDecisions, WarningExtAbsentMeansTheDialogsList) {
  TAppData app(Root());
  EXPECT_EQ(ReadAttachOpenSettings(app).WarningExt, kDefaultWarningExt);
  EXPECT_EQ(ReadAttachOpenSettings(app).OpenCommand, 0);
  app.WriteIniString("AttachView", "WarningExt", "");
  EXPECT_EQ(ReadAttachOpenSettings(app).WarningExt, "");
  Recorder r;
  OpenAttachmentByAssociation(ReadAttachOpenSettings(app), "run.exe", r.Opener());
  EXPECT_EQ(r.calls, std::vector<std::string>{"open:run.exe"});
}

TEST_F(OpenDecisions, AnAwkwardPathReachesTheProgramAsOneArgument) {
  const AnsiString program = Root() + "/record";
  // The program is a small script that writes its arguments, one per line, to a file named after
  // itself with ".out" added. A path that had been split or changed by a shell would show up there
  // as extra or altered lines.
  Put(program, "#!" + std::string(TARVO_PYTHON) + "\nimport sys\nopen(sys.argv[0] + '.out', 'wb').write("
               "b'\\n'.join(a.encode('utf-8', 'surrogateescape') for a in sys.argv[1:]))\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const AnsiString path = Root() + "/" + S(u8"my \"ソ\" file; $(rm -rf x) 'a'.txt");
  Put(path, "x");
  TAttachOpenSettings s;
  // ShellExec is left unset, so the file goes to the configured program and not to the desktop.
  s.OpenCommand = 1;
  s.ExecApplication = program;
  TAttachOpener o;
  o.Spawn = [](const std::vector<AnsiString>& argv) {
    // Waiting for the child makes sure that its output file is complete before the test reads it.
    tv::ChildProcess child = tv::Spawn(argv);
    return child.Wait() == 0;
  };
  o.ShowError = [](const AnsiString& m) { ADD_FAILURE() << m; };
  OpenAttachmentAsConfigured(s, path, o);
  // The expected text is the path in its on-disk spelling, since that is the form in which the
  // program receives it.
  EXPECT_EQ(tv::ReadFileBytes(program + ".out").value_or("<none>"), tv::ToSystemPath(path));
}

// ---- the decode command ----

const char kAttachMail[] =
    "Subject: s\r\nFrom: a@example.org\r\nMessage-ID: <ID@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAwQ=\r\n--b--\r\n";

// One mail that cannot be decoded must not stop the rest: the first and third get their files, and
// only the second is named in the result.
TEST_F(OpenDecisions, DecodeWritesEachMailsDirectoryAndNamesTheBlockedOne) {
  const AnsiString folder = Root() + "/f";
  ASSERT_TRUE(tv::ForceDirectories(folder));
  std::vector<AnsiString> names, dirs;
  for (const char* id : {"one", "two", "three"}) {
    AnsiString mail = kAttachMail;
    mail.replace(mail.find("<ID@") + 1, 2, id);
    const AnsiString name = AnsiString(id) + ".txt";
    Put(folder + "/" + name, mail);
    names.push_back(name);
    TQelMime m;
    m.SetSource(mail);
    dirs.push_back(MessageAttachDir(Root(), m));
  }
  // The second mail's directory cannot be made: a file stands in its place.
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/work/Attach"));
  Put(dirs[1], "blocked");
  const std::vector<AnsiString> failed = DecodeMailAttachments(Root(), folder, names);
  EXPECT_EQ(failed, std::vector<AnsiString>{"two.txt"});
  // The length 5 is passed because the data starts with a zero byte, which would otherwise end the
  // literal at once and give an empty string.
  EXPECT_EQ(tv::ReadFileBytes(dirs[0] + "/a.bin"), AnsiString("\0\1\2\3\4", 5));
  EXPECT_EQ(tv::ReadFileBytes(dirs[2] + "/a.bin"), AnsiString("\0\1\2\3\4", 5));
  EXPECT_EQ(tv::ReadFileBytes(dirs[1]), "blocked");
}

// With no keys stored, only the first two kinds are on. Turning jpg off clears the second place,
// and eml and avi set the last two, so the order of the array is part of what is checked.
TEST_F(OpenDecisions, PictureKindsFollowTheirSwitches) {
  TAppData app(Root());
  EXPECT_EQ(ReadAttachPaneSettings(app).Types,
            (std::array<bool, 8>{true, true, false, false, false, false, false, false}));
  app.WriteIniBool("AttachView", "jpg", false);
  app.WriteIniBool("AttachView", "eml", true);
  app.WriteIniBool("AttachView", "avi", true);
  EXPECT_EQ(ReadAttachPaneSettings(app).Types,
            (std::array<bool, 8>{true, false, false, false, false, false, true, true}));
}

// The thumbnail box and fit as the dialog shows them: its defaults for an absent key and for a value it would
// not offer.
TEST_F(OpenDecisions, ThumbnailSizeAndFitWithinTheDialogsRange) {
  // Sizes from 40 to 1000 and fits from 0 to 3 are kept. A value outside is replaced by the
  // default and not moved to the nearest limit: 39 gives 120, not 40, and a fit of 4 gives 1.
  const struct {
    const char* name;
    const char *width, *height, *getType;  // nullptr: no key
    int w, h, fit;
  } cases[] = {
      {"absent", nullptr, nullptr, nullptr, 120, 120, 1},
      {"set", "200", "64", "2", 200, 64, 2},
      {"own-size-kept", nullptr, nullptr, "0", 120, 120, 0},
      {"range-ends", "40", "1000", "3", 40, 1000, 3},
      {"below", "39", "0", "-1", 120, 120, 1},
      {"above", "1001", "99999", "4", 120, 120, 1},
      {"not-a-number", "wide", "", "x", 120, 120, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings file is removed before each round. Otherwise the 200 and 64 of the "set" row
    // would still be there for the next row, which expects 120 and 120.
    std::filesystem::remove(Root() + "/tarvo.ini");
    TAppData app(Root());
    if (c.width) app.WriteIniString("AttachView", "ImgWidth", c.width);
    if (c.height) app.WriteIniString("AttachView", "ImgHeight", c.height);
    if (c.getType) app.WriteIniString("AttachView", "GetType", c.getType);
    const TAttachViewValues v = ReadAttachPaneSettings(app);
    EXPECT_EQ(v.ImgWidth, c.w);
    EXPECT_EQ(v.ImgHeight, c.h);
    EXPECT_EQ(v.GetType, c.fit);
  }
}

}  // namespace
