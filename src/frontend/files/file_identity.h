// FileIdentity: a file ZUNO read and may write back, remembered so that a
// write-back lands only on that file.
//
// Remembered when the file is read (from the descriptor it was read from):
// the path as the user named it, the path with its links resolved, the
// folder's and the file's device and inode, the file's size, modification
// time and permissions. After each write-back it describes what ZUNO wrote.
// A write-back then looks again and
//   - writes the new contents when the file is still the one remembered
//     (through a temporary file and a rename, file_io.h);
//   - writes them again when nothing is there any more (deleted or moved
//     away), and says so;
//   - refuses, touching nothing, when the path now leads to another file
//     (a link made or changed, the file or its folder replaced or moved),
//     the file was changed by another program (its size, modification
//     time or change time differ: the change time catches a rewrite whose
//     size is kept and whose modification time was set back, as touch -r,
//     rsync -t and cp -p do, since only the system sets it) or it can no
//     longer be written (its write permission taken away, a read-only file
//     system);
//   - fails, as any failed write, when something that is not a file stands
//     at its place (a folder: no write can replace it) or the writer fails.
// The write goes to the folder and name resolved when the file was read, in
// the folder opened and checked to be the one remembered, so it never
// follows a link made since. The check is made again just before the new
// contents take the file's name.
//
// Disks and their ZIP archives (media/disk_files.h) and tape recordings
// (media/tape_files.h) use it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FileIo {

class FileIdentity {
public:
  // Remembers the file at path as `read` (fstat of the descriptor it was
  // read from) describes it. readAs says what reading it was, for messages
  // ("inserted": "changed by another program since it was inserted"). False,
  // with the cause, when the path cannot be resolved: the identity then
  // stays unknown, and write-backs fail.
  bool remember(const std::string& path, const struct stat& read, const std::string& readAs, std::string& error);
  bool known() const { return !resolved.empty(); }
  // The path as named, and with its links resolved at reading.
  const std::string& path() const { return given; }
  const std::string& resolvedPath() const { return resolved; }

  enum class Outcome {
    written,       // the file holds the new contents
    writtenAgain,  // it was missing and was written again (message says so)
    refused,       // it is no longer the file read: nothing written (message says why)
    failed,        // the write failed: nothing changed (message says why)
  };
  // Writes bytes back to the file by the rules above; message says what the
  // user needs to know (for written: nothing). onlyWhereMissing: the bytes
  // replace a file that was missing when they were made, and go only where
  // it still is (else refused).
  Outcome writeBack(const std::vector<uint8_t>& bytes, std::string& message, bool onlyWhereMissing = false);

  // What is at the file's place now, by the same rules, without writing:
  // the file remembered, nothing (deleted or moved away), another file (a
  // write-back would be refused) or nothing that can be written (a write
  // would fail); why says it for the last two.
  enum class Now { same, missing, other, unusable };
  Now now(std::string& why) const;

private:
  enum class State { same, missing, other, unusable };
  // What is at the file's place now, in the folder open as folderFd; why
  // says it for other and unusable.
  State look(int folderFd, std::string& why) const;
  // The file's folder, open and checked to be the one remembered (the path
  // as named still leading to the file); -1 with the message and the
  // outcome (refused or failed) when it is not.
  int openFolder(std::string& message, Outcome& outcome) const;
  std::string since() const;

  std::string given, resolved, folder, name, readAs;
  dev_t folderDevice = 0, device = 0;
  ino_t folderInode = 0, inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};  // the status change time (st_ctim)
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool written = false;  // ZUNO has written it since it was read
};

// Where path leads now: its links resolved, also a link to a file that does
// not exist (then the path that file would have). False, with the cause,
// when its folder cannot be found.
bool whereItLeads(const std::string& path, std::string& leadsTo, std::string& error);

}  // namespace FileIo
