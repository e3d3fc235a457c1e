// A store of a big mail, where the user waits: the whole store (build, encode, the 22 checks, write) against
// the floor of one encode and one write of the same message.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "compose/ComposeModel.h"
#include "compose/WarningChecks.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

class TTextEditor : public IComposeEditor {
public:
  AnsiString GetEditorText() const override { return Text; }
  void SetEditorText(const AnsiString& t) override { Text = t; }
  void ClearEditor() override { Text.clear(); }
  TStandInList EditorStandIns() const override { return StandIns; }
  void SetEditorStandIns(TStandInList standIns) override { StandIns = std::move(standIns); }
  AnsiString Text;
  TStandInList StandIns;
};

// Owns a temporary root directory with one account in it; the destructor deletes the whole tree,
// ignoring errors.
struct TBigMail {
  std::string Root;
  AnsiString Body;
  WideString To;
  std::vector<AnsiString> Files;
  std::int64_t Bytes = 0;

  TBigMail() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern, so Root may be taken from it only
    // afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    Root = pattern;
    for (const auto& f : FixedFolders()) (void)tv::ForceDirectories(Root + "/user1/" + f.Name);
    tv::IniFile account(Root + "/user1/user1.ini");
    account.WriteString("Mail", "FROM", "me@example.jp");
    account.Save();
    tv::IniFile ini(Root + "/tarvo.ini");
    // Every warning is switched on, so that a store pays for all the checks.
    for (const char* key : WarningSwitchKeys()) ini.WriteString("Warning", key, "1");
    ini.WriteString("Encode", "Encode", "1");
    ini.Save();
    // 5 MB of Japanese lines of 40 to 76 columns, one line of 2,000 bytes among them.
    const AnsiString kana = tv::Sjis(u8"日本語の本文です。メールの作成と保存を測ります。");
    int n = 0;
    while (Body.size() < 5'000'000) {
      // Widths go 40, 42 and so on to 76, then start again at 40. Characters are added as whole
      // two-byte pairs from an even offset, so none is cut in half.
      const std::size_t cols = 40 + static_cast<std::size_t>(n++ % 19) * 2;
      AnsiString line;
      while (line.size() + 2 <= cols) line += kana.substr((line.size() % kana.size()) & ~std::size_t{1}, 2);
      Body += line + "\r\n";
      // n passes 1000 once, so the long line goes in once.
      if (n == 1000) Body += AnsiString(2000, 'x') + "\r\n";
    }
    for (int i = 0; i < 200; ++i)
      To += (i ? u"," : u"") + tv::ToWide(932, "user" + std::to_string(i) + "@example.jp");
    for (int i = 0; i < 3; ++i) {
      AnsiString bytes(10'000'000, '\0');
      // 131 is odd, so the bytes run through all 256 values before repeating, and i shifts the
      // start so the three files differ.
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + i) & 0xFF);
      Files.push_back(Root + "/attach" + std::to_string(i) + ".bin");
      (void)tv::WriteFileBytes(Files.back(), bytes);
      Bytes += static_cast<std::int64_t>(bytes.size());
    }
    // About 35 MB in all: raw attachment and body bytes, not their larger encoded size.
    Bytes += static_cast<std::int64_t>(Body.size());
  }
  ~TBigMail() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
};

TBigMail& Mail() {
  static TBigMail mail;
  return mail;
}

void BM_StoreBigMail_Ours(benchmark::State& state) {
  TBigMail& mail = Mail();
  TTextEditor editor;
  TComposeModel model({mail.Root, "/N", "user1", mail.Root + "/user1/" + FixedFolderName(TFolderKind::fkInbox), ""},
                      editor);
  model.Create();
  // Answers at once, so a warning cannot leave a pass waiting for a person.
  model.OnWarningDialog = [](const std::vector<AnsiString>&) { return true; };
  const AnsiString outbox = model.SendFolderDir();
  for (auto _ : state) {
    // The fields are filled again for each pass, so a store does not depend on what the one before
    // left in them.
    editor.Text = mail.Body;
    model.ToText = mail.To;
    model.SubjectText = u"big";
    model.AttachFiles = mail.Files;
    model.SaveMailToFolder(outbox, true);
  }
  state.SetBytesProcessed(state.iterations() * mail.Bytes);
}

void BM_StoreBigMail_Floor(benchmark::State& state) {
  TBigMail& mail = Mail();
  const AnsiString file = mail.Root + "/floor.txt";
  for (auto _ : state) {
    TQelMime mime;
    mime.SetComposeWindowDesignValues();
    mime.DefaultEncodeCharSet = mcsISO_2022_JP;
    mime.SetFrom(u"user1 <me@example.jp>");
    mime.SetTo(mail.To);
    mime.SetSubject(u"big");
    mime.SetBodyText(tv::ToWide(932, mail.Body + "\r\n"));
    mime.GetAttachments().Assign(mail.Files);
    // Encode works on the fields and files set above, and SaveToFile writes its result, so this
    // order must stay.
    mime.Encode();
    mime.SaveToFile(file);
  }
  state.SetBytesProcessed(state.iterations() * mail.Bytes);
}

}  // namespace

BENCHMARK(BM_StoreBigMail_Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreBigMail_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
