// Disk files: DSK images between the user's files and the drives.
//
// Loading reads a DSK file without blocking (regular files only) and decides
// at once whether the disk is write-protected: it is when its changes could
// not be written back, i.e. when
//   - the file has no write permission bit in its mode (this counts for the
//     superuser too),
//   - its folder is not writable (its mode bits, for the superuser too, or
//     the folder's access rights), since the new file is made there,
//   - it lies on a read-only file system, or
//   - it cannot be opened for writing.
// Saving writes a changed disk back to its own file (symbolic links
// resolved) through a temporary file and a rename, in the image's format;
// when that fails the changes stay in memory and can go to a file of their
// own in the working directory instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk_drive.h"

class DiskDrive;

// Reads the DSK file at path into the drive, write-protected when it cannot
// be written back (why goes to protectedBecause, "" when writable). False,
// with the drive left as it was and error saying why, when the file cannot be
// read or is not a DSK image.
bool loadDiskFile(DiskDrive& drive, const std::string& path, std::string& error,
                  std::string* protectedBecause = nullptr);

// Why the file at path could not be written back, or "" when it could.
std::string writeProtection(const std::string& path);

// Writes the drive's disk back to its file when the CPC has changed it
// (nothing to do otherwise); the disk then counts as unchanged. False, with
// the changes kept and error saying why, when the file cannot be written.
bool saveDiskFile(DiskDrive& drive, std::string& error);

// Writes the drive's disk, changes and all, to a new file
// "<name>-unsaved-<YYYYMMDD-HHMMSS>.dsk" in the working directory (name: the
// disk file's name without its .dsk); savedAs gets that file's name. For a
// disk whose own file could not be written.
bool saveUnsavedCopy(DiskDrive& drive, std::string& savedAs, std::string& error);

// The DSK file of a blank DATA-format disk: standard format, one side, 40
// tracks of 9 sectors of 512 bytes, IDs &C1-&C9, filled with &E5.
std::vector<uint8_t> blankDataDisk();

// Creates a blank DATA disk file at path; an existing file is never
// overwritten. The caller then loads it.
bool createBlankDisk(const std::string& path, std::string& error);

// Putting a DSK file into a drive from the front end: the command line, the
// disk dialog and zuno-batch's disk steps.
//
// The file is opened through InputFile (open_file.h): without blocking, and
// only when it is a regular file. Only the bytes the image's header says its
// tracks take are read, in steps, so a short file costs its own size. A
// failure leaves the drive empty, keeps the name for the dialog's next pass
// and says why in words: "no such file", "permission denied", "not a regular
// file (a FIFO)", "not a disk image (...)", "read error: ...".
// The bytes of the DSK file at path that its image uses; false with the cause.
bool readDiskBytes(const char* path, std::vector<uint8_t>& bytes, std::string& cause);

// Puts the DSK file at path into the drive, write-protected when it cannot be
// written back (disk_files.h).
bool insertDiskFile(DiskDrive& drive, const char* path, std::string& cause);

// The sentence a message gives for a disk that failed: "X is not a disk
// image (...)", "X is not a regular file (a FIFO)", "X: no such file".
std::string diskProblem(const std::string& path, const std::string& cause);
