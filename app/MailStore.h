// The mail store on disk: accounts and their folders as a plain tree, the path resolver, mail files, the
// folder index and the opening of a folder into the mail list.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/AppData.h"
#include "app/MailList.h"
#include "platform/core/Strings.h"

class TQelMime;

enum class TFolderKind { fkNone, fkAccount, fkInbox, fkSent, fkOutbox, fkDraft, fkSearch, fkTrash, fkUser };

struct TFixedFolder {
  AnsiString Name;  // CP932
  TFolderKind Kind;
  int ImageIndex;
  int SelectedIndex;
};
// The six fixed folders of an account in tree order.
[[nodiscard]] const std::array<TFixedFolder, 6>& FixedFolders();
[[nodiscard]] const AnsiString& FixedFolderName(TFolderKind kind);

inline constexpr int kUserFolderImage = 14;
inline constexpr int kUserFolderSelectedImage = 15;

// One node of the folder tree: an account (top level) or a folder.
class TFolderNode {
public:
  explicit TFolderNode(AnsiString text, TFolderNode* parent = nullptr) : Text(std::move(text)), Parent(parent) {}
  TFolderNode(const TFolderNode&) = delete;
  TFolderNode& operator=(const TFolderNode&) = delete;

  TFolderNode* AddChild(const AnsiString& text, int imageIndex = -1, int selectedIndex = -1);
  [[nodiscard]] TFolderNode* FindChild(const AnsiString& text) const;

  AnsiString Text;
  int ImageIndex = -1;
  int SelectedIndex = -1;
  TFolderNode* Parent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> Children;
};

// The tree: one top-level node per account.
class TFolderTree {
public:
  TFolderNode* AddAccount(const AnsiString& text);
  [[nodiscard]] TFolderNode* FindAccount(const AnsiString& text) const;
  void Clear() { Accounts.clear(); }

  std::vector<std::unique_ptr<TFolderNode>> Accounts;
};

// Account names under the root: each subdirectory D holding "D.ini" (case ignored), in name order.
[[nodiscard]] std::vector<AnsiString> FindAccounts(const AnsiString& root);
// Adds an account with its six fixed folders (creating missing ones) and their user folders.
TFolderNode* AddUserFolders(TFolderTree& tree, const AnsiString& root, const AnsiString& account);
// Adds the subdirectories of dir below node, recursively, in name order.
void AddSubFolders(const AnsiString& dir, TFolderNode* node, int depth);
// Creates "NewUserNN" (first free NN from 00) with its folders and an account file holding only [Mail] POP3=,
// adds it to the tree and returns its name; empty when the directory could not be made.
AnsiString CreateNewUser(TFolderTree& tree, const AnsiString& root);
// Every account under the root added to the tree in name order.
void LoadAccounts(TFolderTree& tree, const AnsiString& root);

// Node texts from the account down, joined with "\" (the stored form of a folder path).
[[nodiscard]] AnsiString GetSelectedFolderPath(const TFolderNode* node);
// Node texts from the account down, joined with " - ".
[[nodiscard]] AnsiString NodeFolderCaption(const TFolderNode* node);
// Folder directory of a node: the root joined with the node texts.
[[nodiscard]] AnsiString NodeFolderDir(const AnsiString& root, const TFolderNode* node);
// Kind of a folder directory: exact comparison with the account's fixed folders (a user folder below
// the outbox is fkUser); fkAccount for the account directory itself, fkNone outside the account.
[[nodiscard]] TFolderKind FolderKindOfDir(const AnsiString& root, const AnsiString& account, const AnsiString& dir);

// Whether dir is a mail folder: a fixed folder of an account of the root, or a folder below one. Only there is a
// "*.txt" a mail: the root and an account's own directory hold the receive record and other files of that form.
[[nodiscard]] bool IsMailFolderDir(const AnsiString& root, const AnsiString& dir);

// A folder name: not empty, not "." or "..", whole CP932 characters (no lead byte before a "/" or at the end),
// no "/" or "\" character (walking CP932 characters), no NUL.
[[nodiscard]] bool IsValidFolderName(std::string_view name);
// Why a name is not a valid folder name, naming the character that cannot be used (CP932); empty when it is.
[[nodiscard]] AnsiString FolderNameRefusal(std::string_view name);
// A plain file name inside one folder: the same rule.
[[nodiscard]] bool IsPlainFileName(std::string_view name);
// Splits a stored logical path ("A\受信フォルダ\sub", "\" or "/" between names) into names; nullopt when a
// name is not valid.
[[nodiscard]] std::optional<std::vector<AnsiString>> SplitLogicalFolderPath(const AnsiString& logicalPath);
// Directory of a folder given as names from the account down; nullopt unless every name is valid, the first
// names an account of the root (with its account file) and at least one folder name follows.
[[nodiscard]] std::optional<AnsiString> ResolveFolderPath(const AnsiString& root, const std::vector<AnsiString>& names);
[[nodiscard]] std::optional<AnsiString> ResolveFolderPath(const AnsiString& root, const AnsiString& logicalPath);

