/*
 * Puts files in place whole: the new contents go to a temporary file in the target's own folder,
 * are flushed, and only then take the target's name by a rename or, where that is not supported, a
 * hard link. writeFileAtomically and createNewFile hold all their bytes at once and share place()
 * for this; StreamFile spreads the same steps over open() and finish(), with abandon() undoing an
 * unfinished one. Each temporary's name carries its writer's process number and start time, so a
 * later write to the same name can remove what an ended process left behind. Failures come back as
 * text, mostly built from errno, which therefore has to be read before any clean-up call.
 */
#include "frontend/files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace FileIo {

// The calls whose failure the writing code must handle go through this table, so they can be
// exchanged; a replacement has to set errno as the real call does, since it is read right after a
// failure.
Seams seams{::write, ::fsync, ::renameat2};

void restoreSeams() { seams = Seams{::write, ::fsync, ::renameat2}; }

namespace {

std::string cause(int error) { return std::strerror(error); }

// What a path that is not a regular file is, for a message.
std::string notRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return path + " is a folder, not a file";
  if (S_ISFIFO(mode)) return path + " is a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + " is a device, not a regular file";
  if (S_ISSOCK(mode)) return path + " is a socket, not a regular file";
  // A symbolic link ends here too when the mode came from a look that does not follow links, as in
  // replaceAtomically.
  return path + " is not a regular file";
}

// A path's folder and name, built as new strings (assigning a literal into
// an existing string here made GCC 12 warn of an overlap that cannot happen).
struct SplitPath {
  std::string folder;
  std::string name;
};

// Splits at the last slash: "a/b.dsk" gives "a" and "b.dsk", "b.dsk" gives "." and "b.dsk",
// "/b.dsk" gives "/" and "b.dsk". A path that ends in a slash gives an empty name, which
// resolvePath (for a missing path) and createNewFile turn down.
SplitPath splitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

// One write may take only part of the bytes, so the loop goes on from what was taken until all are
// written; no bytes at all is a success without a write.
bool writeAll(int fd, const std::vector<uint8_t>& bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = seams.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error leaves errno unset; it is reported as a full
      // disk, which also keeps the loop from running forever.
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t currentUmask() {
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// ---------------------------------------------------------------------------
// Temporary files and their leftovers

// When process pid started, in clock ticks since boot (field 22 of
// /proc/<pid>/stat); 0 when it cannot be read.
unsigned long long processStart(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name (field 2) is in parentheses and may hold anything.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // The text after the parenthesis begins with field 3, hence the count from 3: the twentieth word
  // read is field 22.
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n)
    if (n == 22) return std::strtoull(field.c_str(), nullptr, 10);
  return 0;
}

// For "game.dsk" this gives ".game.dsk.zuno-", to which createTemporary adds, say,
// "123-4567-aB3xY9". temporaryWriter and temporaryOf take such names apart again, so the form has
// to change in all of them together.
std::string temporaryPrefix(const std::string& name) { return "." + name + ".zuno-"; }

constexpr int temporaryLetters = 6;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The writer a temporary file name of `name` tells: false when the entry is
// not such a name.
bool temporaryWriter(const std::string& entry, const std::string& name, pid_t& pid, unsigned long long& start) {
  const std::string prefix = temporaryPrefix(name);
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = entry.substr(prefix.size());
  // <pid>-<start>-<letters>
  const std::size_t first = rest.find('-');
  // Without a first dash, second becomes npos as well, so the one test below covers both missing
  // dashes.
  const std::size_t second = first == std::string::npos ? first : rest.find('-', first + 1);
  if (second == std::string::npos || first == 0 || second == first + 1) return false;
  const std::string pidText = rest.substr(0, first), startText = rest.substr(first + 1, second - first - 1),
                    letters = rest.substr(second + 1);
  auto digits = [](const std::string& s) {
    // Twenty digits are enough for the largest 64-bit number.
    return s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pidText) || !digits(startText) || letters.size() != temporaryLetters ||
      !std::all_of(letters.begin(), letters.end(), isLetterOrDigit))
    return false;
  const unsigned long long number = std::strtoull(pidText.c_str(), nullptr, 10);
  // kill() takes 0 to mean the caller's own process group, and a larger number would not fit
  // pid_t.
  if (number == 0 || number > 0x7FFFFFFF) return false;
  pid = static_cast<pid_t>(number);
  start = std::strtoull(startText.c_str(), nullptr, 10);
  return true;
}

