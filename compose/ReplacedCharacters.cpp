// Text on its way into the body with what its "?" stand for.
#include "compose/ReplacedCharacters.h"

#include <algorithm>

#include "editor/TextEditorEdit.h"
#include "platform/core/CodePage.h"

bool TBodyText::Lossy() const {
  return std::any_of(Marks.begin(), Marks.end(), [](const WideString& m) { return !m.empty(); });
}

TBodyText ToBodyText(std::u16string_view text) {
  TStandInList standIns;
  const AnsiString ansi = StandInText(text, standIns);
  // As the editor takes text: CR LF line ends, nothing after a NUL. Neither adds nor moves a "?".
  TBodyText out{NormalizeLineEnds(ansi), LostByOrder(ansi, standIns)};
  out.Marks.resize(static_cast<std::size_t>(std::count(out.Text.begin(), out.Text.end(), '?')));
  return out;
}

WideString JoinLost(const std::vector<WideString>& marks) {
  WideString all;
  for (const WideString& m : marks) all += m;
  return tv::LostCharacters(tv::kSystemCodePage, all);
}

TStandInList ReloadedStandIns(std::string_view Written, const TStandInList& WrittenStandIns, std::string_view Reloaded,
                              const TStandInList& Own) {
  return UniteStandIns(FollowEdit(Written, WrittenStandIns, Reloaded, nullptr), Own);
}