// Bytes of a mail file up to and including the blank line that ends its header (the whole file when there is
// none): list rows are all header fields, so the body need not be read. Nothing when the file cannot be read.
[[nodiscard]] std::optional<AnsiString> ReadMailHeaderBlock(const AnsiString& path);
// Whether a mail file's header (read up to its end) marks it unread; false when the file cannot be read.
[[nodiscard]] bool IsUnreadMailFile(const AnsiString& path);

// The header blocks (as ReadMailHeaderBlock) of many files of one folder, taken in order. Readers on threads of
// their own read them ahead of the one taken (at most kWindow ahead). The number at work follows what each file
// costs: a few read from the cache, in batches; a reader that finds its file must come from the disk hands back
// the rest of its batch and waits on the disk alone while another takes its place (a disk serves many requests
// together about as fast as one), and once its files come from the cache again it waits for a place among the
// few. So a folder all cached but a few files keeps its few readers, and a cold one gets many.
class TMailHeaderReader {
public:
  TMailHeaderReader(const AnsiString& folderDir, std::vector<const AnsiString*> names);
  ~TMailHeaderReader();
  TMailHeaderReader(const TMailHeaderReader&) = delete;
  TMailHeaderReader& operator=(const TMailHeaderReader&) = delete;

  // The header block of file i (i = 0, 1, ... in turn); nothing when it cannot be read.
  [[nodiscard]] std::optional<AnsiString> Take(std::size_t i);
  // The most reader threads that ran at once so far.
  [[nodiscard]] std::size_t MostThreads() const;

private:
  static constexpr std::size_t kWindow = 1024;      // headers read ahead of the one taken, at most
  static constexpr std::size_t kBatch = 16;         // files a reader takes up at a time from the cache
  static constexpr std::size_t kCacheReaders = 2;   // readers at once that read from the cache
  static constexpr std::size_t kMaxThreads = 32;    // readers at most, those waiting on the disk included
  static constexpr std::size_t kMinFiles = 64;      // fewer are read by the caller
  struct Shared;
  void Spawn();
  void FillPlaces();
  void Kick();
  void Run();

  std::unique_ptr<Shared> F;
};

// Which of a folder's mail files (names) may name one of the attachment directories under root/work/Attach, and
// so must be read to tell: all but those the folder's index.dat lists with a Message-ID that names none of them
// (the name does not need the rest of the header), unchanged since the index was written. None with no such
// directory.
[[nodiscard]] std::vector<bool> MailsThatMayNameAttachDir(const AnsiString& root, const AnsiString& folderDir,
                                                          const std::vector<AnsiString>& names);

// Unread count kept in the folder's SetProperty.dat, [Mail] Midiku; a missing file or key reads as 0.
[[nodiscard]] int ReadFolderUnread(const AnsiString& folderDir);
[[nodiscard]] bool WriteFolderUnread(const AnsiString& folderDir, int count);
// The stored unread count of a folder that a command moved unread mails into (delta > 0) or out of, changed by
// what moved (never below 0): the folder itself is not read. Nothing is written for 0.
bool AddFolderUnread(const AnsiString& folderDir, int delta);

// The steps of a long run: done of total items handled so far.
using TProgress = std::function<void(int done, int total)>;

// Brings the stored unread count of a folder that is not on show to its mails (those index.dat lists, read from
// it, and those it lacks, read from their headers, as an opening reads them); the index takes in the mails it
// lacked and drops the gone ones. Returns the count.
int RefreshFolderUnread(const AnsiString& root, const AnsiString& folderDir);

// Replaces a mail file's bytes: temporary file in the same folder (never "*.txt"), fsync, rename. On failure
// the old bytes stay and false is returned.
[[nodiscard]] bool WriteMailFile(const AnsiString& path, const AnsiString& source);

