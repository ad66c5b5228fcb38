// File access for the user's files (disk images and the like), with the
// outcomes a user can act on.
//
// Reading (open_file.h) opens without blocking and only regular files.
// Replacing a file never leaves a torn one: the new contents go to a
// temporary file in the same folder as the real file (symbolic links
// resolved first), which gets the original's mode (and owner where
// permitted), is flushed to the disk and then renamed over the original.
// Creating a file never overwrites one that exists.
//
// Every failure returns false with a sentence naming the file and the cause
// in `error`; a failed write leaves the original untouched and no temporary
// file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
// anything exists at path (then *exists, when given, is set). The contents
// arrive whole or not at all.
bool createNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                   bool* exists = nullptr);

// Paths, for names shown to the user and names made for them.
// The last component: the file's name without its folders.
std::string baseName(const std::string& path);
// The path with the extension (".dsk") added unless it ends with it in any
// letter case.
std::string withExtension(const std::string& path, const std::string& extension);
// Where a file named relative to the working directory is, for a message.
std::string inWorkingDirectory(const std::string& name);

// The system calls the writers use, replaceable by tests to make them fail
// (a full disk, a refused rename). The defaults are the system's own.
struct Seams {
  ssize_t (*write)(int fd, const void* data, std::size_t count);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
extern Seams seams;
void restoreSeams();

}  // namespace FileIo
