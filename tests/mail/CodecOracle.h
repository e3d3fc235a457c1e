// Outside oracles for the codec tests (Debian's Python, nkf), run as child processes with one batched run each.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace codec_oracle {

// Runs `command < input` and returns what it writes to stdout.
inline std::string Run(const std::string& command, const std::string& input) {
  static int counter = 0;
  const std::string path =
      testing::TempDir() + "codec_oracle_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  std::ofstream(path, std::ios::binary) << input;
  std::string output;
  if (FILE* pipe = popen((command + " < " + path).c_str(), "r")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  std::remove(path.c_str());
  return output;
}

// Runs a Python script (its stdin is `input`).
inline std::string RunPython(const std::string& script, const std::string& input = "") {
  const std::string path = testing::TempDir() + "codec_oracle_" + std::to_string(getpid()) + ".py";
  std::ofstream(path, std::ios::binary) << script;
  std::string out = Run(std::string(TARVO_PYTHON) + " " + path, input);
  std::remove(path.c_str());
  return out;
}

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

inline std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Splits on LF, dropping a final empty piece.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace codec_oracle
