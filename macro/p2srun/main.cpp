// p2srun FILE: runs a macro file (CP932) headless. Out(S) prints S as a UTF-8 line; boxes are answered as
// cancelled. A failing program prints its message to stderr and exits with 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "macro/P2sHost.h"
#include "platform/core/CodePage.h"
#include "platform/core/Threads.h"
#ifdef TARVO_P2SRUN_QT
#include <QCoreApplication>

#include "macro/ui/MacroUiServices.h"
#endif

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
  TMacroHeadlessServices services;
  TP2sHost host(&services);
#else
  TP2sHost host;
#endif
  host.OnOut = [](const AnsiString& line) { std::cout << tv::SjisToUtf8(line) << '\n' << std::flush; };
  const TP2sHost::TResult r = host.Run(text.str());
  if (r.End == TP2sHost::reError) {
    std::cerr << tv::SjisToUtf8(r.Message) << '\n';
    return 1;
  }
  return r.End == TP2sHost::reAborted ? 3 : 0;
}