// Attachment directory of a message under root/work/Attach, found as the decoder finds it (FindAttachSubDir:
// under any name a version gave it, else where a decode writes it); empty when the name is unusable ("", ".",
// ".."). `listed`: the entries of work/Attach when they were listed once for many mails.
[[nodiscard]] AnsiString MessageAttachDir(const AnsiString& root, TQelMime& mime,
                                          const std::unordered_set<AnsiString>* listed = nullptr);
// Every existing attachment directory of a message (a mail decoded by two versions may have two).
[[nodiscard]] std::vector<AnsiString> MessageAttachDirs(const AnsiString& root, TQelMime& mime);

// The list row of a loaded message: decoded Subject and From, the Date as text (the current time when it is
// missing), Message-ID, file name, In-Reply-To as "<" + bare ids joined with "," + ">", colour label, state icon.
[[nodiscard]] TMailListItem MailRowFromMime(TQelMime& mime, const AnsiString& fileName, bool hasAttachment);
// The row of a mail file read only up to the end of its header into the scratch message object; nothing when
// the file cannot be read.
[[nodiscard]] std::optional<TMailListItem> HeaderOnlyMailRow(const AnsiString& root, const AnsiString& folderDir,
                                                             const AnsiString& fileName, TQelMime& scratch);

// Settings of the main window that steer an opening.
struct TFolderSortOptions {
  int DefaultSort = -1;  // -1 keep the index order (and rewrite it), 0 subject, 1 from, 2 date
  bool AtoZ = true;      // false: the default sort runs Z to A
};

// What the window applies after an opening.
struct TFolderOpenResult {
  AnsiString WindowCaption;  // "TARVO☆VOSK [" + folder caption + "]"
  AnsiString FolderCaption;
  AnsiString UserName;
  AnsiString FolderDir;
  TFolderKind Kind = TFolderKind::fkNone;
  int UnreadCount = 0;
  int TotalCount = 0;
};

// The store as the main window uses it: the tree, the list of the shown folder and the opening.
class TMailStore {
public:
  explicit TMailStore(TAppData& appData);
  ~TMailStore();
  TMailStore(const TMailStore&) = delete;
  TMailStore& operator=(const TMailStore&) = delete;

  TAppData& AppData() const { return FAppData; }
  const AnsiString& Root() const { return FAppData.RootDir(); }

  // Fills the list from the node's folder; an account node only empties the list. progress gets each mail the
  // index lacks, read up to the end of its header.
  TFolderOpenResult OpenSelectedFolder(const TFolderNode* node, const TFolderSortOptions& options = {},
                                       const TProgress& progress = {});
  // Empties the list, resets the counts and the view mode.
  void ClearMailList(const TFolderSortOptions& options = {});
  // Adds a row for a decoded message (the has-attachment flag of AppData applies).
  void AddMailToList(TQelMime& mime, const AnsiString& fileName);
  // Adds a row for a message whose attachment state is known, in the place the list's order gives it (at the
  // end of a list in index order); its index. The index is written later (FlushFolderIndex): a mail missing from
  // it is listed after its rows, which is where a row added at the end stands anyway.
  int AddMailRow(TQelMime& mime, const AnsiString& fileName, bool hasAttachment);
  // Writes index.dat and the unread count of the shown folder; false when the index could not be written.
  [[nodiscard]] bool SaveFolderIndex();
  // Writes index.dat when rows were added in the list's order since it was written (a receive into a sorted
  // list), so that the next opening shows them where the list does; false when that write failed. Also done
  // before an opening leaves the folder.
  bool FlushFolderIndex();
  // Writes the unread count of the shown folder when the stored one differs (the index stays as it is).
  void SaveFolderUnread();
  // A column click: sorts and rewrites the index.
  void SortByColumn(int column);

  TFolderTree Tree;
  TMailList List;
  // Raised after the index or the unread count of the shown folder was saved, so that the tree redraws its
  // unread marks.
  std::function<void()> OnFolderIndexSaved;

private:
  // Fills the list; false when the folder holds no mail (its index is then deleted).
  bool OpenFolderFiles(const AnsiString& folderDir, const TProgress& progress);
  // The list's unread count into the shown folder's property file when it differs (create: also when the file
  // is missing); whether it wrote.
  bool WriteShownFolderUnread(bool create);

  TAppData& FAppData;
  // Rows stand in the list before rows that index.dat lists after them (see FlushFolderIndex).
  bool FIndexBehind = false;
  // index.dat as last read or written, and its folder: an unchanged index is not rewritten.
  std::shared_ptr<const AnsiString> FIndexText;
  AnsiString FIndexDir;
};
