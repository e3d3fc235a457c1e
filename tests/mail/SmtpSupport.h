// Shared by the SMTP tests: an event recorder for TQelSmtp and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail/QelSmtp.h"
#include "platform/core/Threads.h"
#include "tests/mail/ComponentFixture.h"

namespace tvtest {

// Records the outcome events of a component in order ("error 2", "rcpt a@x b@y", "closed 1", "destroy"),
// the command echoes, the server replies and the server texts the job holds at its events ("error 4: 553 no",
// "rcpt a@x: 550 unknown") apart, and whether any event ran off the UI thread.
struct SmtpEvents {
  std::vector<std::string> log;
  std::vector<std::string> texts;
  std::vector<std::string> status;
  std::vector<std::string> server;
  std::vector<int> progress;
  int progressMax = -1;
  int destroyed = 0;
  bool offUiThread = false;

  void Wire(TQelSmtp& smtp) {
    auto ui = [this] {
      if (!tv::IsUIThread()) offUiThread = true;
    };
    smtp.OnSmtpStatus = [=, this](TSmtpItem*, const AnsiString& s) {
      ui();
      status.push_back(s);
    };
    smtp.OnServerStatus = [=, this](TSmtpItem*, const AnsiString& s) {
      ui();
      server.push_back(s);
    };
    smtp.OnSmtpError = [=, this](TSmtpItem* item, TSmtpErrorEventType e) {
      ui();
      log.push_back("error " + std::to_string(e));
      if (!item->ErrorText.empty()) texts.push_back("error " + std::to_string(e) + ": " + item->ErrorText);
    };
    smtp.OnRcptError = [=, this](TSmtpItem* item, const std::vector<AnsiString>& refused) {
      ui();
      std::string entry = "rcpt";
      for (const auto& a : refused) entry += " " + a;
      log.push_back(entry);
      for (std::size_t i = 0; i < refused.size(); ++i)
        texts.push_back("rcpt " + refused[i] + ": " + (i < item->RcptReplies.size() ? item->RcptReplies[i] : "?"));
    };
    smtp.OnProgress = [=, this](TSmtpItem*, int max, int sended) {
      ui();
      progressMax = max;
      progress.push_back(sended);
    };
    smtp.OnSmtpClosed = [=, this](TSmtpItem*, bool success) {
      ui();
      log.push_back(success ? "closed 1" : "closed 0");
    };
    smtp.OnItemDestroy = [=, this](TSmtpItem*) {
      ui();
      ++destroyed;
      log.push_back("destroy");
    };
  }

  [[nodiscard]] bool WaitDestroyed(int count = 1, int ms = 20000) {
    return tv::PumpUntil([&] { return destroyed >= count; }, std::chrono::milliseconds(ms));
  }
};

using SmtpTest = ComponentTest;

}  // namespace tvtest