// Whether the process that made a temporary file has ended: no process has
// its number, or the one that has started at another time.
bool writerGone(pid_t pid, unsigned long long start) {
  // Signal 0 sends nothing and only asks whether the process exists. Any other error, such as
  // EPERM for another user's process, means there is one, and the start times decide.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const unsigned long long now = processStart(pid);
  // A start time of 0 is unknown; the writer then counts as still running and its file stays.
  return start != 0 && now != 0 && now != start;
}

// The name a temporary file stands for (".<name>.zuno-..." gives <name>),
// or "" when the entry is none.
std::string temporaryOf(const std::string& entry) {
  // The last marker is taken, since the name itself may contain ".zuno-". In
  // ".game.dsk.zuno-123-4567-aB3xY9" it is at 9, so the 8 characters from 1 on are "game.dsk".
  // What follows the marker is not checked here but by temporaryWriter.
  const std::size_t marker = entry.rfind(".zuno-");
  return entry.size() > 1 && entry[0] == '.' && marker != std::string::npos && marker > 1 ? entry.substr(1, marker - 1)
                                                                                          : "";
}

// Removes the temporary files of `name` (any name, when null) in the
// folder whose writers are gone.
void removeLeftovers(int folder, const std::string* name) {
  // The listing needs a descriptor of its own: closedir() closes it, while the caller goes on
  // using folder.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    unsigned long long start = 0;
    const std::string own = name ? *name : temporaryOf(entry->d_name);
    if (own.empty() || !temporaryWriter(entry->d_name, own, pid, start)) continue;
    struct stat info {};
    // Only a regular file is removed; a link or folder that happens to have such a name is left,
    // as is an entry that has vanished meanwhile.
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (writerGone(pid, start)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

// Sweeps a folder for leftovers of any name, where place() and StreamFile::open look only for
// those of the file they write. A folder that cannot be opened is passed over silently.
void removeLeftoverTemporaries(const std::string& folderPath) {
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  removeLeftovers(folder, nullptr);
  ::close(folder);
}

namespace {

// A new temporary file for `name` in the folder, open for writing; -1 with
// errno on failure.
int createTemporary(int folder, const std::string& name, std::string& temporary) {
  // This process's start, looked up again in a process forked since.
  static pid_t startOf = 0;
  static unsigned long long ownStart = 0;
  if (startOf != ::getpid()) {
    startOf = ::getpid();
    ownStart = processStart(startOf);
  }
  // A forked child starts with the same random state, but its process number keeps its names apart
  // from the parent's.
  static std::mt19937_64 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string base = temporaryPrefix(name) + std::to_string(::getpid()) + "-" + std::to_string(ownStart) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = base;
    // The -1 leaves out the string's closing zero, so one of 62 characters is picked.
    for (int i = 0; i < temporaryLetters; ++i) temporary += letters[random() % (sizeof letters - 1)];
    // O_EXCL makes a new file or fails with EEXIST, the one error worth another try with other
    // letters. Mode 0600 keeps the file to its owner until the caller sets the final permissions.
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Code 0 means that the text already is the whole reason, as for a name that is taken.
std::string because(const std::string& what, int code) { return code ? what + " (" + cause(code) + ")" : what; }

std::string folderOf(const std::string& path) { return splitPath(path).folder; }

// The caller owns to.folder and closes it. stillSo, when given, returns an empty string while the
// write may go ahead and the reason when it may not. Unless the result is done, the temporary's
// name is removed, what and code say why, and made is left untouched.
Placed place(const Destination& to, const std::vector<uint8_t>& bytes, const std::function<std::string()>& stillSo,
             struct stat* made, std::string& what, int& code) {
  removeLeftovers(to.folder, &to.name);
  std::string temporary;
  const int fd = createTemporary(to.folder, to.name, temporary);
  if (fd < 0) {
    code = errno;
    what = "no temporary file can be made in " + to.folderPath;
    return Placed::failed;
  }
  // open is false once close() has been tried: even after a failed close the descriptor must not
  // be closed again.
  auto fail = [&](const std::string& step, int error, bool open) {
    if (open) ::close(fd);
    ::unlinkat(to.folder, temporary.c_str(), 0);
    what = step;
    code = error;
    return Placed::failed;
  };
  // Unlike the mode given to openat(), the one set here is not cut down by the umask.
  if (::fchmod(fd, to.mode) != 0) return fail("its permissions cannot be set", errno, true);
  // The owner is kept where the system lets us; otherwise the file becomes ours.
  if (to.setOwner) (void)!::fchown(fd, to.owner, to.group);
  int error = 0;
  if (!writeAll(fd, bytes, error)) return fail("writing the new contents failed", error, true);
  // Flushed before the rename; otherwise a crash could leave the name on a file whose contents
  // never reached the disk.
  if (seams.fsync(fd) != 0) return fail("flushing the new contents to the disk failed", errno, true);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("the new contents cannot be examined", errno, true);
  if (::close(fd) != 0) return fail("closing the new contents failed", errno, false);
  // Asked after the slow writing and flushing, to leave as little time as possible between the
  // answer and the rename.
  if (stillSo) {
    const std::string why = stillSo();
    if (!why.empty()) {
      // Called for its clean-up and for setting what and code; its result is dropped because this
      // is a refusal, not a failure.
      fail(why, 0, false);
      return Placed::refused;
    }
  }
  const char* from = temporary.c_str();
  const char* name = to.name.c_str();
  // With RENAME_NOREPLACE a name that is taken gives EEXIST instead of being replaced.
  if (seams.rename(to.folder, from, to.folder, name, to.create ? RENAME_NOREPLACE : 0) != 0) {
    int refusedBecause = errno;
    // A file system that cannot refuse to replace in a rename: a hard link
    // does it (and fails on a name that is taken), then the temporary goes.
    if (to.create && (refusedBecause == EINVAL || refusedBecause == ENOSYS)) {
      if (::linkat(to.folder, from, to.folder, name, 0) == 0) {
        ::unlinkat(to.folder, from, 0);
        refusedBecause = 0;
      } else {
        refusedBecause = errno;
      }
    }
    if (refusedBecause == EEXIST) {
      fail(to.name + " was made by another program while ZUNO wrote it", 0, false);
      return Placed::refused;
    }
    if (refusedBecause != 0) return fail("the new contents could not take its place", refusedBecause, false);
  }
  // The rename itself reaches the disk with the folder.
  ::fsync(to.folder);
  if (made) {
    // As the file is now: a rename (or link) sets its change time.
    struct stat placed {};
    // The second look counts only if the name still leads to the file just written (same device
    // and inode); otherwise made gets the values from before the rename.
    if (::fstatat(to.folder, name, &placed, AT_SYMLINK_NOFOLLOW) == 0 && placed.st_dev == info.st_dev &&
        placed.st_ino == info.st_ino)
      info = placed;
    *made = info;
  }
  return Placed::done;
}

// Can be called again on the same object: an unfinished earlier file is dropped first. After
// success the folder, the descriptor and the temporary file are held until finish() or abandon().
bool StreamFile::open(const std::string& target, bool createOnly, std::string& error) {
  abandon();
  path = target;
  create = createOnly;
  const SplitPath where = splitPath(target);
  folder = ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = "the file " + target + " cannot be made: its folder " + where.folder + " cannot be opened (" +
            cause(errno) + ")";
    return false;
  }
  struct stat info {};
  // An existing regular file passes only when it may be replaced; anything else of that name is
  // turned down before a temporary file is made.
  if (::fstatat(folder, where.name.c_str(), &info, 0) == 0 && (create || !S_ISREG(info.st_mode))) {
    error = create ? "the file " + target + " exists already; ZUNO does not replace it"
                   : notRegular(target, info.st_mode);
    abandon();
    return false;
  }
  removeLeftovers(folder, &where.name);
  fd = createTemporary(folder, where.name, temporary);
  if (fd < 0) {
    // The message is built before abandon(), whose calls may change errno.
    error = "the file " + target + " cannot be made: no temporary file can be made in " + where.folder + " (" +
            cause(errno) + ")";
    abandon();
    return false;
  }
  (void)::fchmod(fd, 0666 & ~currentUmask());
  temporaryFull = where.folder + "/" + temporary;
  return true;
}

// Gives the streamed file its name, with the same order and the same hard link fallback as
// place(). After a failure everything has been abandoned, so a further call reports that the file
// was not open.
bool StreamFile::finish(std::string& error) {
  if (fd < 0) {
    error = "the file " + path + " was not open";
    return false;
  }
  auto fail = [&](const std::string& what, int code) {
    error = "the file " + path + " cannot be written: " + because(what, code);
    abandon();
    return false;
  };
  if (seams.fsync(fd) != 0) return fail("flushing it to the disk failed", errno);
  const int closing = ::close(fd);
  // Cleared before the result is looked at, so that abandon() does not close the descriptor a
  // second time.
  fd = -1;
  if (closing != 0) return fail("closing it failed", errno);
  const std::string name = splitPath(path).name;
  if (seams.rename(folder, temporary.c_str(), folder, name.c_str(), create ? RENAME_NOREPLACE : 0) != 0) {
    int refusedBecause = errno;
    if (create && (refusedBecause == EINVAL || refusedBecause == ENOSYS)) {
      if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        refusedBecause = 0;
      } else {
        refusedBecause = errno;
      }
    }
    if (refusedBecause == EEXIST) return fail("another program made a file of that name meanwhile", 0);
    if (refusedBecause != 0) return fail("it could not take its name", refusedBecause);
  }
  ::fsync(folder);
  ::close(folder);
  // With the folder and the names cleared, a later abandon() finds nothing to remove.
  folder = -1;
  temporary.clear();
  temporaryFull.clear();
  return true;
}

// Works from any stage, as each part is undone only if it is there, and a second call does
// nothing. The folder is closed last because the temporary file is removed through it.
void StreamFile::abandon() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (folder >= 0) {
    if (!temporary.empty()) ::unlinkat(folder, temporary.c_str(), 0);
    ::close(folder);
  }
  folder = -1;
  temporary.clear();
  temporaryFull.clear();
}

// An existing path is resolved whole. For a missing file only the folder is resolved and the name
// is added: "link/new.dsk", where link leads to /data/disks, gives "/data/disks/new.dsk".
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
  // ENOENT also comes from a link whose target is missing. It is turned down here, or it would
  // pass for a new file's name further on.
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
  // The root already ends in a slash, so none is added: "/new.dsk", not "//new.dsk".
  resolved = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
  std::free(real);
  return true;
}

