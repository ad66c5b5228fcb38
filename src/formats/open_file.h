// Opening the user's files for reading: disks and firmware.
//
// A name on the command line or in a dialog may be anything: a FIFO that
// would block an open() for ever, a folder, a device, a file of gigabytes.
// InputFile opens without blocking and accepts regular files only; every
// refusal comes with its cause in words, ready for a message that names the
// file ("no such file", "permission denied", "not a regular file (a FIFO)").
// Reads are bounded by the caller, and buffers grow with what the file
// really holds, never to a size a header claims.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InputFile {
public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. False, with the cause in `cause`, when the file
  // does not exist, cannot be read or is not a regular file.
  bool open(const char* path, std::string& cause);
  void close();
  bool isOpen() const { return fd >= 0; }
  // What the open file is (its fstat when it was opened): which file was
  // read, for a write-back that must go to the same one (file_identity.h).
  const struct stat& status() const { return opened; }

  // Reads up to n bytes into dest; the count read, short only at the end of
  // the file. On a read error `failed` is set and `cause` says why.
  std::size_t read(uint8_t* dest, std::size_t n);
  // Appends at most n bytes of what follows to bytes, growing it in steps
  // as the data arrive; the count appended.
  std::size_t append(std::vector<uint8_t>& bytes, std::size_t n);

  bool failed = false;
  std::string cause;

private:
  int fd = -1;
  struct stat opened {};
};

// Reads at most maxBytes from the start of the regular file at path. False,
// with the cause, when it cannot be opened or read; a file longer than
// maxBytes is not an error (bytes holds its first maxBytes).
bool readRegularFile(const char* path, std::size_t maxBytes, std::vector<uint8_t>& bytes, std::string& cause);

// The cause of a failed open() or stat() (errno) in words.
std::string openErrorCause(int error);
