// File access for the user's files (disk images and the like), with the
// outcomes a user can act on.
//
// Reading (open_file.h) opens without blocking and only regular files.
// Replacing a file never leaves a torn one: the new contents go to a
// temporary file in the same folder as the real file (symbolic links
// resolved first), which gets the original's mode (and owner where
// permitted), is flushed to the disk and then renamed over the original.
// Creating a file never overwrites one that exists. A file ZUNO read and
// writes back is checked first to be still the one it read
// (file_identity.h).
//
// The temporary file is ".<name>.zuno-<pid>-<start>-<six letters>" beside
// the file: <pid> is the writing process and <start> when it started (in
// clock ticks since the system booted, 0 when unknown), so a name tells
// whose it is. A writer killed before its rename leaves it behind; the next
// write of the same file removes such leftovers whose writer is gone (no
// process of that number, or one that started at another time), and
// nothing else; so does removeLeftoverTemporaries for a whole folder, which
// the programs call at start for the folders they write new files into.
//
// Every failure returns false with a sentence naming the file and the cause
// in `error`; a failed write leaves the original untouched and no temporary
// file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FileIo {

// The path with every symbolic link resolved; for a file that does not
// exist, its folder resolved and its name kept. False when the folder is
// missing or a link leads nowhere.
bool resolvePath(const std::string& path, std::string& resolved, std::string& error);

// Replaces the file at path (or creates it) with bytes, atomically as above.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Creates a new file at path holding bytes; fails, touching nothing, when
// anything exists at path (then *exists, when given, is set). The name is
// taken only by the whole file: the contents go to a temporary file, which
// then gets the name by a rename (or link) that replaces nothing. *made,
// when given, describes the new file.
bool createNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                   bool* exists = nullptr, struct stat* made = nullptr);

// A file written as a stream, too long to hold in memory (a video): it grows
// in a temporary file beside path (named as above) and takes its name only
// at finish(), flushed, by a rename that replaces nothing when create is set
// (and replaces the file at path when not). Until then, and when it is
// abandoned (or destroyed unfinished), nothing new is at path. Failures name
// the file and the cause.
class StreamFile {
public:
  StreamFile() = default;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  ~StreamFile() { abandon(); }

  bool open(const std::string& path, bool create, std::string& error);
  bool isOpen() const { return fd >= 0; }
  // Where the contents go until finish(): a path a library can open.
  const std::string& temporaryPath() const { return temporaryFull; }
  bool finish(std::string& error);
  void abandon();

private:
  int fd = -1;
  int folder = -1;
  bool create = true;
  std::string path;
  std::string temporary;  // its name in the folder
  std::string temporaryFull;
};

// Removes from the folder every temporary file of this writer (any name)
// whose writer is gone, as above; nothing else. A folder that cannot be
// read is left as it is.
void removeLeftoverTemporaries(const std::string& folder);

// The writer's core, for writers that check the file before it is replaced
// (file_identity.h): where the new contents go.
struct Destination {
  int folder = -1;         // the folder, open
  std::string folderPath;  // its path, for messages
  std::string name;        // the file's name in it
  mode_t mode = 0644;      // the new file's permissions
  bool setOwner = false;   // give it owner and group (where permitted)
  uid_t owner = 0;
  gid_t group = 0;
  bool create = false;  // nothing is there: the name is taken only while it is free
};
enum class Placed { done, refused, failed };
// Writes bytes into a temporary file in the destination's folder, flushed,
// then gives it the name. stillSo, when given, is asked just before that:
// a non-empty answer says why the name must not be taken, and nothing
// changes (refused, with the answer in `what`). On failure `what` says which
// step failed and `code` why (errno, or 0). Either way no temporary file is
// left. *made, when given, gets the new file's status.
Placed place(const Destination& to, const std::vector<uint8_t>& bytes, const std::function<std::string()>& stillSo,
             struct stat* made, std::string& what, int& code);
// "what (cause)", or what alone when code is 0.
std::string because(const std::string& what, int code);
// A path's folder and last component ("." for a bare name).
std::string folderOf(const std::string& path);

// Paths, for names shown to the user and names made for them.
// The last component: the file's name without its folders.
std::string baseName(const std::string& path);
// The path with the extension (".dsk") added unless it ends with it in any
// letter case.
std::string withExtension(const std::string& path, const std::string& extension);
// A new file name for something made now: folder/zuno-YYYYMMDD-HHMMSS.ext,
// or with -N added (N from firstNumber, 2 and up) where one exists; the
// folder is made when missing. "" with the cause in error when the folder
// cannot be made or no name is free (`what` names the file in that message).
std::string newStampedPath(const std::string& folder, const std::string& extension, int firstNumber,
                           const std::string& what, std::string& error);
// Where a file named relative to the working directory is, for a message.
std::string inWorkingDirectory(const std::string& name);

// The system calls the writers use, replaceable by tests to make them fail
// (a full disk, a refused rename) or stop (a kill between the temporary
// file and its rename). The defaults are the system's own; rename is
// renameat2 (flags 0 or RENAME_NOREPLACE).
struct Seams {
  ssize_t (*write)(int fd, const void* data, std::size_t count);
  int (*fsync)(int fd);
  int (*rename)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
};
extern Seams seams;
void restoreSeams();

}  // namespace FileIo