namespace {

// Puts bytes at target (a resolved path) through a temporary file in its
// folder, renamed over it. On failure the temporary file is gone, `what`
// says which step failed and `code` why.
bool replaceAtomically(const std::string& target, const std::vector<uint8_t>& bytes, struct stat* made,
                       std::string& what, int& code) {
  const auto [folder, name] = splitPath(target);
  Destination to;
  to.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (to.folder < 0) {
    code = errno;
    what = "its folder " + folder + " cannot be opened";
    return false;
  }
  to.folderPath = folder;
  to.name = name;
  struct stat original {};
  // The target has its links resolved already, so a link found now was put there since; it is not
  // followed, and the test below turns it down.
  const bool exists = ::fstatat(to.folder, name.c_str(), &original, AT_SYMLINK_NOFOLLOW) == 0;
  bool ok = false;
  if (exists && !S_ISREG(original.st_mode)) {
    what = notRegular(target, original.st_mode);
    code = 0;
  } else {
    // An existing file keeps its permission bits; a new one gets the usual ones, such as 0644 with
    // a umask of 022.
    to.mode = exists ? (original.st_mode & 07777) : (0666 & ~currentUmask());
    // For a missing file original is all zeros, but setOwner is then false and the owner copied
    // below goes unused.
    to.setOwner = exists && (original.st_uid != ::geteuid() || original.st_gid != ::getegid());
    to.owner = original.st_uid;
    to.group = original.st_gid;
    // If the file was missing, one that appears before the rename is not replaced: place()
    // refuses.
    to.create = !exists;
    const Placed placed = place(to, bytes, nullptr, made, what, code);
    ok = placed == Placed::done;
  }
  ::close(to.folder);
  return ok;
}

}  // namespace

