// The fuzz target's entry over the corpus fixtures and the kept fuzz inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "DecodeFuzzEntry.h"
#include "platform/core/Files.h"

// DecodeOne returns an empty string for a sound input, so a failed comparison prints the reason
// itself.
TEST(QelMimeDecodeFuzz, ReplaysFixturesAndSeeds) {
  const std::string base = std::string(TARVO_SOURCE_DIR) + "/tests/fixtures/mail/";
  int inputs = 0;
  for (const char* dir : {"decode", "decode-seeds"}) {
    for (const auto& entry : std::filesystem::directory_iterator(base + dir)) {
      // An unreadable file is decoded as an empty input and still counted.
      const std::string bytes = tv::ReadFileBytes(entry.path().string()).value_or("");
      EXPECT_EQ(decode_fuzz::DecodeOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
          << entry.path();
      ++inputs;
    }
  }
  // Without a minimum, emptied fixture directories would pass with nothing decoded.
  EXPECT_GT(inputs, 13);
  (void)tv::RemoveTree(decode_fuzz::Root());
}
