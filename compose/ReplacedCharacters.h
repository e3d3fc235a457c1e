// Text on its way into the body with what its "?" stand for: characters CP932 lacks, which the body (CP932)
// shows as "?".
#pragma once

#include <string_view>
#include <vector>

#include "editor/StandIns.h"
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

// What the "?" of a work file stand for when the external editor gives it back: Written (holding WrittenStandIns)
// is the body's text as it went into the file, CP932 and so with a bare "?" for each character it lacks;
// Reloaded is the file's text as the body takes it, where Own are the characters CP932 lacks that the file
// itself held. The "?" the file kept take over what they stood for wherever the editor moved them; where it is
// not told which is which, each may be any of them, so that no store goes without the question.
[[nodiscard]] TStandInList ReloadedStandIns(std::string_view Written, const TStandInList& WrittenStandIns,
                                            std::string_view Reloaded, const TStandInList& Own);
