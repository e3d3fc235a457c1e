// The compose window's commands that need no window.
#include "compose/ComposeCommands.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"

namespace compose {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of an ASCII macro ("%...%", lower case) in text without regard to case. A "%" is never the trail
// byte of a CP932 character, so a hit found byte by byte always starts on a character.
std::size_t FindNoCase(const AnsiString& text, std::string_view macro, std::size_t from = 0) {
  if (macro.size() > text.size()) return AnsiString::npos;
  for (std::size_t i = from; i + macro.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < macro.size() && AsciiLower(text[i + k]) == macro[k]) ++k;
    if (k == macro.size()) return i;
  }
  return AnsiString::npos;
}

AnsiString ReplaceAllNoCase(const AnsiString& text, std::string_view macro, const AnsiString& value) {
  AnsiString out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = FindNoCase(text, macro, pos)) != AnsiString::npos; pos = hit + macro.size()) {
    out.append(text, pos, hit - pos);
    out += value;
  }
  out.append(text, pos, AnsiString::npos);
  return out;
}

}  // namespace

AnsiString QuoteText(const AnsiString& text) {
  AnsiString out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    out += '>';
    out.append(text, pos, end - pos);
    out += "\r\n";
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return out;
}

WideString WorkFileText(const AnsiString& bytes, const AnsiString& written) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (std::string_view(bytes).starts_with(kBom)) return tv::Utf8ToUtf16(std::string_view(bytes).substr(kBom.size()));
  if (bytes != written && tv::IsUtf8(bytes)) return tv::Utf8ToUtf16(bytes);
  return tv::ToWide(tv::kSystemCodePage, bytes);
}

AnsiString WorkDir(const TComposeModel& model) { return model.DataRoot + "/work/temp"; }

AnsiString WorkFilePath(const TComposeModel& model) { return WorkDir(model) + "/" + model.MailName + ".txt"; }

namespace {
AnsiString ExePath() {
  std::array<char, 4096> exe{};
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  return tv::FromSystemPath(std::string(exe.data(), static_cast<std::size_t>(n)));
}
}  // namespace

AnsiString ExeFileName() {
  const AnsiString path = ExePath();
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

AnsiString ExpandCommandMacros(TComposeModel& model, const AnsiString& text,
                               const std::function<void(const AnsiString& workFile)>& saveWork) {
  if (FindNoCase(text, "%filename%") != AnsiString::npos) model.EnsureMailFileName();
  if (FindNoCase(text, "%path%") != AnsiString::npos) {
    model.EnsureMailFileName();
    if (saveWork) saveWork(WorkFilePath(model));
  }
  if (text.empty()) return text;
  // In this order: a value put in by one macro may hold a later one, as it always did.
  const std::pair<std::string_view, AnsiString> table[] = {
      {"%wq%", "\""},
      {"%path%", WorkFilePath(model)},
      {"%dir%", WorkDir(model)},
      {"%filename%", model.MailName},
      {"%drive%", AnsiString()},  // no drives: the data root's drive part is empty
      {"%user%", model.AccountName},
      {"%exename%", ExeFileName()},
      {"%exedir%", model.DataRoot},
  };
  AnsiString result = text;
  for (const auto& [macro, value] : table) result = ReplaceAllNoCase(result, macro, value);
  return result;
}

bool StartTool(const AnsiString& file, const AnsiString& command, const AnsiString& directory) {
  if (!tv::FileExists(file)) return false;
  if (::access(tv::ToSystemPath(file).c_str(), X_OK) != 0) return tv::OpenDocument(file);
  std::vector<AnsiString> argv{file.find('/') == AnsiString::npos ? "./" + file : file};
  for (AnsiString& arg : tv::SplitArguments(command)) argv.push_back(std::move(arg));
  try {
    (void)tv::Spawn(argv, directory);  // let go: reaped in the background
  } catch (const tv::ProcessError&) {
    return false;
  }
  return true;
}

}  // namespace compose
