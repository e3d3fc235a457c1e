// The interpreter's caches: texts tokenised once, and names found once per token while the tables stand.
#include <atomic>

#include "macro/MacroInterpreter.h"
#include "macro/MacroInterpreterPrivate.h"

namespace {

// Saves repeated tokenising and name lookup. Intern shares one tokenised text per string and drops
// the oldest when full; Resolve stores what a token's name means beside the token, valid while its
// stamp equals FStamp. TablesChanged must therefore follow a change to the name tables, and the
// counter is shared by all interpreters so that no two draws give the same stamp.
std::atomic<std::uint64_t> gStamps{0};

}  // namespace

void TMacroInterpreter::TablesChanged() noexcept { FStamp = ++gStamps; }

void TMacroInterpreter::SetCacheCapacity(std::size_t Texts) {
  FCacheCapacity = Texts;
  while (FTextOrder.size() > FCacheCapacity) {
    // The map entry goes first, because its key is read through the text the queue still holds.
    FTexts.erase(FTextOrder.front()->Text());
    FTextOrder.pop_front();
  }
}

TTextPtr TMacroInterpreter::Intern(std::string_view Text) {
  if (FCacheCapacity == 0) return std::make_shared<const TTokenText>(Text);
  if (const auto it = FTexts.find(Text); it != FTexts.end()) return it->second;
  auto entry = std::make_shared<const TTokenText>(Text);
  if (entry->Text().size() != Text.size()) return entry;  // cut at a zero byte: not the key's text
  while (FTextOrder.size() >= FCacheCapacity) {
    FTexts.erase(FTextOrder.front()->Text());
    FTextOrder.pop_front();
  }
  FTexts.emplace(entry->Text(), entry);
  FTextOrder.push_back(entry);
  return entry;
}

const TTokenText::TResolved& TMacroInterpreter::Resolve(const TMacroScanner& P) {
  const TTokenText& text = P.Text();
  if (text.Resolved.size() != text.Count()) text.Resolved.assign(text.Count(), {});
  TTokenText::TResolved& r = text.Resolved[P.Index()];
  if (r.Stamp == FStamp) return r;
  r = {};
  // Stamped before the lookups, so that a name found nowhere is remembered too.
  r.Stamp = FStamp;
  if (P.Kind() != tkIdentifier) return r;
  const std::string_view name = P.Token();
  if (const auto it = FSymbols.find(name); it != FSymbols.end()) {
    r.Symbol = it->second.get();
    r.SymbolName = &it->first;
  }
  if (const auto it = FFunctions.find(name); it != FFunctions.end()) r.Function = it->second.get();
  if (const auto it = FProcedures.find(name); it != FProcedures.end()) r.Procedure = it->second.get();
  return r;
}
