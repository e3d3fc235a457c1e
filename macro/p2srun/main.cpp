// p2srun FILE: runs a macro file (CP932 or UTF-8) headless. Out(S) prints S as a UTF-8 line; boxes are answered
// as cancelled and Pause goes on at once, since nothing here could answer or resume them. A failing program
// prints its message, with the file and the place, to stderr and exits with 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "macro/MacroFile.h"
#include "macro/MacroValues.h"
#include "macro/P2sHost.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#ifdef TARVO_P2SRUN_QT
#include <QCoreApplication>

#include "macro/ui/MacroUiServices.h"
#endif

namespace {

template <class Base>
class TP2srunServices final : public Base {
public:
  void WaitPaused(TPauseWait& Wait) override { Wait.Resume(); }
};

#ifdef TARVO_P2SRUN_QT
using TServices = TP2srunServices<TMacroHeadlessServices>;
#else
using TServices = TP2srunServices<TMacroServices>;
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: p2srun FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "p2srun: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  tv::SetUIThread();
#ifdef TARVO_P2SRUN_QT
  QCoreApplication app(argc, argv);
#endif
  TServices services;
  TP2sHost host(&services);
  host.OnOut = [](const AnsiString& line) { std::cout << tv::SjisToUtf8(line) << '\n' << std::flush; };
  const TP2sHost::TResult r = host.Run(DecodeMacroFile(text.str()).Text);
  if (r.End == TP2sHost::reError) {
    const EMacroError error(r.Message, r.Line, r.Column, r.Token);
    std::cerr << tv::SjisToUtf8(FormatMacroError(tv::FromSystemPath(argv[1]), error)) << '\n';
    return 1;
  }
  return r.End == TP2sHost::reAborted ? 3 : 0;
}
