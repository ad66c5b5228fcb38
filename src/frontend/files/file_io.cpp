#include "frontend/files/file_io.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace FileIo {

Seams seams{::write, ::fsync, ::rename};

void restoreSeams() { seams = Seams{::write, ::fsync, ::rename}; }

namespace {

std::string cause(int error) { return std::strerror(error); }

// What a path that is not a regular file is, for a message.
std::string notRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return path + " is a folder, not a file";
  if (S_ISFIFO(mode)) return path + " is a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + " is a device, not a regular file";
  if (S_ISSOCK(mode)) return path + " is a socket, not a regular file";
  return path + " is not a regular file";
}

// A path's folder and name, built as new strings (assigning a literal into
// an existing string here made GCC 12 warn of an overlap that cannot happen).
struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath splitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = seams.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

bool resolvePath(const std::string& path, std::string& resolved, std::string& error) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
    return true;
  }
  if (errno != ENOENT) {
    error = "cannot find " + path + ": " + cause(errno);
    return false;
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    error = path + " is a symbolic link to a file that does not exist";
    return false;
  }
  const auto [folder, name] = splitPath(path);
  if (name.empty()) {
    error = path + " names a folder, not a file";
    return false;
  }
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) {
    error = "cannot use the folder " + folder + " of " + path + ": " + cause(errno);
    return false;
  }
  resolved = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
  std::free(real);
  return true;
}

namespace {

// Puts bytes at target (a resolved path) through a temporary file in its
// folder, renamed over it. On failure the temporary file is gone, `what`
// says which step failed and `code` why.
bool replaceAtomically(const std::string& target, const std::vector<uint8_t>& bytes, std::string& what,
                       int& code) {
  struct stat original {};
  const bool exists = ::stat(target.c_str(), &original) == 0;
  if (exists && !S_ISREG(original.st_mode)) {
    what = notRegular(target, original.st_mode);
    code = 0;
    return false;
  }
  const auto [folder, name] = splitPath(target);

  std::string temporary = folder + "/." + name + ".zuno-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    code = errno;
    what = "no temporary file can be made in " + folder;
    return false;
  }
  auto fail = [&](const char* step, int error, bool open) {
    if (open) ::close(fd);
    ::unlink(temporary.c_str());
    what = step;
    code = error;
    return false;
  };
  const mode_t mode = exists ? (original.st_mode & 07777) : (0666 & ~currentUmask());
  if (::fchmod(fd, mode) != 0) return fail("its permissions cannot be set", errno, true);
  // The owner is kept where the system lets us; otherwise the file becomes ours.
  if (exists && (original.st_uid != ::geteuid() || original.st_gid != ::getegid()))
    (void)!::fchown(fd, original.st_uid, original.st_gid);
  int error = 0;
  if (!writeAll(fd, bytes, error)) return fail("writing the new contents failed", error, true);
  if (seams.fsync(fd) != 0) return fail("flushing the new contents to the disk failed", errno, true);
  if (::close(fd) != 0) return fail("closing the new contents failed", errno, false);
  if (seams.rename(temporary.c_str(), target.c_str()) != 0)
    return fail("the new contents could not take its place", errno, false);
  // The rename itself reaches the disk with the folder.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

std::string because(const std::string& what, int code) {
  return code ? what + " (" + cause(code) + ")" : what;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string target;
  if (!resolvePath(path, target, error)) return false;
  std::string what;
  int code = 0;
  if (replaceAtomically(target, bytes, what, code)) return true;
  error = "cannot write " + path + ": " + because(what, code) + "; the file is unchanged";
  return false;
}

bool createNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error, bool* exists) {
  if (exists) *exists = false;
  // The name is claimed first with an empty file (never over an existing
  // one, nor through a link), then filled atomically.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      if (exists) *exists = true;
      error = "cannot create " + path + ": something of that name exists already (it is left as it is)";
    }
    else
      error = "cannot create " + path + ": " + cause(errno);
    return false;
  }
  ::close(fd);
  std::string target, what;
  int code = 0;
  if (!resolvePath(path, target, what)) {
    code = 0;
  } else if (replaceAtomically(target, bytes, what, code)) {
    return true;
  }
  ::unlink(path.c_str());
  error = "cannot create " + path + ": " + because(what, code);
  return false;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withExtension(const std::string& path, const std::string& extension) {
  const std::string name = baseName(path);
  if (name.size() > extension.size() &&
      strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0)
    return path;
  return path + extension;
}

std::string inWorkingDirectory(const std::string& name) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? name : (here / name).string();
}

}  // namespace FileIo
