// Files taken out of the page cache, so that a test or benchmark reads them from the disk.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace tvtest {

// Drops the pages of a file (a system path) from the cache, its inode staying; whether none is left there.
// Asked of the cache through a mapping that reads nothing: a read would bring the pages back.
inline bool DropFromPageCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only written-back pages can be dropped.
  (void)::fdatasync(fd);
  bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (dropped && size > 0) {
    const auto bytes = static_cast<std::size_t>(size);
    void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      dropped = false;
    } else {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> resident((bytes + page - 1) / page);
      dropped = ::mincore(map, bytes, resident.data()) == 0 &&
                std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
      ::munmap(map, bytes);
    }
  }
  ::close(fd);
  return dropped;
}

// Whether the system tells a read that the cache can serve from one that must wait on the disk, for a file
// that is in the cache (a system path).
inline bool CacheReadsAreTold(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte;
  iovec v{&byte, 1};
  const bool told = ::preadv2(fd, &v, 1, 0, RWF_NOWAIT) >= 0;
  ::close(fd);
  return told;
}

}  // namespace tvtest
