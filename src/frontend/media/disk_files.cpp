/*
 * Carries DSK images between files and drives, plain or inside a ZIP archive, and creates blank
 * ones. loadDiskFile and insertDiskFile both read through readDiskSource, ask writeProtection
 * whether changes could go back, insert the bytes and record the source in a DiskFile.
 * saveDiskFile depends on that record: it writes to the remembered file or archive member, or,
 * when that is refused, has saveUnsavedCopy make a new file and puts its identity into the record.
 * The image's modified flag is cleared only after a successful write, so a failed save can be
 * tried again.
 */
#include "frontend/media/disk_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "frontend/files/file_io.h"
#include "formats/open_file.h"
#include "frontend/files/zip_archive.h"
#include "formats/dsk/disk_image.h"
#include "machine/disk_drive.h"

namespace {

std::string folderOf(const std::string& path) {
  // "/tmp/a.dsk" gives "/tmp", "/a.dsk" gives "/", and a bare "a.dsk" gives ".", so the result can
  // always be passed to stat and access.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string writeProtection(const std::string& path) {
  std::string target, error;
  // The tests look at the file a symbolic link leads to, and at that file's folder, since that is
  // where a write-back goes. The first test that fails supplies the reason.
  if (!FileIo::resolvePath(path, target, error)) return error;
  // A failing statvfs decides nothing by itself; the tests below still run.
  struct statvfs fs {};
  if (::statvfs(target.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "it lies on a read-only file system";
  struct stat file {};
  if (::stat(target.c_str(), &file) != 0) return "it cannot be examined (" + std::string(std::strerror(errno)) + ")";
  // 0222 covers the write bits of owner, group and others. The mode is tested apart from access(),
  // which grants the superuser writing regardless of these bits.
  if ((file.st_mode & 0222) == 0) return "the file has no write permission";
  if (::access(target.c_str(), W_OK) != 0)
    return errno == EROFS ? "it lies on a read-only file system"
                          : "the file cannot be written (" + std::string(std::strerror(errno)) + ")";
  const std::string folder = folderOf(target);
  struct stat dir {};
  // Making and renaming a file in a folder takes write and search permission on it, hence W_OK
  // together with X_OK.
  if (::stat(folder.c_str(), &dir) != 0 || (dir.st_mode & 0222) == 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + folder + " is not writable";
  // An actual open catches refusals that mode bits and access() do not show. Without O_TRUNC or
  // O_CREAT it leaves the contents alone, and O_NONBLOCK keeps it from hanging on a FIFO.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "it cannot be opened for writing (" + std::string(std::strerror(errno)) + ")";
  ::close(fd);
  return "";
}

namespace {

// Remembers the file a disk was read from; a file whose path cannot be
// resolved stays unknown (it is write-protected: writeProtection fails too).
void rememberDiskFile(DiskFile* file, const std::string& path, const struct stat& read, const Zip::Image* image) {
  if (!file) return;
  *file = DiskFile{};
  std::string ignored;
  // What a ZUNO killed while writing left beside it goes (the disk's
  // folder is one ZUNO writes to).
  if (file->file.remember(path, read, "inserted", ignored))
    FileIo::removeLeftoverTemporaries(FileIo::folderOf(file->file.resolvedPath()));
  // A member name is what later sends saveDiskFile down the archive path; for a plain DSK file it
  // stays empty.
  if (image) {
    file->member = image->member;
    file->note = Zip::describe(FileIo::baseName(path), *image);
  }
}

// The disk image in a ZIP archive at path; false with the cause. *read
// describes the archive file.
bool readZippedDisk(const char* path, Zip::Image& image, std::string& cause, struct stat* read) {
  InputFile file;
  if (!file.open(path, cause)) return false;
  // Taken from the opened file and not from the path, which may lead to another file by now.
  if (read) *read = file.status();
  std::vector<uint8_t> archive;
  // One byte beyond the limit is asked for, so that an archive of exactly the limit can be told
  // from a larger one.
  file.append(archive, Zip::archiveLimit + 1);
  if (file.failed) {
    cause = file.cause;
    return false;
  }
  if (archive.size() > Zip::archiveLimit) {
    cause = "not a disk image (an archive larger than 1 GiB)";
    return false;
  }
  if (!Zip::readImage(archive, Zip::Kind::disk, image, cause)) {
    cause = "refused as an archive: " + cause;
    return false;
  }
  // A header cut short reads as zeros past the member's end.
  uint8_t header[DiskImage::headerSize] = {};
  // Copies no more than the member holds: a member shorter than a header must not be read past its
  // end.
  std::copy_n(image.bytes.begin(), std::min(image.bytes.size(), DiskImage::headerSize), header);
  if (DiskImage::identify(header) == DiskImage::Kind::none) {
    cause = "not a disk image (its member " + image.member + " has no \"MV - CPC\" or \"EXTENDED\" at its start)";
    return false;
  }
  return true;
}

// The disk's bytes from a DSK file or a ZIP archive; image is set for an archive.
bool readDiskSource(const std::string& path, std::vector<uint8_t>& bytes, std::string& cause, struct stat* read,
                    Zip::Image& image, bool& zipped) {
  zipped = Zip::isZipFile(path);
  if (!zipped) return readDiskBytes(path.c_str(), bytes, cause, read);
  if (!readZippedDisk(path.c_str(), image, cause, read)) return false;
  bytes = std::move(image.bytes);
  // A moved-from vector has unspecified contents; clearing it makes it empty for certain. The
  // member's name stays in image for rememberDiskFile.
  image.bytes.clear();
  return true;
}

}  // namespace

bool loadDiskFile(DiskDrive& drive, const std::string& path, std::string& error, std::string* protectedBecause,
                  DiskFile* file) {
  std::vector<uint8_t> bytes;
  std::string cause;
  struct stat read {};
  Zip::Image image;
  bool zipped = false;
  if (!readDiskSource(path, bytes, cause, &read, image, zipped)) {
    error = diskProblem(path, cause);
    return false;
  }
  // Settled before the insertion, because the drive takes the write-protect flag together with the
  // bytes.
  const std::string why = writeProtection(path);
  if (!drive.insertBytes(path, std::move(bytes), !why.empty())) {
    error = diskProblem(path, "not a disk image");
    return false;
  }
  // Both outputs are set only once the disk is in: after a failure *protectedBecause and *file
  // still hold what they held before.
  if (protectedBecause) *protectedBecause = why;
  rememberDiskFile(file, path, read, zipped ? &image : nullptr);
  return true;
}

DiskSave saveDiskFile(DiskDrive& drive, DiskFile& file, std::string& message) {
  message.clear();
  if (!drive.modified()) return DiskSave::unchanged;
  // Without a remembered path, the drive's own name for the disk serves, so that messages can
  // still name it.
  const std::string name = file.file.path().empty() ? (drive.fileName() ? drive.fileName() : "") : file.file.path();
  if (name.empty()) {
    message = "the changed disk has no file to be written to";
    return DiskSave::failed;
  }
  std::vector<uint8_t> bytes = drive.image.serialise();
  // Checked before any file is touched: writing an empty result would destroy the disk's file.
  if (bytes.empty()) {
    message = "cannot write " + name + ": the changed disk cannot be laid out as a DSK file";
    return DiskSave::failed;
  }
  // Into its archive: the archive as it is now, with the disk replaced; an
  // archive that is gone is made anew, holding the disk alone. An archive
  // another program changed or replaced is not read (writeBack refuses it).
  bool newArchive = false;
  // Starts as refused: when the archive is neither the same, missing nor unusable, no branch below
  // sets it, and the changes go to an unsaved copy.
  FileIo::FileIdentity::Outcome outcome = FileIo::FileIdentity::Outcome::refused;
  // After a conflict file.file is a plain DSK copy while member is still set; the test of conflict
  // keeps a ZIP archive from being written into that copy.
  if (!file.member.empty() && file.conflict.empty()) {
    std::vector<uint8_t> archive, rebuilt;
    std::string cause;
    const FileIo::FileIdentity::Now now = file.file.now(message);
    newArchive = now == FileIo::FileIdentity::Now::missing;
    if (now == FileIo::FileIdentity::Now::same || newArchive) {
      // The new archive is built completely in memory, so a failure here leaves the one on disk
      // untouched. replaceMember runs only if the archive could be read.
      const bool built = newArchive ? Zip::newArchive(file.member, bytes, rebuilt, cause)
                                    : readRegularFile(name.c_str(), Zip::archiveLimit, archive, cause) &&
                                          Zip::replaceMember(archive, file.member, bytes, rebuilt, cause);
      if (!built) {
        message = "cannot write " + file.member + " back into " + name + ": " + cause;
        return DiskSave::failed;
      }
      bytes = std::move(rebuilt);
      outcome = file.file.writeBack(bytes, message, newArchive);
    } else if (now == FileIo::FileIdentity::Now::unusable) {
      message = "cannot write " + file.member + " back into " + name + ": " + message + "; nothing was written";
      return DiskSave::failed;
    }
  } else {
    outcome = file.file.writeBack(bytes, message);
  }
  switch (outcome) {
    case FileIo::FileIdentity::Outcome::written: drive.image.modified = false; return DiskSave::written;
    case FileIo::FileIdentity::Outcome::writtenAgain:
      drive.image.modified = false;
      if (newArchive) message += " as a new archive holding " + file.member + " alone";
      return DiskSave::writtenAgain;
    case FileIo::FileIdentity::Outcome::failed: return DiskSave::failed;
    case FileIo::FileIdentity::Outcome::refused: break;
  }
  // Not the file that was read: it stays as the other program left it, and
  // the changes go to a copy of their own.
  const std::string conflict = message;
  std::string copy, error;
  FileIo::FileIdentity made;
  if (!saveUnsavedCopy(drive, copy, error, &made)) {
    // Neither the record nor the modified flag has changed at this point, so the next save goes
    // through the same steps again.
    message = conflict + "; no unsaved copy could be made either, so the changes stay in memory: " + error;
    return DiskSave::failed;
  }
  // Later saves now go to the copy. The first conflict is kept as the reason, even if the copy
  // itself is changed by another program and a further copy is made.
  file.file = made;
  if (file.conflict.empty()) file.conflict = conflict;
  drive.image.modified = false;
  message = conflict + "; its changes were saved as " + FileIo::inWorkingDirectory(copy) + ", and " + name +
            " was left as it is";
  return DiskSave::diverted;
}

bool saveUnsavedCopy(DiskDrive& drive, std::string& savedAs, std::string& error, FileIo::FileIdentity* made) {
  if (!drive.loaded) {
    error = "the drive holds no disk";
    return false;
  }
  std::string base = nameOf(drive.fileName() ? drive.fileName() : "");
  // Either extension goes, in any case of letters: "Boulder.DSK" gives "Boulder". The size test
  // leaves a name that is nothing but ".dsk" as it is.
  if (base.size() > 4 && (strcasecmp(base.c_str() + base.size() - 4, ".dsk") == 0 ||
                          strcasecmp(base.c_str() + base.size() - 4, ".zip") == 0))
    base.resize(base.size() - 4);
  if (base.empty()) base = "disk";
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp is 8 + 1 + 6 = 15 characters plus the terminating null, well within the 32 bytes. It
  // is in local time.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::vector<uint8_t> file = drive.image.serialise();
  if (file.empty()) {
    error = "the changed disk cannot be laid out as a DSK file";
    return false;
  }
  // Two disks of the same name saved in the same second: the second gets a number.
  for (int attempt = 1; attempt < 100; ++attempt) {
    savedAs = base + "-unsaved-" + stamp;
    // The first attempt has no number, the next ones end in -2 to -99.
    if (attempt > 1) savedAs += '-' + std::to_string(attempt);
    savedAs += ".dsk";
    struct stat existing {};
    // lstat instead of stat, so that a symbolic link leading nowhere also counts as a taken name.
    if (::lstat(savedAs.c_str(), &existing) == 0) continue;
    struct stat written {};
    if (!FileIo::createNewFile(savedAs, file, error, nullptr, &written)) return false;
    // The status of the file just created goes along, tying the identity to that very file.
    if (made) made->remember(FileIo::inWorkingDirectory(savedAs), written, "made", error);
    return true;
  }
  error = "cannot create " + savedAs + ": too many files of that name exist already";
  return false;
}

std::vector<uint8_t> blankDataDisk() {
  constexpr int tracks = 40, sectors = 9, sectorSize = 512;
  // With the DSK format's 256-byte track header this is 256 + 9 * 512 = 4864 bytes, or &1300.
  constexpr std::size_t trackSize = DiskImage::trackInfoSize + sectors * sectorSize;
  // Filling everything with &E5 also empties the directory: readDiskDirectory skips entries whose
  // first byte is not 0. The headers are cleared and written over this below.
  std::vector<uint8_t> file(DiskImage::headerSize + tracks * trackSize, 0xE5);
  uint8_t* header = file.data();
  std::memset(header, 0, DiskImage::headerSize);
  // The text is exactly 34 (&22) bytes, copied without its terminating null, and ends where the
  // next field begins.
  std::memcpy(header, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  std::memcpy(header + 0x22, "ZUNO", 4);
  header[0x30] = tracks;
  header[0x31] = 1;
  // Low byte first: &1300 is stored as &00, &13.
  header[0x32] = static_cast<uint8_t>(trackSize);
  header[0x33] = static_cast<uint8_t>(trackSize >> 8);
  for (int t = 0; t < tracks; ++t) {
    uint8_t* info = file.data() + DiskImage::headerSize + t * trackSize;
    std::memset(info, 0, DiskImage::trackInfoSize);
    std::memcpy(info, "Track-Info\r\n", 12);
    info[0x10] = static_cast<uint8_t>(t);
    // Size code 2 stands for 128 << 2 = 512 bytes and must agree with sectorSize, as must entry[3]
    // below.
    info[0x14] = 2;
    info[0x15] = sectors;
    info[0x16] = 0x4E;
    info[0x17] = 0xE5;
    for (int s = 0; s < sectors; ++s) {
      // Eight bytes describe a sector: track, side, ID and size code come first. The side and the
      // last four bytes stay 0 from the memset.
      uint8_t* entry = info + 0x18 + 8 * s;
      entry[0] = static_cast<uint8_t>(t);
      entry[2] = static_cast<uint8_t>(0xC1 + s);
      entry[3] = 2;
    }
  }
  return file;
}

bool createBlankDisk(const std::string& path, std::string& error) {
  return FileIo::createNewFile(path, blankDataDisk(), error);
}

bool readDiskBytes(const char* path, std::vector<uint8_t>& bytes, std::string& cause, struct stat* read) {
  InputFile file;
  if (file.open(path, cause)) {
    if (read) *read = file.status();
    // Read in two steps: the header first, then as much as it says the tracks take. bytes must be
    // empty on entry, because append adds to it and all of it is then copied into the fixed-size
    // header.
    file.append(bytes, DiskImage::headerSize);
    // A header cut short reads as zeros past the end of the file.
    uint8_t header[DiskImage::headerSize] = {};
    std::copy(bytes.begin(), bytes.end(), header);
    // Tested before the contents, since a read error also leaves few bytes and would otherwise
    // pass for an empty or short file.
    if (file.failed) {
      cause = file.cause;
    } else if (bytes.empty()) {
      cause = "not a disk image (the file is empty)";
    } else if (DiskImage::identify(header) == DiskImage::Kind::none) {
      cause = bytes.size() < DiskImage::headerSize ? "not a disk image (shorter than a DSK header)"
                                                   : "not a disk image (no \"MV - CPC\" or \"EXTENDED\" at its start)";
    } else {
      const std::size_t extent = DiskImage::extent(header);
      // Running out of file is no failure: a disk cut short is still returned, and diskShortNote
      // words the warning. Data beyond the extent is not asked for.
      if (extent > bytes.size()) file.append(bytes, extent - bytes.size());
      if (!file.failed) return true;
      cause = file.cause;
    }
  }
  return false;
}

bool insertDiskFile(DiskDrive& drive, const char* path, std::string& cause, DiskFile* file) {
  std::vector<uint8_t> bytes;
  struct stat read {};
  Zip::Image image;
  bool zipped = false;
  if (readDiskSource(path, bytes, cause, &read, image, zipped)) {
    if (drive.insertBytes(path, std::move(bytes), !writeProtection(path).empty())) {
      rememberDiskFile(file, path, read, zipped ? &image : nullptr);
      return true;
    }
    // The header was recognised, but the drive did not accept the image.
    cause = "not a disk image";
  }
  // The drive ends up empty, with the name kept for the dialog.
  drive.insertBytes(path, {}, false);
  return false;
}

std::string diskProblem(const std::string& path, const std::string& cause) {
  // rfind with position 0 compares just the start of cause. The space in "not " matters: "not a
  // disk image" is joined with " is ", whereas "no such file" gets a colon.
  return path + (cause.rfind("not ", 0) == 0 ? " is " : ": ") + cause;
}

std::string diskShortNote(const DiskImage& image, const std::string& path) {
  const DiskImage::Shortfall& cut = image.shortfall;
  // A headerBytes of 0 marks an image that is whole.
  if (cut.headerBytes == 0) return "";
  // Rounds to the nearest KB: 194816 bytes give (194816 + 512) / 1024 = 190.
  const auto kb = [](std::size_t bytes) { return std::to_string((bytes + 512) / 1024); };
  return FileIo::baseName(path) + " is cut short (" + kb(cut.fileBytes) + " of " + kb(cut.headerBytes) +
         " KB): its header gives " + std::to_string(cut.tracks) + " tracks, the file holds " +
         std::to_string(cut.wholeTracks) +
         " of them whole; the rest read as unformatted, so a program on them fails to load. A whole copy of the "
         "disk is needed";
}
