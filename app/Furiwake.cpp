// Sorting rules: the rule file, the dialog's rule list, matching and the sorting run.
#include "app/Furiwake.h"

#include <algorithm>

#include "app/MailStore.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

bool IsUnreadMail(const TQelMime& mime) { return mime.GetHeaderFieldRaw("X-TV-Stat:").empty(); }

}  // namespace

// ---- the rule file ----

AnsiString FuriwakeFileName(const AnsiString& root, const AnsiString& account) {
  return root + "/" + account + "/furiwake.dat";
}

std::vector<TFuriwakeRule> ParseFuriwakeText(const AnsiString& text) {
  std::vector<TFuriwakeRule> rules;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == AnsiString::npos) end = text.size();
    std::size_t lineEnd = end;
    if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    const AnsiString line = text.substr(pos, lineEnd - pos);
    pos = end + 1;
    if (line.empty()) continue;
    // TAB is never a CP932 trail byte, so a byte search is safe here.
    TFuriwakeRule rule;
    const std::size_t t1 = line.find('\t');
    if (t1 == AnsiString::npos) {
      rule.Target = line;
    } else {
      rule.Field = line.substr(0, t1);
      const std::size_t t2 = line.find('\t', t1 + 1);
      if (t2 == AnsiString::npos) {
        rule.Search = line.substr(t1 + 1);
      } else {
        rule.Search = line.substr(t1 + 1, t2 - t1 - 1);
        rule.Target = line.substr(t2 + 1);
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

AnsiString FormatFuriwakeText(const std::vector<TFuriwakeRule>& rules) {
  AnsiString text;
  for (const auto& r : rules) text += r.Field + "\t" + r.Search + "\t" + r.Target + "\r\n";
  return text;
}

std::optional<std::vector<TFuriwakeRule>> ReadFuriwakeFile(const AnsiString& root, const AnsiString& account) {
  const AnsiString path = FuriwakeFileName(root, account);
  if (!tv::FileExists(path)) return std::nullopt;
  const auto bytes = tv::ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return ParseFuriwakeText(*bytes);
}

bool WriteFuriwakeFile(const AnsiString& root, const AnsiString& account, const std::vector<TFuriwakeRule>& rules) {
  return tv::ReplaceFileAtomic(FuriwakeFileName(root, account), FormatFuriwakeText(rules), /*sync=*/true);
}

namespace {

// The names of a rule's target when it is the folder of names `folder` or lies below it. Compared name by name:
// a CP932 trail byte may be "\", and "A\x" must not catch "A\xy".
std::optional<std::vector<AnsiString>> TargetInto(const TFuriwakeRule& rule, const std::vector<AnsiString>& folder) {
  auto names = SplitLogicalFolderPath(rule.Target);
  if (!names || names->size() < folder.size() || !std::equal(folder.begin(), folder.end(), names->begin()))
    return std::nullopt;
  return names;
}

// Hands the rules of every account that has a rule file to edit, which says whether it changed them; changed
// files are rewritten. Returns the rule files that could not be read or rewritten.
std::vector<AnsiString> EditEveryRuleFile(const AnsiString& root,
                                          const std::function<bool(std::vector<TFuriwakeRule>&)>& edit) {
  std::vector<AnsiString> failed;
  for (const AnsiString& account : FindAccounts(root)) {
    const AnsiString file = FuriwakeFileName(root, account);
    if (!tv::FileExists(file)) continue;
    auto rules = ReadFuriwakeFile(root, account);
    if (!rules) {
      failed.push_back(file);
      continue;
    }
    if (edit(*rules) && !WriteFuriwakeFile(root, account, *rules)) failed.push_back(file);
  }
  return failed;
}

}  // namespace

std::vector<AnsiString> RetargetFuriwakeRules(const AnsiString& root, const AnsiString& oldPath,
                                              const AnsiString& newPath) {
  const auto from = SplitLogicalFolderPath(oldPath);
  const auto to = SplitLogicalFolderPath(newPath);
  if (!from || !to) return {};
  return EditEveryRuleFile(root, [&](std::vector<TFuriwakeRule>& rules) {
    bool changed = false;
    for (TFuriwakeRule& rule : rules) {
      const auto names = TargetInto(rule, *from);
      if (!names) continue;
      AnsiString target;
      for (const AnsiString& n : *to) target += (target.empty() ? "" : "\\") + n;
      for (std::size_t i = from->size(); i < names->size(); ++i) target += "\\" + (*names)[i];
      rule.Target = target;
      changed = true;
    }
    return changed;
  });
}

std::vector<TFuriwakeRule> FuriwakeRulesInto(const AnsiString& root, const AnsiString& path) {
  std::vector<TFuriwakeRule> found;
  const auto folder = SplitLogicalFolderPath(path);
  if (!folder) return found;
  for (const AnsiString& account : FindAccounts(root))
    if (const auto rules = ReadFuriwakeFile(root, account))
      for (const TFuriwakeRule& rule : *rules)
        if (TargetInto(rule, *folder)) found.push_back(rule);
  return found;
}

std::vector<AnsiString> RemoveFuriwakeRulesInto(const AnsiString& root, const AnsiString& path) {
  const auto folder = SplitLogicalFolderPath(path);
  if (!folder) return {};
  return EditEveryRuleFile(root, [&](std::vector<TFuriwakeRule>& rules) {
    const std::size_t before = rules.size();
    std::erase_if(rules, [&](const TFuriwakeRule& rule) { return TargetInto(rule, *folder).has_value(); });
    return rules.size() != before;
  });
}

bool ReadFuriwakeReadedOnly(const TAppData& app) { return app.ReadIniBool("Furiwake", "ReadedOnly", false); }

void WriteFuriwakeReadedOnly(const TAppData& app, bool value) { app.WriteIniBool("Furiwake", "ReadedOnly", value); }

// ---- the rule list ----

TRuleInputError ValidateRuleInput(const TFuriwakeRule& rule) {
  if (rule.Field.empty()) return TRuleInputError::Field;
  if (rule.Search.empty()) return TRuleInputError::Search;
  if (rule.Target.empty()) return TRuleInputError::Target;
  return TRuleInputError::None;
}

AnsiString RuleInputMessage(TRuleInputError error) {
  switch (error) {
    case TRuleInputError::Field: return tv::Sjis(u8"検索フィールド名が不正です");
    case TRuleInputError::Search: return tv::Sjis(u8"検索文字列が不正です");
    case TRuleInputError::Target: return tv::Sjis(u8"移動先フォルダが不正です");
    case TRuleInputError::None: break;
  }
  return AnsiString();
}

bool TFuriwakeRuleList::Replace(int index, const TFuriwakeRule& rule) {
  if (index < 0 || static_cast<std::size_t>(index) >= Rules.size()) return false;
  Rules[static_cast<std::size_t>(index)] = rule;
  return true;
}

bool TFuriwakeRuleList::Delete(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Rules.size()) return false;
  Rules.erase(Rules.begin() + index);
  return true;
}

std::optional<TFuriwakeRule> TFuriwakeRuleList::At(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Rules.size()) return std::nullopt;
  return Rules[static_cast<std::size_t>(index)];
}

