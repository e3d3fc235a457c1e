// The fixture of every test of a mail protocol component.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "mail/TCPThread.h"
#include "platform/core/Threads.h"
#include "tests/support/HangGuard.h"

namespace tvtest {

// Each test runs on a UI thread of its own making, with short pauses before closing.
class ComponentTest : public ::testing::Test {
protected:
  void SetUp() override {
    tv::SetUIThread();
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  void TearDown() override {
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
    // A worker returns just after freeing its job.
    EXPECT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, kHangGuard));
  }
};

}  // namespace tvtest
