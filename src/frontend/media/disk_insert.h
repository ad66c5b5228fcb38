// Putting a DSK file into a drive from the front end: the command line, the
// disk dialog and zuno-batch's disk steps.
//
// The file is opened through InputFile (open_file.h): without blocking, and
// only when it is a regular file. Only the bytes the image's header says its
// tracks take are read, in steps, so a short file costs its own size. A
// failure leaves the drive empty, keeps the name for the dialog's next pass
// and says why in words: "no such file", "permission denied", "not a regular
// file (a FIFO)", "not a disk image (...)", "read error: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk_drive.h"

// The bytes of the DSK file at path that its image uses; false with the cause.
bool readDiskBytes(const char* path, std::vector<uint8_t>& bytes, std::string& cause);

// Puts the DSK file at path into the drive, write-protected when it cannot be
// written back (disk_files.h).
bool insertDiskFile(DiskDrive& drive, const char* path, std::string& cause);

// The sentence a message gives for a disk that failed: "X is not a disk
// image (...)", "X is not a regular file (a FIFO)", "X: no such file".
std::string diskProblem(const std::string& path, const std::string& cause);
