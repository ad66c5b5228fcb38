#include "formats/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What kind of file a stat describes, for "not a regular file (...)".
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string notRegular(mode_t mode) { return std::string("not a regular file (") + kindOf(mode) + ")"; }

}  // namespace

std::string openErrorCause(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "no such file (a part of its path is not a folder)";
    case EACCES:
    case EPERM: return "permission denied";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "the name is too long";
    case EISDIR: return "not a regular file (a folder)";
    default: return std::strerror(error);
  }
}

bool InputFile::open(const char* path, std::string& why) {
  close();
  failed = false;
  cause.clear();
  if (!path || !*path) {
    why = "no file name";
    return false;
  }
  // Looked at before it is opened, so that a device or a FIFO is never
  // opened at all; looked at again once open, in case it changed between.
  struct stat info;
  if (::stat(path, &info) != 0) {
    why = openErrorCause(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = notRegular(info.st_mode);
    return false;
  }
  const int handle = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    why = openErrorCause(errno);
    return false;
  }
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = S_ISREG(info.st_mode) ? openErrorCause(errno) : notRegular(info.st_mode);
    ::close(handle);
    return false;
  }
  fd = handle;
  opened = info;
  return true;
}

void InputFile::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::size_t InputFile::read(uint8_t* dest, std::size_t n) {
  std::size_t got = 0;
  while (fd >= 0 && got < n && !failed) {
    const ssize_t r = ::read(fd, dest + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      cause = std::string("read error: ") + std::strerror(errno);
    }
  }
  return got;
}

std::size_t InputFile::append(std::vector<uint8_t>& bytes, std::size_t n) {
  constexpr std::size_t step = std::size_t{1} << 18;
  std::size_t total = 0;
  while (total < n) {
    const std::size_t have = bytes.size();
    const std::size_t want = std::min(step, n - total);
    bytes.resize(have + want);
    const std::size_t got = read(bytes.data() + have, want);
    bytes.resize(have + got);
    total += got;
    if (got < want) break;
  }
  return total;
}

bool readRegularFile(const char* path, std::size_t maxBytes, std::vector<uint8_t>& bytes, std::string& cause) {
  bytes.clear();
  InputFile file;
  if (!file.open(path, cause)) return false;
  // Room for the whole file and the byte that finds its end, read into it
  // at once: a large tape is not copied over and over as it arrives. A file
  // that grew meanwhile is read on as far as the limit.
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.status().st_size, 0));
  const std::size_t first = size < maxBytes ? size + 1 : maxBytes;
  bytes.reserve(first);
  const std::size_t got = file.append(bytes, first);
  if (got == first && got < maxBytes) file.append(bytes, maxBytes - got);
  if (file.failed) {
    cause = file.cause;
    bytes.clear();
    return false;
  }
  return true;
}
