// The mail store: accounts and folders, the path resolver, mail files, index.dat and folder opening.
#include "app/MailStore.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

const char kPropertyFile[] = "SetProperty.dat";

AnsiString Join(const AnsiString& dir, const AnsiString& name) { return dir + "/" + name; }

// The first separator (or NUL) inside a name, walking CP932 characters: the trail byte of "ソ" is 0x5C and must
// not count. Nothing when there is none.
std::optional<char> FindSeparator(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (tv::IsSjisLeadByte(c)) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\' || c == '\0') return static_cast<char>(c);
  }
  return std::nullopt;
}

}  // namespace

// ---- fixed folders and the tree ----

const std::array<TFixedFolder, 6>& FixedFolders() {
  static const std::array<TFixedFolder, 6> folders{
      TFixedFolder{tv::Sjis(u8"受信フォルダ"), TFolderKind::fkInbox, 2, 3},
      TFixedFolder{tv::Sjis(u8"送信済フォルダ"), TFolderKind::fkSent, 4, 5},
      TFixedFolder{tv::Sjis(u8"送信フォルダ"), TFolderKind::fkOutbox, 6, 7},
      TFixedFolder{tv::Sjis(u8"草稿フォルダ"), TFolderKind::fkDraft, 8, 9},
      TFixedFolder{tv::Sjis(u8"検索フォルダ"), TFolderKind::fkSearch, 10, 11},
      TFixedFolder{tv::Sjis(u8"ごみ箱"), TFolderKind::fkTrash, 12, 13},
  };
  return folders;
}

const AnsiString& FixedFolderName(TFolderKind kind) {
  static const AnsiString empty;
  for (const auto& f : FixedFolders())
    if (f.Kind == kind) return f.Name;
  return empty;
}

TFolderNode* TFolderNode::AddChild(const AnsiString& text, int imageIndex, int selectedIndex) {
  auto node = std::make_unique<TFolderNode>(text, this);
  node->ImageIndex = imageIndex;
  node->SelectedIndex = selectedIndex;
  Children.push_back(std::move(node));
  return Children.back().get();
}

TFolderNode* TFolderNode::FindChild(const AnsiString& text) const {
  for (const auto& c : Children)
    if (c->Text == text) return c.get();
  return nullptr;
}

TFolderNode* TFolderTree::AddAccount(const AnsiString& text) {
  Accounts.push_back(std::make_unique<TFolderNode>(text));
  return Accounts.back().get();
}

TFolderNode* TFolderTree::FindAccount(const AnsiString& text) const {
  for (const auto& a : Accounts)
    if (a->Text == text) return a.get();
  return nullptr;
}

namespace {
bool IsAccountDir(const AnsiString& root, const AnsiString& name) {
  const AnsiString dir = Join(root, name);
  const auto ini = tv::FindNameNoCase(dir, name + ".ini");
  return ini && tv::FileExists(Join(dir, *ini));
}
}  // namespace

std::vector<AnsiString> FindAccounts(const AnsiString& root) {
  std::vector<AnsiString> accounts;
  for (const AnsiString& d : tv::ListDirectory(root, tv::ListKind::Directories))
    if (IsAccountDir(root, d)) accounts.push_back(d);
  return accounts;
}

TFolderNode* AddUserFolders(TFolderTree& tree, const AnsiString& root, const AnsiString& account) {
  TFolderNode* node = tree.AddAccount(account);
  // A folder whose name is still in CP932 may be the missing fixed folder: making an empty one beside it
  // would hide the user's mail.
  const bool unreadableNames = tv::HasNonUtf8Directory(Join(root, account));
  for (const auto& f : FixedFolders()) {
    const AnsiString dir = Join(Join(root, account), f.Name);
    if (!unreadableNames && !tv::DirectoryExists(dir)) (void)tv::ForceDirectories(dir);  // failures show as an empty folder
    TFolderNode* child = node->AddChild(f.Name, f.ImageIndex, f.SelectedIndex);
    AddSubFolders(dir, child, 0);
  }
  return node;
}

void AddSubFolders(const AnsiString& dir, TFolderNode* node, int depth) {
  for (const AnsiString& name : tv::ListDirectory(dir, tv::ListKind::Directories)) {
    TFolderNode* child = node->AddChild(name, kUserFolderImage, kUserFolderSelectedImage);
    AddSubFolders(Join(dir, name), child, depth + 1);
  }
}

AnsiString CreateNewUser(TFolderTree& tree, const AnsiString& root) {
  AnsiString name;
  for (int n = 0; n < 100000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%.2d", n);
    name = AnsiString("NewUser") + suffix;
    if (!tv::PathExists(Join(root, name))) break;
  }
  const AnsiString dir = Join(root, name);
  if (!tv::ForceDirectories(dir)) return {};
  for (TFolderKind k : {TFolderKind::fkInbox, TFolderKind::fkOutbox, TFolderKind::fkSent, TFolderKind::fkDraft,
                        TFolderKind::fkTrash})
    (void)tv::ForceDirectories(Join(dir, FixedFolderName(k)));
  {
    tv::IniFile ini;
    ini.WriteString("Mail", "POP3", "");
    // The account file will hold the password: the owner's only from the start.
    if (!tv::ReplaceFileAtomic(Join(dir, name + ".ini"), ini.Text(), true, 0600)) return {};
  }
  AddUserFolders(tree, root, name);
  return name;
}

void LoadAccounts(TFolderTree& tree, const AnsiString& root) {
  for (const AnsiString& a : FindAccounts(root)) AddUserFolders(tree, root, a);
}