// Links are resolved first, so the file a link leads to gets the new contents and the link itself
// stays.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string target;
  if (!resolvePath(path, target, error)) return false;
  std::string what;
  int code = 0;
  if (replaceAtomically(target, bytes, nullptr, what, code)) return true;
  error = "cannot write " + path + ": " + because(what, code) + "; the file is unchanged";
  return false;
}

// The name is not resolved, unlike in writeFileAtomically: a link of that name counts as taken,
// even one that leads nowhere. exists tells a taken name from the other failures.
bool createNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error, bool* exists,
                   struct stat* made) {
  if (exists) *exists = false;
  const auto [folder, name] = splitPath(path);
  const auto taken = [&] {
    if (exists) *exists = true;
    error = "cannot create " + path + ": something of that name exists already (it is left as it is)";
    return false;
  };
  if (name.empty()) {
    error = "cannot create " + path + ": it names a folder, not a file";
    return false;
  }
  Destination to;
  to.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (to.folder < 0) {
    error = "cannot create " + path + ": its folder " + folder + " cannot be opened (" + cause(errno) + ")";
    return false;
  }
  // Closes the folder on each return below, as place() leaves it open.
  struct CloseFolder {
    int fd;
    ~CloseFolder() { ::close(fd); }
  } closeFolder{to.folder};
  struct stat there {};
  // Spares writing the contents for a name already taken; the rename in place() still decides if
  // one appears later.
  if (::fstatat(to.folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return taken();
  // The name is taken only by the whole file: written to a temporary file
  // first, then given the name by a rename that replaces nothing (a kill
  // meanwhile leaves no empty or partial file under the name).
  to.folderPath = folder;
  to.name = name;
  to.mode = 0666 & ~currentUmask();
  to.create = true;
  std::string what;
  int code = 0;
  switch (place(to, bytes, nullptr, made, what, code)) {
    case Placed::done: return true;
    // Without a stillSo check, place() refuses only when the name is taken.
    case Placed::refused: return taken();
    case Placed::failed: break;
  }
  error = "cannot create " + path + ": " + because(what, code);
  return false;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Case is ignored: "GAME.DSK" stays as it is for ".dsk". The name must be longer than the
// extension, so a file called just ".dsk" becomes ".dsk.dsk".
std::string withExtension(const std::string& path, const std::string& extension) {
  const std::string name = baseName(path);
  if (name.size() > extension.size() &&
      strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0)
    return path;
  return path + extension;
}

// Only finds a free name and does not create the file, so another program may still take it before
// the caller does. An empty string means failure, with the cause in error.
std::string newStampedPath(const std::string& folder, const std::string& extension, int firstNumber,
                           const std::string& what, std::string& error) {
  // Makes only the last folder of the path. EEXIST also comes when a plain file has that name; the
  // lstat() below then fails with ENOTDIR and reports it.
  if (mkdir(folder.c_str(), 0775) != 0 && errno != EEXIST) {
    error = "the folder " + folder + " cannot be created: " + std::strerror(errno);
    return "";
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/zuno-" + stamp;
  // Number 1 gives the plain stamp, later ones add "-2" up to "-999"; a firstNumber below 1 counts
  // as 1.
  for (int n = std::max(firstNumber, 1); n < 1000; ++n) {
    const std::string path = n == 1 ? base + extension : base + "-" + std::to_string(n) + extension;
    struct stat info {};
    // lstat() does not follow links, so a link that leads nowhere counts as a taken name too.
    if (lstat(path.c_str(), &info) == 0) continue;
    if (errno == ENOENT) return path;
    error = "the folder " + folder + " cannot be used (" + std::strerror(errno) + ")";
    return "";
  }
  error = "no free file name for " + what + " in " + folder;
  return "";
}

std::string inWorkingDirectory(const std::string& name) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // An absolute name comes back unchanged, since joining it replaces the folder; so does any name
  // when the working directory cannot be found.
  return error ? name : (here / name).string();
}

}  // namespace FileIo
