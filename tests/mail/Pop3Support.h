// Shared by the POP3 tests: an event recorder for TQelPop3, the file helpers and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/QelPop3.h"
#include "platform/core/Threads.h"
#include "tests/mail/ComponentFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"

namespace tvtest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Records every event of a component as a short text, checks each runs on the UI thread, and answers
// OnPopReceived with Posted (and DelAction) as told.
struct PopEvents {
  std::vector<std::string> log;
  std::vector<std::string> received;
  int destroyed = 0;
  int errors = 0;
  bool offUiThread = false;
  bool post = true;
  TPopDeleteAction action = 0;
  bool logProgress = false;

  void Wire(TQelPop3& pop) {
    auto ui = [this] {
      if (!tv::IsUIThread()) offUiThread = true;
    };
    pop.OnServerStatus = [=, this](TPopItem*, const AnsiString& s) {
      ui();
      log.push_back("server " + s.substr(0, s.find_first_of("\r\n")));
    };
    pop.OnPopStatus = [=, this](TPopItem*, const AnsiString& s) {
      ui();
      log.push_back("> " + s);
    };
    pop.OnPopError = [=, this](TPopItem* item, TPopErrorEventType e) {
      ui();
      ++errors;
      log.push_back("error " + std::to_string(e) + (e == 6 ? " #" + std::to_string(item->ErrorNumber) : "") +
                    (e == 6 && item->ErrorSize > 0 ? " " + std::to_string(item->ErrorSize) : "") +
                    (e == 0 && !item->ErrorCommand.empty() ? " " + item->ErrorCommand : ""));
    };
    pop.OnAuthenticated = [=, this](TPopItem*, bool b) {
      ui();
      log.push_back(std::string("authenticated ") + (b ? "1" : "0"));
    };
    pop.OnAuthenticateFail = [=, this](TPopItem*, bool b) {
      ui();
      log.push_back(std::string("authfail ") + (b ? "1" : "0"));
    };
    pop.OnPopIndex = [=, this](TPopItem*, int i, int s) {
      ui();
      log.push_back("index " + std::to_string(i) + " " + std::to_string(s));
    };
    pop.OnProgress = [=, this](TPopItem*, int, int, int, int) {
      ui();
      if (logProgress) log.push_back("progress");
    };
    pop.OnPopReceived = [=, &pop, this](TPopItem*, bool& posted, TPopDeleteAction& del) {
      ui();
      received.push_back(pop.ReceivedText);
      log.push_back("received");
      posted = post;
      del = action;
    };
    pop.OnItemDestroy = [=, this](TPopItem*) {
      ui();
      ++destroyed;
      log.push_back("destroy");
    };
  }

  // Pumps until `count` jobs have ended.
  [[nodiscard]] bool WaitDestroyed(int count = 1, int ms = kHangGuardMs) {
    return tv::PumpUntil([&] { return destroyed >= count; }, std::chrono::milliseconds(ms));
  }

  [[nodiscard]] bool Has(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  // The "error …" entries of the log, in order.
  [[nodiscard]] std::vector<std::string> ErrorEntries() const {
    std::vector<std::string> entries;
    for (const auto& e : log)
      if (e.rfind("error", 0) == 0) entries.push_back(e);
    return entries;
  }
};

// For its lifetime, receive jobs talk one command at a time also where the server announces PIPELINING.
struct OneCommandAtATime {
  explicit OneCommandAtATime(bool on = true) { TQelPop3::SetPipeliningForTests(!on); }
  ~OneCommandAtATime() { TQelPop3::SetPipeliningForTests(true); }
  OneCommandAtATime(const OneCommandAtATime&) = delete;
  OneCommandAtATime& operator=(const OneCommandAtATime&) = delete;
};

// True when the log shows the second RETR written before the first mail arrived.
[[nodiscard]] inline bool Pipelined(const std::vector<std::string>& log) {
  const auto retr2 = std::find(log.begin(), log.end(), "> RETR 2");
  return retr2 != log.end() && std::find(log.begin(), retr2, "received") == retr2;
}

using Pop3Test = ComponentTest;

}  // namespace tvtest
