// A program for the tool tests: writes its working directory and arguments, each ended by a NUL, to the file
// named by TARVO_ARGS_OUT (written under a temporary name, then renamed, so a reader sees it whole).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("TARVO_ARGS_OUT");
  if (out == nullptr) return 2;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 3;
  std::string text = std::string(cwd) + '\0';
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + '\0';
  const std::string temp = std::string(out) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 4;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 5;
}
