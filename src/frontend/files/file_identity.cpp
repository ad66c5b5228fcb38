/*
 * Guards a write-back by comparing what stands at a file's place with a stored stat record of it.
 * Reading fills the record. Checking first follows the named path again, then opens the folder and
 * compares its device and inode, and then examines the name relative to that open descriptor, so a
 * folder swapped later cannot redirect the check or the write. A write-back does this examination
 * twice, before writing and again from a callback that place() runs just before the rename.
 * Success stores the new file's stat in the record, which the next check relies on.
 */
#include "frontend/files/file_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "frontend/files/file_io.h"

namespace FileIo {

namespace {

std::string cause(int error) { return std::strerror(error); }

// Seconds and nanoseconds must both match, so two writes within one second can still be told
// apart.
bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool whereItLeads(const std::string& path, std::string& leadsTo, std::string& error) {
  std::string current = path;
  // A chain of links, as the system follows them (it gives up after 40).
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    // A plain file, or a name with nothing behind it, ends the chain; resolvePath accepts both as
    // long as the folder exists.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return resolvePath(current, leadsTo, error);
    // The whole rest of the chain exists, so resolvePath can follow it in one go. Only a dangling
    // link needs the manual step below, because resolvePath reports an error for one.
    if (::stat(current.c_str(), &info) == 0) return resolvePath(current, leadsTo, error);
    // A link to nothing: where it points.
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) {
      error = "cannot follow the link " + current + ": " + cause(errno);
      return false;
    }
    // readlink adds no terminating zero, so the string is built from the returned length.
    const std::string next(target, static_cast<std::size_t>(length));
    // A relative target counts from the link's own folder, not the working directory: /a/link
    // pointing to b/c continues at /a/b/c.
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  error = "cannot follow " + path + ": too many symbolic links";
  return false;
}

bool FileIdentity::remember(const std::string& path, const struct stat& read, const std::string& reading,
                            std::string& error) {
  *this = FileIdentity{};
  given = path;  // named in messages, also when it stays unknown
  std::string target;
  if (!resolvePath(path, target, error)) return false;
  struct stat folderInfo {};
  const std::string folderPath = folderOf(target);
  if (::stat(folderPath.c_str(), &folderInfo) != 0) {
    error = "cannot examine the folder " + folderPath + " of " + path + ": " + cause(errno);
    return false;
  }
  // Set only after both steps that can fail, because known() tests whether this is empty.
  resolved = target;
  folder = folderPath;
  name = target.substr(target.find_last_of('/') + 1);
  readAs = reading;
  folderDevice = folderInfo.st_dev;
  folderInode = folderInfo.st_ino;
  device = read.st_dev;
  inode = read.st_ino;
  size = read.st_size;
  modified = read.st_mtim;
  changed = read.st_ctim;
  // Keeps the permission, set-ID and sticky bits and drops the file type, as the value is later
  // handed to fchmod.
  mode = read.st_mode & 07777;
  owner = read.st_uid;
  group = read.st_gid;
  return true;
}

std::string FileIdentity::since() const { return written ? "since ZUNO last wrote it" : "since it was " + readAs; }

FileIdentity::State FileIdentity::look(int folderFd, std::string& why) const {
  struct stat now {};
  if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return State::missing;
    why = given + " cannot be examined (" + cause(errno) + ")";
    return State::unusable;
  }
  if (S_ISLNK(now.st_mode)) {
    why = given + " was replaced by a symbolic link " + since();
    return State::other;
  }
  if (S_ISDIR(now.st_mode)) {
    why = given + " is a folder, not a file";
    return State::unusable;
  }
  if (!S_ISREG(now.st_mode)) {
    why = given + " is not a regular file";
    return State::unusable;
  }
  // An inode number is unique only within its device, so both are compared. A program that saves
  // by renaming a new file over the old one is caught here.
  if (now.st_dev != device || now.st_ino != inode) {
    why = given + " was replaced by another file " + since();
    return State::other;
  }
  if (now.st_size != size || !sameTime(now.st_mtim, modified)) {
    why = given + " was changed by another program " + since();
    return State::other;
  }
  // Tested apart from faccessat, which lets root write even when no write bit is set. It also
  // comes before the change time, which a chmod moves too, so that the message names the real
  // reason.
  if ((now.st_mode & 0222) == 0) {
    why = given + " was made read-only " + since();
    return State::other;
  }
  if (::faccessat(folderFd, name.c_str(), W_OK, 0) != 0) {
    why = given +
          (errno == EROFS ? " is now on a read-only file system" : " can no longer be written (" + cause(errno) + ")");
    return State::other;
  }
  // Its contents rewritten with the size kept and the modification time
  // put back (touch -r, rsync -t, cp -p): the change time is the system's
  // own, set by every write and change of the file, and no program can
  // set it back.
  if (!sameTime(now.st_ctim, changed)) {
    why = given + " was changed by another program " + since() +
          " (its size and modification time are as they were, but the system's change time is not)";
    return State::other;
  }
  return State::same;
}