// ---- matching and sorting ----

const TFuriwakeRule* FindMatchingRule(const TQelMime& mime, const std::vector<TFuriwakeRule>& rules) {
  for (const auto& rule : rules) {
    // An empty name would find whatever field comes first.
    if (rule.Field.empty()) continue;
    const AnsiString raw = mime.GetHeaderFieldRaw(rule.Field);
    if (raw.empty()) continue;
    // The raw, undecoded text after the name, its colon and one blank: stored rules are written against it.
    const std::size_t cut = rule.Field.size() + 1;
    const std::string_view value = cut < raw.size() ? std::string_view(raw).substr(cut) : std::string_view();
    if (value.find(rule.Search) != std::string_view::npos) return &rule;
  }
  return nullptr;
}

std::optional<AnsiString> RuleTargetDir(const AnsiString& root, const TFuriwakeRule& rule, const AnsiString& folderDir) {
  // Free text joined to the root could leave the store ("..\..\x"): only a folder of an account counts.
  const auto dir = ResolveFolderPath(root, rule.Target);
  // The folder being sorted, however its rule spells it, keeps the mail: a move onto it would only count one.
  if (!dir || !tv::DirectoryExists(*dir) || tv::SamePath(*dir, folderDir)) return std::nullopt;
  return dir;
}

TSortResult SortFolderByRules(const TAppData& app, const AnsiString& account, const AnsiString& folderDir,
                              bool readedOnly, const std::function<void(int handled)>& progress) {
  TSortResult result;
  const auto rules = ReadFuriwakeFile(app.RootDir(), account);
  if (!rules) {
    result.NoRuleFile = true;
    return result;
  }
  // The files of an account's own directory are no mails.
  if (!IsMailFolderDir(app.RootDir(), folderDir)) return result;
  TQelMime mime;
  // Unread mails moved into each target, added to its stored count at the end (one write per target).
  std::vector<int> movedUnread;
  for (const AnsiString& name : tv::ListFilesWithExtension(folderDir, ".txt")) {
    ++result.Handled;
    const AnsiString path = folderDir + "/" + name;
    if (auto header = ReadMailHeaderBlock(path)) {
      mime.SetSource(std::move(*header));
      const bool unread = IsUnreadMail(mime);
      if (!rules->empty() && !(readedOnly && unread)) {
        if (const TFuriwakeRule* rule = FindMatchingRule(mime, *rules)) {
          if (const auto target = RuleTargetDir(app.RootDir(), *rule, folderDir)) {
            if (app.MoveFileToFolder(path, *target)) {
              ++result.Moved;
              auto at = std::find(result.Targets.begin(), result.Targets.end(), *target);
              if (at == result.Targets.end()) {
                result.Targets.push_back(*target);
                movedUnread.push_back(0);
                at = result.Targets.end() - 1;
              }
              if (unread) ++movedUnread[static_cast<std::size_t>(at - result.Targets.begin())];
            } else {
              ++result.MoveFailed;
            }
          }
        }
      }
      mime.Clear();
    } else {
      ++result.Unreadable;
    }
    if (progress) progress(result.Handled);
  }
  for (std::size_t i = 0; i < result.Targets.size(); ++i) (void)AddFolderUnread(result.Targets[i], movedUnread[i]);
  return result;
}
