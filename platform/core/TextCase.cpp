// Character-aware ASCII case folding for CP932 names.
#include "platform/core/TextCase.h"

#include "platform/core/CodePage.h"

namespace tv {
namespace {

unsigned char Fold(unsigned char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

int CompareTextNoCase(const AnsiString& a, const AnsiString& b) noexcept {
  std::size_t i = 0;
  bool trail = false;  // the byte at i is the second byte of a double-byte character (same in both: prefix equal)
  for (; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    const unsigned char fa = trail ? ca : Fold(ca), fb = trail ? cb : Fold(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    trail = !trail && IsSjisLeadByte(ca);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameTextNoCase(const AnsiString& a, const AnsiString& b) noexcept {
  return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

}  // namespace tv
