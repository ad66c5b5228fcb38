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
// Loading also remembers which file was read (DiskFile, a FileIdentity).
// Saving writes a changed disk back to that file (symbolic links resolved
// when it was read) through a temporary file and a rename, in the image's
// format, by the rules of file_identity.h: a file deleted meanwhile is
// written again (and the user told), a file another program changed or
// replaced, a path that now leads elsewhere or a file no longer writable is
// left alone, and the changes go to an unsaved copy instead, which takes
// the disk's later write-backs. When the write fails the changes stay in
// memory and can go to a file of their own in the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/files/file_identity.h"
#include "machine/disk_drive.h"

class DiskDrive;

// Where the changes of the disk in a drive go: its own DSK file as it was
// read or, after a conflict, the unsaved copy made then (updated in place
// from then on, until another disk goes in).
// A disk read from a ZIP archive (frontend/files/zip_archive.h) is the
// archive's member: its changes go back into the archive, the other members
// kept, by the same rules and through the same writer; an archive deleted
// or moved away meanwhile is made again where it was, holding the disk
// alone (and the message says so).
struct DiskFile {
  FileIo::FileIdentity file;
  std::string conflict;  // why its own file was left alone; "" while the changes go there
  std::string member;    // the disk's name inside its ZIP archive; "" for a DSK file
  std::string note;      // what to tell about where it came from ("game.zip: GAME.DSK (...)"), or ""
};

// Reads the DSK file at path into the drive, write-protected when it cannot
// be written back (why goes to protectedBecause, "" when writable). False,
// with the drive left as it was and error saying why, when the file cannot be
// read or is not a DSK image. *file, when given, remembers the file read.
bool loadDiskFile(DiskDrive& drive, const std::string& path, std::string& error,
                  std::string* protectedBecause = nullptr, DiskFile* file = nullptr);

// Why the file at path could not be written back, or "" when it could.
std::string writeProtection(const std::string& path);

// What a write-back did.
enum class DiskSave {
  unchanged,     // the CPC had not changed the disk: nothing written
  written,       // the changes are in the disk's file (or, after a conflict, its unsaved copy)
  writtenAgain,  // its file had gone and was written again (message says so)
  diverted,      // its file is no longer the one read: left alone, the changes went to a new
                 // unsaved copy, which takes the later write-backs (message says why and where)
  failed,        // nothing written, the changes kept in memory (message says why)
};
// Writes the drive's disk back to file when the CPC has changed it; after
// written, writtenAgain and diverted the disk counts as unchanged.
DiskSave saveDiskFile(DiskDrive& drive, DiskFile& file, std::string& message);

// Writes the drive's disk, changes and all, to a new file
// "<name>-unsaved-<YYYYMMDD-HHMMSS>.dsk" in the working directory (name: the
// disk file's name without its .dsk); savedAs gets that file's name. For a
// disk whose own file could not be written. *made, when given, remembers the
// copy for later write-backs.
bool saveUnsavedCopy(DiskDrive& drive, std::string& savedAs, std::string& error, FileIo::FileIdentity* made = nullptr);

// The DSK file of a blank DATA-format disk: standard format, one side, 40
// tracks of 9 sectors of 512 bytes, IDs &C1-&C9, filled with &E5.
std::vector<uint8_t> blankDataDisk();

// Creates a blank DATA disk file at path; an existing file is never
// overwritten. The caller then loads it.
bool createBlankDisk(const std::string& path, std::string& error);

// Putting a DSK file (or the first disk image in a ZIP archive) into a drive from the front end: the command line, the
// disk dialog and zuno-batch's disk steps.
//
// The file is opened through InputFile (open_file.h): without blocking, and
// only when it is a regular file. Only the bytes the image's header says its
// tracks take are read, in steps, so a short file costs its own size. A
// failure leaves the drive empty, keeps the name for the dialog's next pass
// and says why in words: "no such file", "permission denied", "not a regular
// file (a FIFO)", "not a disk image (...)", "read error: ...".
// The bytes of the DSK file at path that its image uses; false with the cause.
// *read, when given, describes the file they were read from.
bool readDiskBytes(const char* path, std::vector<uint8_t>& bytes, std::string& cause, struct stat* read = nullptr);

// Puts the DSK file at path into the drive, write-protected when it cannot be
// written back (disk_files.h); *file, when given, remembers the file read.
bool insertDiskFile(DiskDrive& drive, const char* path, std::string& cause, DiskFile* file = nullptr);

// The sentence a message gives for a disk that failed: "X is not a disk
// image (...)", "X is not a regular file (a FIFO)", "X: no such file".
std::string diskProblem(const std::string& path, const std::string& cause);

// A note on a disk image that loaded but is cut short ("game.dsk is cut
// short: ..."), naming the file; "" for a whole one.
std::string diskShortNote(const DiskImage& image, const std::string& path);
