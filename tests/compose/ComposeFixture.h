// A data root with one account, its folders and property files, a fixture mail made by Python's email
// package, and an editor that keeps its text in a string.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/MailStore.h"
#include "compose/ComposeModel.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/mail/ComposeSupport.h"

namespace compose_test {

class TStringEditor : public IComposeEditor {
public:
  AnsiString GetEditorText() const override { return Text; }
  void SetEditorText(const AnsiString& text) override { Text = text; }
  void ClearEditor() override { Text.clear(); }
  TStandInList EditorStandIns() const override { return StandIns; }
  void SetEditorStandIns(TStandInList standIns) override { StandIns = std::move(standIns); }
  AnsiString Text;
  TStandInList StandIns;
};

inline AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// A mail with an ISO-2022-JP Subject and named From, Reply-To, Cc, Bcc, two attachments, X-Foo and
// In-Reply-To; CR LF line ends.
inline std::string FixtureMail(const std::string& subject = "テスト件名") {
  // The multipart boundary is left to Python, so tests search the result for fields and do not
  // compare it whole.
  static const char* kScript = R"PY(
import sys, binascii
from email import policy
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header
from email.utils import formataddr
subject = binascii.unhexlify(sys.stdin.read().strip()).decode('utf-8')
m = MIMEMultipart()
m['Subject'] = Header(subject, 'iso-2022-jp')
m['From'] = formataddr(('山田 太郎', 'taro@example.jp'), charset='iso-2022-jp')
m['Reply-To'] = 'reply@example.jp'
m['To'] = 'to@example.jp'
m['Cc'] = 'Cc Person <cc@example.jp>'
m['Bcc'] = 'bcc@example.jp'
m['Date'] = 'Tue, 01 Dec 2026 10:00:00 +0900'
m['Message-ID'] = '<orig@example.jp>'
m['In-Reply-To'] = '<parent@example.jp>'
m['References'] = '<root@example.jp> <parent@example.jp>'
m['X-Foo'] = 'bar baz'
m.attach(MIMEText('本文の一行目\n二行目\n', 'plain', 'iso-2022-jp'))
a = MIMEApplication(bytes(range(256)) * 4, Name='a.bin')
a['Content-Disposition'] = 'attachment; filename="a.bin"'
m.attach(a)
b = MIMEApplication(b'second file\r\n', Name='b.dat')
b['Content-Disposition'] = 'attachment; filename="b.dat"'
m.attach(b)
sys.stdout.write(binascii.hexlify(m.as_bytes(policy=policy.compat32.clone(linesep="\r\n"))).decode())
)PY";
  // Hex in both directions keeps the kanji of the subject and the CR LF ends of the mail from
  // being altered by text-mode pipes.
  return Unhex(RunPython(kScript, Hex(subject)));
}

// Must match the a.bin part of the script above: the byte values 0 to 255 four times over, 1024
// bytes, which include NUL, CR and LF.
inline std::string AttachmentA() {
  std::string bytes;
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// root/<account>/ with the six folders and an account file whose FROM is me@example.jp.
class ComposeStoreFixture : public ::testing::Test {
protected:
  // Root is empty until this has run, and the other helpers build their paths from it, so a
  // derived SetUp calls this one first.
  void SetUp() override {
    Root = Dir.Path();
    ASSERT_TRUE(tv::ForceDirectories(Root + "/work/Attach"));
    for (const auto& f : FixedFolders()) ASSERT_TRUE(tv::ForceDirectories(Folder(f.Kind)));
    SetAccount("FROM", "me@example.jp");
  }
  [[nodiscard]] AnsiString Folder(TFolderKind kind) const {
    return Root + "/" + Account + "/" + FixedFolderName(kind);
  }
  // Opens, changes and saves the file on each call, so keys set earlier are kept and the value is
  // on disk before a model reads it.
  void SetAccount(const AnsiString& key, const AnsiString& value) {
    tv::IniFile ini(Root + "/" + Account + "/" + Account + ".ini");
    ini.WriteString("Mail", key, value);
    ini.Save();
  }
  // Writes a multi-line value of a property file.
  static void WriteLines(const AnsiString& file, const AnsiString& section, const std::vector<AnsiString>& lines) {
    tv::IniFile ini(file);
    // Lines are numbered from 1: {"--", "sig"} is stored as LineCount=2, Line1=--, Line2=sig.
    // Other sections of an existing file stay, so one file can be built up by several calls.
    ini.WriteInteger(section, "LineCount", static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) ini.WriteString(section, "Line" + std::to_string(i + 1), lines[i]);
    ini.Save();
  }
  void PutMail(TFolderKind kind, const AnsiString& name, const std::string& source) {
    ASSERT_TRUE(tv::WriteFileBytes(Folder(kind) + "/" + name, source));
  }
  // The model works on the fixture's one Editor, so a second Open in a test meets the text the
  // first left there; tests that compare the text clear it before. Create has already run on
  // return, so the fields are filled, and what it throws reaches the caller.
  std::unique_ptr<TComposeModel> Open(const AnsiString& mode, TFolderKind kind, const AnsiString& file) {
    auto model = std::make_unique<TComposeModel>(TComposeParams{Root, mode, Account, Folder(kind), file}, Editor);
    model->Create();
    return model;
  }

  TempDir Dir;
  AnsiString Root;
  AnsiString Account = "user1";
  // Models refer to this object and must not outlive it. One held by a derived fixture is
  // destroyed first, as derived members go before those of the base.
  TStringEditor Editor;
};

}  // namespace compose_test
