// Sorting rules of an account: the rule file furiwake.dat, the rule list the dialog edits, the matching of a
// mail against the rules and the sorting run over one folder.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/AppData.h"
#include "platform/core/Strings.h"

class TQelMime;

// One rule: a header field name as typed (with its colon), the text searched in its raw value, and the target
// folder as stored, relative to the data root ("A\受信フォルダ\sub").
struct TFuriwakeRule {
  AnsiString Field;
  AnsiString Search;
  AnsiString Target;
  bool operator==(const TFuriwakeRule&) const = default;
};

// The rule file of an account: root/account/furiwake.dat.
[[nodiscard]] AnsiString FuriwakeFileName(const AnsiString& root, const AnsiString& account);
// One rule per line, split at the first two TABs; a line without TAB is all target. Empty lines carry nothing.
[[nodiscard]] std::vector<TFuriwakeRule> ParseFuriwakeText(const AnsiString& text);
// Field TAB search TAB target, CR LF after every line.
[[nodiscard]] AnsiString FormatFuriwakeText(const std::vector<TFuriwakeRule>& rules);
// nullopt when the account has no rule file (or it cannot be read).
[[nodiscard]] std::optional<std::vector<TFuriwakeRule>> ReadFuriwakeFile(const AnsiString& root,
                                                                          const AnsiString& account);
// Replaces the file whole (atomically); false when it could not be written.
[[nodiscard]] bool WriteFuriwakeFile(const AnsiString& root, const AnsiString& account,
                                     const std::vector<TFuriwakeRule>& rules);

// A folder or an account renamed from oldPath to newPath (stored form, from the account down): every rule of
// every account whose target is that folder or lies below it is rewritten to name the new place, so that no rule
// is left pointing at nothing. Returns the rule files that could not be read or rewritten.
[[nodiscard]] std::vector<AnsiString> RetargetFuriwakeRules(const AnsiString& root, const AnsiString& oldPath,
                                                           const AnsiString& newPath);

// The rules, of every account, that send mail to the folder of path (stored form) or below it, in file order.
[[nodiscard]] std::vector<TFuriwakeRule> FuriwakeRulesInto(const AnsiString& root, const AnsiString& path);
// Takes those rules out of their files. Returns the rule files that could not be read or rewritten.
[[nodiscard]] std::vector<AnsiString> RemoveFuriwakeRulesInto(const AnsiString& root, const AnsiString& path);

// [Furiwake] ReadedOnly of the program settings: sorting leaves unread mails alone.
[[nodiscard]] bool ReadFuriwakeReadedOnly(const TAppData& app);
void WriteFuriwakeReadedOnly(const TAppData& app, bool value);

// ---- the rule list of the dialog ----

// Which input of a rule is missing, in the order the dialog checks them.
enum class TRuleInputError { None, Field, Search, Target };
[[nodiscard]] TRuleInputError ValidateRuleInput(const TFuriwakeRule& rule);
// The message of an input error (CP932; empty for None).
[[nodiscard]] AnsiString RuleInputMessage(TRuleInputError error);

// The rules in priority order; a new rule goes on top, so it wins over the older ones.
class TFuriwakeRuleList {
public:
  std::vector<TFuriwakeRule> Rules;

  void Add(const TFuriwakeRule& rule) { Rules.insert(Rules.begin(), rule); }
  // False (nothing changed) for an index outside the list.
  bool Replace(int index, const TFuriwakeRule& rule);
  bool Delete(int index);
  [[nodiscard]] std::optional<TFuriwakeRule> At(int index) const;
};

// ---- matching and sorting ----

// The rule that decides for a mail whose header is loaded in mime, or nullptr when none matches: the first
// whose field is present and whose raw value (the field line without the rule's name and one more character)
// contains the search text, case-sensitively. A rule with an empty field name never matches.
[[nodiscard]] const TFuriwakeRule* FindMatchingRule(const TQelMime& mime, const std::vector<TFuriwakeRule>& rules);

// Where the deciding rule sends a mail: its target resolved under an account of the root, when that directory
// exists and is not the folder being sorted; nullopt means the mail stays.
[[nodiscard]] std::optional<AnsiString> RuleTargetDir(const AnsiString& root, const TFuriwakeRule& rule,
                                                      const AnsiString& folderDir);

struct TSortResult {
  bool NoRuleFile = false;
  int Handled = 0;     // mail files looked at
  int Moved = 0;
  int Unreadable = 0;  // files whose header could not be read: left where they were
  int MoveFailed = 0;  // a matching mail whose move failed: left where it was
  std::vector<AnsiString> Targets;  // the folders that gained mail, each once
};

// Sorts every "*.txt" of folderDir (in name order) by the account's rules. Each mail is read only up to the end
// of its header. A moved unread mail raises the target's unread count. progress gets the number of files
// handled so far after each one. A folderDir that is no mail folder is left alone.
TSortResult SortFolderByRules(const TAppData& app, const AnsiString& account, const AnsiString& folderDir,
                              bool readedOnly, const std::function<void(int handled)>& progress = {});
