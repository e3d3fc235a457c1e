// Text on its way into the body with what its "?" stand for: characters CP932 lacks, which the body (CP932)
// shows as "?".
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

// Text on its way into the body: CP932 with CR LF line ends, and what each of its "?" stands for, in order
// (empty for a "?" that was in the text itself).
struct TBodyText {
  AnsiString Text;
  std::vector<WideString> Marks;
  [[nodiscard]] bool Lossy() const;
};
[[nodiscard]] TBodyText ToBodyText(std::u16string_view text);

// The lost characters of marks, each once, in order.
[[nodiscard]] WideString JoinLost(const std::vector<WideString>& marks);
