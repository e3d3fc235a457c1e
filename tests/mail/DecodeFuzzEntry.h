// One fuzz input: SetSource + Decode into a private directory, and a check that nothing lands outside the
// message's own attachment directory. Shared by the libFuzzer target and the replay test.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/QelMime.h"
#include "platform/core/Files.h"

namespace decode_fuzz {

// root/in/attach is the attachment directory; root and root/in must hold nothing else afterwards.
inline const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = "/tmp/tarvo-decode-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return root;
}

// Empty when the input was handled soundly, else what went wrong.
inline std::string DecodeOne(const std::uint8_t* data, std::size_t size) {
  const std::string attach = Root() + "/in/attach";
  (void)tv::RemoveTree(Root() + "/in");
  if (!tv::ForceDirectories(attach)) return "cannot prepare " + attach;
  TQelMime m;
  m.Option = TMimeOptions{TMimeOption::AttachDecode, TMimeOption::MultiPartDecode, TMimeOption::ZeroByteFile,
                          TMimeOption::CidReplace, TMimeOption::TextPartUUEncodeScan, TMimeOption::MakeSubDir};
  m.AttachDir = attach;
  m.SetSource(AnsiString(reinterpret_cast<const char*>(data), size));
  m.Decode();
  (void)m.GetBodyText();
  if (tv::ListDirectory(Root()) != std::vector<AnsiString>{"in"}) return "written beside the directory";
  if (tv::ListDirectory(Root() + "/in") != std::vector<AnsiString>{"attach"}) return "written beside the directory";
  const std::vector<AnsiString> dirs = tv::ListDirectory(attach);
  if (dirs.size() > 1) return "more than one message directory";
  const AnsiString& dir = m.GetMessageAttachDir();
  for (const TAttachList::TItem& item : m.GetAttachments().Items) {
    const AnsiString& path = item.FileName;
    if (path.compare(0, attach.size(), attach) != 0) continue;  // a bare name: nothing was written
    if (path.compare(0, dir.size(), dir) != 0 || path.find('/', dir.size()) != AnsiString::npos)
      return "file outside the message directory: " + path;
  }
  if (!dirs.empty() && !tv::ListDirectory(attach + "/" + dirs[0], tv::ListKind::Directories).empty())
    return "directory inside the message directory";
  return {};
}

}  // namespace decode_fuzz
