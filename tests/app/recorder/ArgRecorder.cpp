// Test program for the external tools: writes its working directory and arguments, each ended by a NUL
// byte, to the file named by TARVO_ARGS_OUT plus "." and its process id; the file
// appears complete (renamed into place).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* out = std::getenv("TARVO_ARGS_OUT");
  if (out == nullptr) return 2;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 3;
  std::string text = std::string(cwd) + '\0';
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + '\0';
  const std::string target = std::string(out) + "." + std::to_string(getpid());
  const std::string temp = target + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 4;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : 5;
}
