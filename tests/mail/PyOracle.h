// Runs one Python 3 script as a child process, feeding it a file and returning what it prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pyoracle {

// Writes `input` to a temp file, runs TARVO_PYTHON script with that file as argv[1], returns stdout
// (empty when Python is missing). Script and input are removed afterwards.
inline std::string Run(const std::string& script, const std::string& input) {
  char dir[] = "/tmp/tarvo-py-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string scriptPath = std::string(dir) + "/s.py";
  const std::string inputPath = std::string(dir) + "/in.bin";
  std::ofstream(scriptPath, std::ios::binary) << script;
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string cmd = std::string(TARVO_PYTHON) + " " + scriptPath + " " + inputPath;
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  std::remove(scriptPath.c_str());
  std::remove(inputPath.c_str());
  rmdir(dir);
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace pyoracle
