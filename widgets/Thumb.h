// The thumbnail cache file: one entry per picture, its thumbnail as JPEG data with the picture's date, in a
// file of the original platform's byte format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Strings.h"

enum TPathType { iptFree, iptApp, iptFolder, iptWin, iptTemp };

class EThumbError : public Exception {
public:
  using Exception::Exception;
};

// The header fields of one entry (the one last read, or the one about to be written).
struct TThumbEntryInfo {
  std::int32_t Reserved = 0;
  std::int32_t DataSize = 0;
  std::int32_t ThumbWidth = 0, ThumbHeight = 0;
  double Created = 0, FileDate = 0;
  std::int32_t FileSize = 0;
  std::int32_t PictureWidth = 0, PictureHeight = 0;
  std::int32_t Reserved2 = 0;
};

class TThumb {
public:
  static constexpr std::int32_t kMagic = 127;
  static constexpr std::int32_t kVersion = 103;
  static constexpr std::int64_t kHeaderSize = 24;
  static constexpr std::int64_t kEntryHeaderSize = 56;
  // Names longer than this are damage, not paths.
  static constexpr std::int32_t kMaxNameLength = 4096;

  // dataRoot is the directory of iptApp.
  explicit TThumb(AnsiString dataRoot = {});
  ~TThumb();
  TThumb(const TThumb&) = delete;
  TThumb& operator=(const TThumb&) = delete;

  [[nodiscard]] const AnsiString& AppName() const { return FAppName; }
  // At most 10 bytes, 9 when the tenth would start a double-byte character.
  void SetAppName(const AnsiString& v);
  AnsiString Path;
  AnsiString FileName;
  TPathType PathType = iptFree;
  [[nodiscard]] bool Active() const { return FActive; }
  void SetActive(bool v);

  [[nodiscard]] AnsiString GetCacheFileName(const AnsiString& picture) const;
  // Opens the cache file of the picture; false when reading and it does not exist. Throws EThumbError for a file
  // that is not a cache file.
  bool OpenCache(const AnsiString& picture, bool write);
  void CloseCache();
  // The picture's thumbnail (JPEG data) on a hit; EntryInfo then holds the entry's header. A stale entry (the
  // picture changed since) is removed and gives a miss.
  [[nodiscard]] bool Load(const AnsiString& picture, std::string& jpeg);
  // Appends an entry made of EntryInfo (thumbnail and picture sizes) and the data.
  void Save(const AnsiString& picture, const std::string& jpeg);
  bool Delete(const AnsiString& picture);
  bool DeleteList(const std::vector<AnsiString>& names);
  // Groups the names by directory and removes each group's entries from its cache file.
  bool DeleteFiles(std::vector<AnsiString> names);

  // Pictures of which no thumbnail could be made for a box, while the file stays as it was (date and size): a
  // loader asks before it decodes, so a picture refused or cut off costs nothing when it is shown again. Kept in
  // memory; in the file such a picture is an entry without data (Load gives empty data). Delete forgets them.
  [[nodiscard]] bool Refused(const AnsiString& picture, int W, int H, int getType);
  void Refuse(const AnsiString& picture, int W, int H, int getType);

  TThumbEntryInfo EntryInfo;
  // Held across a Load or Save and the EntryInfo that goes with it, and across Refused and Refuse: the view's
  // workers share one cache.
  std::mutex Lock;

  // The picture's date as stored (modification time through the DOS form; now when missing) and size.
  [[nodiscard]] static double GetFileDate(const AnsiString& picture);
  [[nodiscard]] static std::int32_t GetFileSize(const AnsiString& picture);

private:
  struct IndexRecord {
    std::int64_t Offset;
    AnsiString Name;
    double FileDate;
    std::int64_t NextOffset;
  };
  struct Stamp {
    std::uint64_t Dev = 0, Ino = 0;
    std::int64_t Birth = 0;
    bool operator==(const Stamp&) const = default;
  };
  enum class Found { Hit, Miss, Removed };

  [[noreturn]] static void NotACacheFile(const AnsiString& path);
  Found FindIndex(const AnsiString& name, std::int64_t& position, double fileDate);
  bool RewriteWithout(const AnsiString& cachePath, const std::vector<AnsiString>& names);
  void AddIndex(const AnsiString& name, const TThumbEntryInfo& header, std::int64_t offset);
  void RemoveIndex(const AnsiString& name);
  static Stamp StampOf(const AnsiString& path);

  AnsiString FDataRoot;
  AnsiString FAppName;
  bool FActive = false;
  std::FILE* FStream = nullptr;
  std::int64_t FFileSize = 0;
  std::int32_t FMagic = 0;
  unsigned char FHeader[20] = {};
  std::vector<IndexRecord> FIndex;
  AnsiString FIndexFileName;
  Stamp FIndexStamp;
  AnsiString FOpenFileName;
  struct Refusal {
    double FileDate;
    std::int32_t FileSize;
    int W, H, GetType;
  };
  std::map<AnsiString, Refusal> FRefused;
};