// On success the caller owns the descriptor and must close it. The outcome starts as failed and
// becomes refused only where the path or the folder turns out to be a different one.
int FileIdentity::openFolder(std::string& message, Outcome& outcome) const {
  outcome = Outcome::failed;
  if (!known()) {
    message = "cannot write " + given + ": which file it was read from is not known; nothing was written";
    return -1;
  }
  // The path as named must still lead to the file read.
  std::string leadsTo, error;
  // A link whose target was deleted still yields the target's path here, so a missing file named
  // through a link can be written again.
  if (!whereItLeads(given, leadsTo, error)) {
    message = "cannot write " + given + ": " + error + "; nothing was written";
    return -1;
  }
  if (leadsTo != resolved) {
    message = given + " now leads to another file (" + leadsTo + "), not the one " + readAs + " (" + resolved + ")";
    outcome = Outcome::refused;
    return -1;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    message = "cannot write " + given + ": its folder " + folder + " cannot be opened (" + cause(errno) +
              "); nothing was written";
    return -1;
  }
  struct stat folderNow {};
  // Checked on the open descriptor, so the folder examined is the very one used afterwards.
  if (::fstat(fd, &folderNow) != 0 || folderNow.st_dev != folderDevice || folderNow.st_ino != folderInode) {
    ::close(fd);
    message = "the folder " + folder + " of " + given + " was moved or replaced " + since();
    outcome = Outcome::refused;
    return -1;
  }
  return fd;
}

FileIdentity::Now FileIdentity::now(std::string& why) const {
  Outcome outcome = Outcome::failed;
  const int fd = openFolder(why, outcome);
  if (fd < 0) return outcome == Outcome::refused ? Now::other : Now::unusable;
  const State state = look(fd, why);
  ::close(fd);
  switch (state) {
    case State::same: return Now::same;
    case State::missing: return Now::missing;
    case State::other: return Now::other;
    case State::unusable: break;
  }
  return Now::unusable;
}

FileIdentity::Outcome FileIdentity::writeBack(const std::vector<uint8_t>& bytes, std::string& message,
                                              bool onlyWhereMissing) {
  message.clear();
  Destination to;
  Outcome refusal = Outcome::failed;
  to.folder = openFolder(message, refusal);
  if (to.folder < 0) return refusal;
  // Closes the folder on each return below; it must stay open through place(), which works
  // relative to it.
  struct CloseFolder {
    int fd;
    ~CloseFolder() { ::close(fd); }
  } closeFolder{to.folder};
  std::string why;
  const State state = look(to.folder, why);
  if (state == State::other) {
    message = why;
    return Outcome::refused;
  }
  const bool missing = state == State::missing;
  if (onlyWhereMissing && !missing) {
    message = given + " was put back by another program while ZUNO made it anew";
    return Outcome::refused;
  }
  const std::string unchanged = missing ? "; nothing was written" : "; the file is unchanged";
  if (state == State::unusable) {
    message = "cannot write " + given + ": " + why + unchanged;
    return Outcome::failed;
  }

  to.folderPath = folder;
  to.name = name;
  to.mode = mode;
  to.setOwner = owner != ::geteuid() || group != ::getegid();
  to.owner = owner;
  to.group = group;
  // Makes the final rename refuse to replace a file that appears after the last look.
  to.create = missing;
  // Looked at once more just before the new contents take the name: what
  // happened while they were written counts too.
  auto stillSo = [&]() -> std::string {
    std::string whyNow;
    const State seen = look(to.folder, whyNow);
    // An empty answer lets place() go on. A change between same and missing leaves whyNow empty,
    // so that case gets its own text below.
    if (seen == state) return "";
    if (!whyNow.empty()) return whyNow;
    return given + (missing ? " was made by another program while ZUNO wrote it"
                            : " was deleted or moved away while ZUNO wrote it");
  };
  struct stat made {};
  std::string what;
  int code = 0;
  switch (place(to, bytes, stillSo, &made, what, code)) {
    case Placed::refused: message = what; return Outcome::refused;
    case Placed::failed:
      message = "cannot write " + given + ": " + because(what, code) + unchanged;
      return Outcome::failed;
    case Placed::done: break;
  }
  // Taken before written is set; otherwise the message for a first write-back would name a ZUNO
  // write instead of the reading.
  const std::string before = since();
  // The rename put a new inode under the name, so without these updates the next look() would take
  // ZUNO's own file for a replacement.
  device = made.st_dev;
  inode = made.st_ino;
  size = made.st_size;
  modified = made.st_mtim;
  changed = made.st_ctim;
  written = true;
  if (!missing) return Outcome::written;
  message = given + " was missing (deleted or moved away " + before + "), so it was written again";
  return Outcome::writtenAgain;
}

}  // namespace FileIo
