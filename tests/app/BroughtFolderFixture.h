// A data folder as the original platform left it, written at test time by tests/fixtures/app/make_brought_folder.py
// (Debian's Python), with what each of its folders must show once opened.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace brought {

struct TFolder {
  int Number;
  std::string Path;  // UTF-8, relative to the data root, "/" between names
  int Unread;
};

// Writes the folder into dir/root (names on disk in CP932 bytes when raw) and the expectations into dir/expect.
inline bool Make(const tvtest::TempDir& dir, bool raw) {
  const std::string cmd = std::string(TARVO_PYTHON) + " " + TARVO_SOURCE_DIR +
                          "/tests/fixtures/app/make_brought_folder.py " + (dir / "root") + " " + (dir / "expect") +
                          (raw ? " raw" : "");
  return std::system(cmd.c_str()) == 0;
}

inline std::vector<TFolder> Folders(const tvtest::TempDir& dir) {
  std::vector<TFolder> folders;
  std::ifstream in(dir / "expect/folders.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    TFolder f;
    std::string number, unread;
    std::getline(fields, number, '\t');
    std::getline(fields, f.Path, '\t');
    std::getline(fields, unread, '\t');
    f.Number = std::stoi(number);
    f.Unread = std::stoi(unread);
    folders.push_back(f);
  }
  return folders;
}

inline std::string ReadAll(const std::string& path) {
  std::ostringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// Every entry below root by its path as on disk: the bytes of files, "<dir>" for directories.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    files[e.path().string()] = e.is_directory() ? "<dir>" : ReadAll(e.path().string());
  return files;
}

}  // namespace brought
