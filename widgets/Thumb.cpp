// The thumbnail cache file: one entry per picture, its thumbnail as JPEG data with the picture's date, in a
// file of the original platform's byte format.
#include "widgets/Thumb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/DosDate.h"
#include "platform/core/Files.h"

// Stores thumbnails in a single file that grows by appending and is copied to a new file when
// entries are deleted. Load and Save both go through OpenCache, which checks the magic number,
// reads the header and decides whether the in-memory index still belongs to the file. Load then
// uses the index or scans entries forward, indexing what it passes, while Save raises the count
// and appends. A stale entry sends Load to Delete, which rewrites the file and drops the index.
// The stream, header copy, file size and index are shared state, so callers sharing an object must
// hold its lock.
static_assert(std::endian::native == std::endian::little, "the cache file is little-endian, as is this machine");

namespace {

std::int32_t GetI32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
double GetF64(const unsigned char* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
void PutI32(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void PutF64(unsigned char* p, double v) { std::memcpy(p, &v, 8); }

bool ReadAt(std::FILE* f, std::int64_t pos, void* buf, std::size_t n) {
  return ::fseeko(f, pos, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

bool WriteAt(std::FILE* f, std::int64_t pos, const void* buf, std::size_t n) {
  return ::fseeko(f, pos, SEEK_SET) == 0 && std::fwrite(buf, 1, n, f) == n;
}

// Flushes first, because fstat sees what has reached the system and not what stdio still buffers;
// Save depends on this to find the append position.
std::int64_t SizeOf(std::FILE* f) {
  struct stat st {};
  std::fflush(f);
  return ::fstat(::fileno(f), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Takes the raw 56-byte entry header. The name length at offset 0 is left to ReadEntry, and bytes
// 20 to 23 are skipped: they pad the doubles to an 8-byte boundary.
TThumbEntryInfo ParseEntry(const unsigned char* h) {
  TThumbEntryInfo e;
  e.Reserved = GetI32(h + 4);
  e.DataSize = GetI32(h + 8);
  e.ThumbWidth = GetI32(h + 12);
  e.ThumbHeight = GetI32(h + 16);
  e.Created = GetF64(h + 24);
  e.FileDate = GetF64(h + 32);
  e.FileSize = GetI32(h + 40);
  e.PictureWidth = GetI32(h + 44);
  e.PictureHeight = GetI32(h + 48);
  e.Reserved2 = GetI32(h + 52);
  return e;
}

// One entry's header and name at pos; false for an entry whose lengths do not fit the file (damage ends a scan).
bool ReadEntry(std::FILE* f, std::int64_t pos, std::int64_t fileSize, unsigned char (&h)[56], AnsiString& name,
               std::int64_t& next) {
  if (pos < TThumb::kHeaderSize || pos + TThumb::kEntryHeaderSize > fileSize) return false;
  if (!ReadAt(f, pos, h, sizeof h)) return false;
  const std::int32_t n = GetI32(h), d = GetI32(h + 8);
  if (n < 0 || n > TThumb::kMaxNameLength || d < 0) return false;
  // The sum is done in 64 bits, so large lengths cannot wrap. An entry at 24 with a 10-byte name
  // and 1000 bytes of data gives 24 + 56 + 10 + 1000 = 1090.
  next = pos + TThumb::kEntryHeaderSize + n + d;
  if (next > fileSize || next <= pos) return false;
  name.assign(static_cast<std::size_t>(n), '\0');
  // Header and name are read in sequence, which leaves the stream at the first byte of the JPEG
  // data; Load reads on from there without seeking.
  return n == 0 || std::fread(name.data(), 1, name.size(), f) == name.size();
}

// The result has no trailing slash, so "/b.jpg" gives an empty string and callers add "/"
// themselves. A plain byte search is enough, since "/" cannot be a CP932 trail byte.
AnsiString DirOf(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash);
}

// A dot counts only behind the last slash: "/a.b/c" has no extension, and cutting at its dot would
// damage the directory name.
bool HasExtension(const AnsiString& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  return dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
}

AnsiString WithExtension(const AnsiString& path, const AnsiString& ext) {
  return HasExtension(path) ? path.substr(0, path.rfind('.')) + ext : path + ext;
}

// A variable that is set but empty counts as unset. Trailing slashes go because the caller appends
// its own, but a lone "/" stays.
AnsiString EnvDir(const char* var, const AnsiString& fallback) {
  const char* v = std::getenv(var);
  AnsiString dir = v != nullptr && *v != '\0' ? tv::FromSystemPath(v) : fallback;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

TThumb::TThumb(AnsiString dataRoot) : FDataRoot(std::move(dataRoot)) {
  EntryInfo.Created = EntryInfo.FileDate = tv::Now();
}

TThumb::~TThumb() {
  // CloseCache does nothing while the object is active, so the flag has to fall first or the
  // stream would stay open.
  FActive = false;
  CloseCache();
}

void TThumb::SetAppName(const AnsiString& v) {
  if (v == FAppName) return;
  if (v.size() <= 10) {
    FAppName = v;
    return;
  }
  // Walk characters to see whether byte 10 starts a double-byte character.
  std::size_t i = 0;
  while (i < 9) i += tv::IsSjisLeadByte(static_cast<unsigned char>(v[i])) ? 2 : 1;
  // The walk ends at 9 or 10. At 10, bytes 8 and 9 form one whole character and ten bytes are
  // kept; at 9 with a lead byte there, as after nine ASCII letters and a kanji, the cut moves back
  // to 9 so that no half character is stored.
  const bool leadAtTenth = i == 9 && tv::IsSjisLeadByte(static_cast<unsigned char>(v[9]));
  FAppName = v.substr(0, leadAtTenth ? 9 : 10);
}

// Activating opens nothing by itself: it makes the next OpenCache keep its stream for later calls.
// Deactivating lowers the flag before CloseCache, which would otherwise refuse to close.
void TThumb::SetActive(bool v) {
  FActive = v;
  if (!v) {
    FOpenFileName.clear();
    CloseCache();
  }
}

// The picture matters only for iptFolder, where its directory holds the cache; the other kinds
// give one file for any picture. A FileName without an extension gets ".dat".
AnsiString TThumb::GetCacheFileName(const AnsiString& picture) const {
  AnsiString dir;
  switch (PathType) {
    case iptFree: dir = Path.empty() || Path.back() != '/' ? Path + "/" : Path; break;
    case iptApp: dir = FDataRoot + "/"; break;
    case iptFolder: dir = DirOf(picture) + "/"; break;
    case iptWin: dir = EnvDir("XDG_CACHE_HOME", EnvDir("HOME", "") + "/.cache") + "/tarvo/"; break;
    case iptTemp: dir = EnvDir("TMPDIR", "/tmp") + "/"; break;
  }
  if (!FileName.empty()) return HasExtension(FileName) ? dir + FileName : dir + FileName + ".dat";
  return dir + "tarvo.dat";
}

// Does not return, so a caller closes its stream before the call.
void TThumb::NotACacheFile(const AnsiString& path) {
  throw EThumbError(path + "\r\n  " + tv::Sjis(u8"はサムネイルファイルではありません"));
}

// Identifies the file itself rather than its contents, so appending an entry keeps the index valid
// while a replacement by rename does not. The birth time tells a new file from an old one whose
// inode number was reused; it stays 0 where the file system does not report it. A failed statx
// gives an all-zero stamp.
TThumb::Stamp TThumb::StampOf(const AnsiString& path) {
  Stamp s;
  struct statx sx {};
  if (::statx(AT_FDCWD, tv::ToSystemPath(path).c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return s;
  s.Dev = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  s.Ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) s.Birth = sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
  return s;
}

void TThumb::CloseCache() {
  if (FStream == nullptr || FActive) return;
  std::fclose(FStream);
  FStream = nullptr;
}

bool TThumb::OpenCache(const AnsiString& picture, bool write) {
  const AnsiString path = GetCacheFileName(picture);
  if (FActive) {
    // The header copy and file size in memory are current here, because Save updates both after it
    // writes.
    if (FStream != nullptr && path == FOpenFileName) return true;
    SetActive(false);
    SetActive(true);
    // An active stream serves later saves as well as loads, so it is opened for writing even when
    // this call only reads. As a result an active Load may create the cache file.
    write = true;
  } else {
    CloseCache();
  }
  const std::string sys = tv::ToSystemPath(path);
  if (tv::FileExists(path)) {
    FStream = std::fopen(sys.c_str(), write ? "r+b" : "rb");
    if (FStream == nullptr) return false;
    unsigned char magic[4];
    if (!ReadAt(FStream, 0, magic, 4) || GetI32(magic) != kMagic) {
      std::fclose(FStream);
      FStream = nullptr;
      NotACacheFile(path);
    }
    FMagic = kMagic;
    // Zeroed first, since the read below may come up short; a file of four bytes then counts as
    // holding no entries.
    std::memset(FHeader, 0, sizeof FHeader);
    (void)std::fread(FHeader, 1, sizeof FHeader, FStream);  // a new file holds the magic alone
    FFileSize = SizeOf(FStream);
    const Stamp stamp = StampOf(path);
    // The index outlives closing and reopening, so repeated loads need not rescan. It is dropped
    // when the path or the file behind it has changed, as its offsets would then point into other
    // data.
    if (!(path == FIndexFileName && stamp == FIndexStamp)) {
      FIndex.clear();
      FIndexFileName = path;
      FIndexStamp = stamp;
    }
  } else {
    if (!write) return false;
    (void)tv::ForceDirectories(DirOf(path));
    FStream = std::fopen(sys.c_str(), "w+b");
    if (FStream == nullptr) return false;
    unsigned char magic[4];
    PutI32(magic, kMagic);
    (void)WriteAt(FStream, 0, magic, 4);
    FMagic = kMagic;
    std::memset(FHeader, 0, sizeof FHeader);
    // Only the magic exists so far. The first Save writes the 20 header bytes behind it, and
    // entries start at 24.
    FFileSize = 4;
    FIndex.clear();
    // No stamp is taken for the new file, so the next real open finds a mismatch and starts the
    // index afresh.
    FIndexFileName.clear();
    FIndexStamp = {};
  }
  if (FActive) FOpenFileName = path;
  return true;
}

// Goes through the DOS form, which counts in two-second steps, so that a date computed now can be
// compared exactly with one stored earlier. Comparing a raw modification time with a stored date
// would make unchanged pictures look stale.
double TThumb::GetFileDate(const AnsiString& picture) {
  const std::optional<std::int64_t> mtime = tv::FileModifiedUnix(picture);
  if (!mtime) return tv::Now();
  return DosDateToDateTime(DateTimeToDosDate(tv::UnixToLocalDateTime(*mtime)));
}

std::int32_t TThumb::GetFileSize(const AnsiString& picture) {
  const std::optional<std::int64_t> size = tv::FileSize(picture);
  // The field has 32 bits, so the size wraps: 3221225472 bytes become -1073741824. Comparisons
  // still work because both sides wrap alike.
  return size ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*size & 0xFFFFFFFF)) : 0;
}

// On a hit, position is the entry's offset. On a miss it is where Load should resume scanning, or
// -1 when the index is empty or already has as many records as the header counts. Removed means
// the entry was stale and Delete has run.
TThumb::Found TThumb::FindIndex(const AnsiString& name, std::int64_t& position, double fileDate) {
  position = -1;
  if (FIndex.empty()) return Found::Miss;
  for (const IndexRecord& r : FIndex) {
    if (r.Name != name) continue;
    if (r.FileDate != fileDate) {
      // Delete changes the vector this loop walks, so the function must return at once.
      Delete(name);
      return Found::Removed;
    }
    position = r.Offset;
    return Found::Hit;
  }
  if (static_cast<std::int64_t>(FIndex.size()) < GetI32(FHeader + 16)) position = FIndex.back().NextOffset;
  return Found::Miss;
}

// Records stay in file order, and the last NextOffset marks how far the file has been scanned. An
// offset before that mark is ignored, which keeps FindIndex's resume point from moving back.
void TThumb::AddIndex(const AnsiString& name, const TThumbEntryInfo& header, std::int64_t offset) {
  if (name.empty()) return;
  for (const IndexRecord& r : FIndex)
    if (r.Name == name && r.FileDate == header.FileDate) return;
  if (!FIndex.empty() && offset < FIndex.back().NextOffset) return;  // only ever forwards
  FIndex.push_back({offset, name, header.FileDate,
                    offset + kEntryHeaderSize + static_cast<std::int64_t>(name.size()) + header.DataSize});
}

// Later records move down by the length of the removed one, as they do in the rewritten file:
// cutting an entry that spans 24 to 1090 moves its successor from 1090 to 24.
void TThumb::RemoveIndex(const AnsiString& name) {
  auto it = std::find_if(FIndex.begin(), FIndex.end(), [&](const IndexRecord& r) { return r.Name == name; });
  if (it == FIndex.end()) return;
  const std::int64_t removed = it->NextOffset - it->Offset;
  it = FIndex.erase(it);
  for (; it != FIndex.end(); ++it) {
    it->Offset -= removed;
    it->NextOffset -= removed;
  }
}

bool TThumb::Load(const AnsiString& picture, std::string& jpeg) {
  if (!OpenCache(picture, false)) return false;
  const double date = GetFileDate(picture);
  std::int64_t pos = -1;
  const Found found = FindIndex(picture, pos, date);
  // Delete has already closed or reset the stream, so there is nothing to close here.
  if (found == Found::Removed) return false;
  const bool indexed = found == Found::Hit;
  const auto fail = [this] {
    CloseCache();
    return false;
  };
  if (!indexed) {
    if (pos == -1) {
      // The index covers every entry the header counts, so the picture is absent and no scan is
      // needed. An empty cache, 0 against 0, ends here too.
      if (static_cast<std::int64_t>(FIndex.size()) >= GetI32(FHeader + 16)) return fail();
      pos = kHeaderSize;
    } else if (pos >= FFileSize) {
      return fail();
    }
  }
  unsigned char h[56];
  AnsiString name;
  // An entry found through the index is not added again; one reached by scanning is.
  bool scanned = !indexed;
  for (;;) {
    std::int64_t next = 0;
    if (!ReadEntry(FStream, pos, FFileSize, h, name, next)) return fail();
    if (name == picture) break;
    if (scanned) AddIndex(name, ParseEntry(h), pos);
    scanned = true;  // past an indexed entry that no longer matches, everything is scanned
    pos = next;
    if (pos >= FFileSize) return fail();
  }
  const TThumbEntryInfo entry = ParseEntry(h);
  if (entry.FileDate != date) {
    // The stream is released before Delete replaces the file; Delete opens it again on its own.
    CloseCache();
    Delete(picture);
    return false;
  }
  // ReadEntry has checked DataSize to be non-negative and within the file, which bounds this
  // allocation. A size of 0 is a success with empty data.
  jpeg.assign(static_cast<std::size_t>(entry.DataSize), '\0');
  if (entry.DataSize > 0 && std::fread(jpeg.data(), 1, jpeg.size(), FStream) != jpeg.size()) return fail();
  // Set only after the data has been read in full, so a failed load leaves the previous values.
  EntryInfo = entry;
  if (scanned) AddIndex(name, entry, pos);
  CloseCache();
  return true;
}

// Appends without looking for an earlier entry of the same name. Dates, file size and data size
// are worked out here; just the dimensions and reserved fields come from EntryInfo.
void TThumb::Save(const AnsiString& picture, const std::string& jpeg) {
  if (!OpenCache(picture, true)) return;
  const std::int32_t count = GetI32(FHeader + 16);
  unsigned char header[20] = {};
  PutI32(header, kVersion);
  std::memcpy(header + 4, FAppName.data(), std::min<std::size_t>(FAppName.size(), 10));
  std::memcpy(header + 14, FHeader + 14, 2);  // reserved bytes carried over
  PutI32(header + 16, count + 1);
  if (!WriteAt(FStream, 4, header, sizeof header)) {
    CloseCache();
    return;
  }
  std::memcpy(FHeader, header, sizeof header);
  std::fflush(FStream);
  // After the header write the file holds at least 4 + 20 = 24 bytes, so a new file gets its first
  // entry at 24 and an older one at its end.
  const std::int64_t offset = std::max<std::int64_t>(SizeOf(FStream), kHeaderSize);
  unsigned char e[56] = {};
  PutI32(e, static_cast<std::int32_t>(picture.size()));
  PutI32(e + 4, EntryInfo.Reserved);
  PutI32(e + 8, static_cast<std::int32_t>(jpeg.size()));
  PutI32(e + 12, EntryInfo.ThumbWidth);
  PutI32(e + 16, EntryInfo.ThumbHeight);
  PutF64(e + 24, tv::Now());
  PutF64(e + 32, GetFileDate(picture));
  PutI32(e + 40, GetFileSize(picture));
  PutI32(e + 44, EntryInfo.PictureWidth);
  PutI32(e + 48, EntryInfo.PictureHeight);
  PutI32(e + 52, EntryInfo.Reserved2);
  if (WriteAt(FStream, offset, e, sizeof e) && std::fwrite(picture.data(), 1, picture.size(), FStream) == picture.size() &&
      std::fwrite(jpeg.data(), 1, jpeg.size(), FStream) == jpeg.size()) {
    FFileSize = offset + kEntryHeaderSize + static_cast<std::int64_t>(picture.size() + jpeg.size());
    // Indexed only if all earlier entries are. With 5 entries and 3 indexed, adding this one would
    // move the resume point past the two unread ones; left out, it is found by a later scan.
    if (static_cast<std::int64_t>(FIndex.size()) == count) AddIndex(picture, ParseEntry(e), offset);
  }
  std::fflush(FStream);
  CloseCache();
}

// One refusal is kept per picture. A request with other values gives false but leaves the record,
// while a changed date or size drops it.
bool TThumb::Refused(const AnsiString& picture, int W, int H, int getType) {
  const auto it = FRefused.find(picture);
  if (it == FRefused.end()) return false;
  const Refusal& r = it->second;
  if (r.FileDate == GetFileDate(picture) && r.FileSize == GetFileSize(picture))
    return r.W == W && r.H == H && r.GetType == getType;
  FRefused.erase(it);  // the file changed: it may hold a picture now
  return false;
}

void TThumb::Refuse(const AnsiString& picture, int W, int H, int getType) {
  FRefused[picture] = {GetFileDate(picture), GetFileSize(picture), W, H, getType};
}

bool TThumb::Delete(const AnsiString& picture) { return DeleteList({picture}); }

// The first name decides which cache file is rewritten, so all names must belong to the same one;
// DeleteFiles groups them for that reason. The refusals are forgotten even if no cache file
// exists.
bool TThumb::DeleteList(const std::vector<AnsiString>& names) {
  if (names.empty()) return false;
  for (const AnsiString& name : names) FRefused.erase(name);
  const bool wasActive = FActive;
  // The stream must be closed before the file is replaced, or an active object would go on using
  // the old one.
  if (FActive) SetActive(false);
  else CloseCache();
  const bool removed = RewriteWithout(GetCacheFileName(names.front()), names);
  if (wasActive) SetActive(true);
  return removed;
}

// Copies the surviving entries to a temporary file beside the cache and renames it over the
// original, so a failure on the way leaves the old file in place. Returns true only if an entry
// was removed.
bool TThumb::RewriteWithout(const AnsiString& cachePath, const std::vector<AnsiString>& names) {
  if (!tv::FileExists(cachePath)) return false;
  std::FILE* in = std::fopen(tv::ToSystemPath(cachePath).c_str(), "rb");
  if (in == nullptr) return false;
  unsigned char magic[4];
  unsigned char header[20] = {};
  if (!ReadAt(in, 0, magic, 4) || GetI32(magic) != kMagic) {
    std::fclose(in);
    NotACacheFile(cachePath);
  }
  (void)std::fread(header, 1, sizeof header, in);
  const std::int64_t size = SizeOf(in);
  const AnsiString tmpPath = WithExtension(cachePath, ".~tmp");
  std::FILE* out = std::fopen(tv::ToSystemPath(tmpPath).c_str(), "w+b");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  unsigned char newHeader[24] = {};
  PutI32(newHeader, kMagic);
  PutI32(newHeader + 4, kVersion);
  std::memcpy(newHeader + 8, FAppName.data(), std::min<std::size_t>(FAppName.size(), 10));
  std::memcpy(newHeader + 18, header + 14, 2);
  const std::int32_t count = GetI32(header + 16);
  // The old count is a placeholder; the final one is known after the copy and is written over it
  // below.
  PutI32(newHeader + 20, count);
  bool ok = std::fwrite(newHeader, 1, sizeof newHeader, out) == sizeof newHeader;
  int removed = 0;
  std::int64_t pos = kHeaderSize;
  std::string buffer;
  while (ok && pos < size) {
    unsigned char h[56];
    AnsiString name;
    std::int64_t next = 0;
    if (!ReadEntry(in, pos, size, h, name, next)) break;  // damage: the valid entries before it stay
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      ++removed;
      RemoveIndex(name);
    } else {
      // The whole entry is copied as raw bytes from its start, since ReadEntry has moved the
      // stream past the header and name.
      buffer.resize(static_cast<std::size_t>(next - pos));
      ok = ReadAt(in, pos, buffer.data(), buffer.size()) &&
           std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    }
    pos = next;
  }
  std::fflush(out);
  // Nothing beyond the 24 header bytes means no entry survived, and the cache file is deleted
  // instead of being kept empty.
  const bool empty = SizeOf(out) <= kHeaderSize;
  if (ok && !empty) {
    PutI32(newHeader + 20, count - removed);
    ok = WriteAt(out, 0, newHeader, sizeof newHeader);
  }
  // The flush stands first so that it runs even if an earlier step failed, and its own failure
  // blocks the rename.
  ok = std::fflush(out) == 0 && ok;
  std::fclose(out);
  std::fclose(in);
  if (!ok) {
    (void)tv::DeleteFile(tmpPath);
    return false;
  }
  if (empty) {
    (void)tv::DeleteFile(cachePath);
    (void)tv::DeleteFile(tmpPath);
  } else if (std::rename(tv::ToSystemPath(tmpPath).c_str(), tv::ToSystemPath(cachePath).c_str()) != 0) {
    (void)tv::DeleteFile(tmpPath);
    return false;
  }
  FIndex.clear();  // the rewritten file is a new file
  FIndexFileName.clear();
  return removed > 0;
}

bool TThumb::DeleteFiles(std::vector<AnsiString> names) {
  // Sorting brings names of one directory together. A subdirectory may still split them, as in
  // "/a/b.jpg", "/a/b/c.jpg", "/a/c.jpg"; that costs a second rewrite of the same cache but
  // removes the same entries.
  std::sort(names.begin(), names.end());
  bool result = false;
  std::size_t i = 0;
  while (i < names.size()) {
    const AnsiString dir = DirOf(names[i]);
    std::vector<AnsiString> group;
    while (i < names.size() && DirOf(names[i]) == dir) group.push_back(names[i++]);
    result = DeleteList(group);
  }
  return result;
}
