// Version texts from the build constant and uname().
#include "app/GetVerUnit.h"

#include <sys/utsname.h>

#include "app/ProgramVersion.h"

// Answers from a build constant for the program and from the uname() release for the system, whose
// text GetWindowsVersionString hands to KernelReleaseToVersionString to be reshaped.
AnsiString GetFileVersionString(const AnsiString& /*fileName*/) { return kProgramFileVersion; }

AnsiString KernelReleaseToVersionString(const AnsiString& release) {
  // Up to three dot-separated numbers; missing ones count as 0, as a version record would hold them.
  unsigned long parts[3] = {0, 0, 0};
  std::size_t i = 0;
  int got = 0;
  while (got < 3 && i < release.size() && release[i] >= '0' && release[i] <= '9') {
    unsigned long v = 0;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
      v = v * 10 + static_cast<unsigned long>(release[i] - '0');
      // Capping after each digit keeps a long digit run from wrapping where unsigned long has 64
      // bits.
      if (v > 0xFFFFFFFFul) v = 0xFFFFFFFFul;
      ++i;
    }
    parts[got++] = v;
    if (got < 3 && i + 1 < release.size() && release[i] == '.' && release[i + 1] >= '0' && release[i + 1] <= '9')
      ++i;
    else
      break;
  }
  if (got == 0) return {};
  AnsiString rest = release.substr(i);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '.' || rest.front() == '+' || rest.front() == ' '))
    rest.erase(0, 1);
  if (rest.size() > 128) rest.resize(128);
  // The blank stays even when nothing follows: "6.1" gives "6.1.0 ".
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + " " + rest;
}

AnsiString GetWindowsVersionString() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return KernelReleaseToVersionString(u.release);
}
