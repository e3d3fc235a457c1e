// Reads what the test program tarvo_arg_recorder wrote: one recording per run, its working directory
// followed by its arguments.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tvtest {

struct ToolRecording {
  std::string Directory;
  std::vector<std::string> Arguments;
};

// Points the recorder at dir/"run" (through the environment the started programs inherit).
inline std::string RecorderOutput(const std::string& dir) {
  const std::string out = dir + "/run";
  ::setenv("TARVO_ARGS_OUT", out.c_str(), 1);
  return out;
}

// Waits until count recordings exist (or the time-out), takes them (deleting the files), sorted by directory
// then arguments.
inline std::vector<ToolRecording> TakeRecordings(const std::string& dir, std::size_t count,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  namespace fs = std::filesystem;
  auto files = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("run.", 0) == 0 && name.find(".tmp") == std::string::npos) found.push_back(entry.path());
    }
    return found;
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (files().size() < count && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<ToolRecording> recordings;
  for (const fs::path& file : files()) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ToolRecording r;
    std::string part;
    bool first = true;
    for (char c : text.str()) {
      if (c != '\0') {
        part += c;
        continue;
      }
      if (first) r.Directory = part;
      else r.Arguments.push_back(part);
      first = false;
      part.clear();
    }
    recordings.push_back(r);
    fs::remove(file);
  }
  std::sort(recordings.begin(), recordings.end(), [](const ToolRecording& a, const ToolRecording& b) {
    return a.Directory != b.Directory ? a.Directory < b.Directory : a.Arguments < b.Arguments;
  });
  return recordings;
}

// Children of this process that ended and were not reaped.
inline int ZombieChildren() {
  int zombies = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid == self && state == "Z") ++zombies;
  }
  return zombies;
}

}  // namespace tvtest
