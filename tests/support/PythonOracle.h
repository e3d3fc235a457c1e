// Outside oracles run as child processes: any command fed from a file, and Debian's Python with a script.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tvtest {

// Runs `command < input` and returns what it writes to stdout.
inline std::string Run(const std::string& command, const std::string& input) {
  static int counter = 0;
  const std::string path =
      testing::TempDir() + "tarvo_oracle_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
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

// Runs a Python script with Debian's own interpreter (its stdin is `input`).
inline std::string RunPython(const std::string& script, const std::string& input = "") {
  static int counter = 0;
  const std::string path =
      testing::TempDir() + "tarvo_oracle_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".py";
  std::ofstream(path, std::ios::binary) << script;
  std::string out = Run(std::string(TARVO_PYTHON) + " " + path, input);
  std::remove(path.c_str());
  return out;
}

// The pieces of a text that a script wrote separated by NUL bytes (mail sources, say).
inline std::vector<std::string> SplitOnNul(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
    pieces.push_back(text.substr(start, nul - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace tvtest
