// A test host: the p2srun host with a few extra routines, and its run as one line of text.
#pragma once

#include <string>
#include <vector>

#include "macro/P2sHost.h"
#include "MacroTestUtil.h"

namespace macrotest {

// Output lines joined by "|", then "! message" when the run failed, "! abort" when it was aborted.
inline std::string RunText(TP2sHost& host, const std::string& utf8Program) {
  host.Output.clear();
  const auto r = host.Run(S(std::u8string(utf8Program.begin(), utf8Program.end())));
  std::string out;
  for (const AnsiString& line : host.Output) out += (out.empty() ? "" : "|") + U(line);
  if (r.End == TP2sHost::reError) out += (out.empty() ? "! " : "|! ") + U(r.Message);
  if (r.End == TP2sHost::reAborted) out += out.empty() ? "! abort" : "|! abort";
  return out;
}

inline std::string RunText(const std::string& utf8Program) {
  TP2sHost host;
  return RunText(host, utf8Program);
}

}  // namespace macrotest