// ---- node paths and the resolver ----

namespace {
std::vector<const TFolderNode*> NodeChain(const TFolderNode* node) {
  std::vector<const TFolderNode*> chain;
  for (const TFolderNode* n = node; n != nullptr; n = n->Parent) chain.insert(chain.begin(), n);
  return chain;
}

AnsiString JoinTexts(const TFolderNode* node, const char* separator) {
  AnsiString s;
  bool first = true;
  for (const TFolderNode* n : NodeChain(node)) {
    if (!first) s += separator;
    s += n->Text;
    first = false;
  }
  return s;
}
}  // namespace

AnsiString GetSelectedFolderPath(const TFolderNode* node) { return node ? JoinTexts(node, "\\") : AnsiString(); }

AnsiString NodeFolderCaption(const TFolderNode* node) { return node ? JoinTexts(node, " - ") : AnsiString(); }

AnsiString NodeFolderDir(const AnsiString& root, const TFolderNode* node) {
  AnsiString dir = root;
  for (const TFolderNode* n : NodeChain(node)) dir = Join(dir, n->Text);
  return dir;
}

TFolderKind FolderKindOfDir(const AnsiString& root, const AnsiString& account, const AnsiString& dir) {
  if (account.empty()) return TFolderKind::fkNone;
  const AnsiString accountDir = Join(root, account);
  if (dir == accountDir) return TFolderKind::fkAccount;
  for (const auto& f : FixedFolders())
    if (dir == Join(accountDir, f.Name)) return f.Kind;
  if (dir.size() > accountDir.size() + 1 && dir.compare(0, accountDir.size() + 1, accountDir + "/") == 0)
    return TFolderKind::fkUser;
  return TFolderKind::fkNone;
}

bool IsMailFolderDir(const AnsiString& root, const AnsiString& dir) {
  if (dir.size() <= root.size() + 1 || dir.compare(0, root.size() + 1, root + "/") != 0) return false;
  const auto names = SplitLogicalFolderPath(dir.substr(root.size() + 1));
  if (!names || names->size() < 2 || !ResolveFolderPath(root, *names)) return false;
  const auto& fixed = FixedFolders();
  return std::any_of(fixed.begin(), fixed.end(), [&](const TFixedFolder& f) { return f.Name == (*names)[1]; });
}

AnsiString FolderNameRefusal(std::string_view name) {
  if (name.empty()) return tv::Sjis(u8"名前がありません");
  if (name == "." || name == "..") return tv::Sjis(u8"「.」と「..」は名前に使えません");
  if (!tv::IsWholeSjis(name)) return tv::Sjis(u8"名前の最後の文字が欠けています");
  if (const auto c = FindSeparator(name)) {
    if (*c == '\0') return tv::Sjis(u8"名前に制御文字 (NUL) は使えません");
    return tv::Sjis(u8"名前に「") + *c + tv::Sjis(u8"」は使えません");
  }
  return {};
}

bool IsValidFolderName(std::string_view name) { return FolderNameRefusal(name).empty(); }

bool IsPlainFileName(std::string_view name) { return IsValidFolderName(name); }

std::optional<std::vector<AnsiString>> SplitLogicalFolderPath(const AnsiString& logicalPath) {
  std::vector<AnsiString> names;
  AnsiString cur;
  for (std::size_t i = 0; i < logicalPath.size(); ++i) {
    const auto c = static_cast<unsigned char>(logicalPath[i]);
    if (tv::IsSjisLeadByte(c) && i + 1 < logicalPath.size()) {
      cur += logicalPath[i];
      cur += logicalPath[++i];
      continue;
    }
    if (c == '/' || c == '\\') {
      names.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += logicalPath[i];
  }
  names.push_back(std::move(cur));
  for (const auto& n : names)
    if (!IsValidFolderName(n)) return std::nullopt;
  return names;
}

std::optional<AnsiString> ResolveFolderPath(const AnsiString& root, const std::vector<AnsiString>& names) {
  if (names.size() < 2) return std::nullopt;
  for (const auto& n : names)
    if (!IsValidFolderName(n)) return std::nullopt;
  if (!IsAccountDir(root, names.front())) return std::nullopt;
  AnsiString dir = root;
  for (const auto& n : names) dir = Join(dir, n);
  return dir;
}

std::optional<AnsiString> ResolveFolderPath(const AnsiString& root, const AnsiString& logicalPath) {
  const auto names = SplitLogicalFolderPath(logicalPath);
  if (!names) return std::nullopt;
  return ResolveFolderPath(root, *names);
}

// ---- folder files ----

int ReadFolderUnread(const AnsiString& folderDir) {
  const AnsiString path = Join(folderDir, kPropertyFile);
  if (!tv::FileExists(path)) return 0;
  return tv::IniFile(path).ReadInteger("Mail", "Midiku", 0);
}

bool WriteFolderUnread(const AnsiString& folderDir, int count) {
  try {
    tv::IniFile ini(Join(folderDir, kPropertyFile));
    ini.WriteInteger("Mail", "Midiku", count);
    ini.Save();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool AddFolderUnread(const AnsiString& folderDir, int delta) {
  if (delta == 0) return true;
  return WriteFolderUnread(folderDir, std::max(0, ReadFolderUnread(folderDir) + delta));
}

bool WriteMailFile(const AnsiString& path, const AnsiString& source) {
  return tv::ReplaceFileAtomic(path, source, /*sync=*/true);
}

