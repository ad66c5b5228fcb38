/*
 * Reads a disk image in two steps, the header first and then as many bytes as that header calls
 * for, and hands them to the drive. Each stage leaves its reason in the same cause string, which
 * diskProblem can turn into a sentence.
 */
#include "frontend/media/disk_insert.h"

#include <algorithm>
#include <vector>

#include "frontend/media/disk_files.h"
#include "frontend/files/open_file.h"
#include "machine/disk_image.h"

// bytes must come in empty: the first read appends to it, and all of it is then copied into the
// fixed header buffer.
bool readDiskBytes(const char* path, std::vector<uint8_t>& bytes, std::string& cause) {
  InputFile file;
  if (file.open(path, cause)) {
    file.append(bytes, DiskImage::headerSize);
    // A header cut short reads as zeros past the end of the file.
    uint8_t header[DiskImage::headerSize] = {};
    std::copy(bytes.begin(), bytes.end(), header);
    if (file.failed) {
      cause = file.cause;
    } else if (bytes.empty()) {
      cause = "not a disk image (the file is empty)";
    } else if (DiskImage::identify(header) == DiskImage::Kind::none) {
      cause = bytes.size() < DiskImage::headerSize
                  ? "not a disk image (shorter than a DSK header)"
                  : "not a disk image (no \"MV - CPC\" or \"EXTENDED\" at its start)";
    } else {
      const std::size_t extent = DiskImage::extent(header);
      if (extent > bytes.size()) file.append(bytes, extent - bytes.size());
      if (!file.failed) return true;
      cause = file.cause;
    }
  }
  return false;
}

bool insertDiskFile(DiskDrive& drive, const char* path, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (readDiskBytes(path, bytes, cause)) {
    if (drive.insertBytes(path, std::move(bytes), !writeProtection(path).empty())) return true;
    cause = "not a disk image";
  }
  // The drive ends up empty, with the name kept for the dialog.
  drive.insertBytes(path, {}, false);
  return false;
}

std::string diskProblem(const std::string& path, const std::string& cause) {
  // rfind with position 0 tests only the start: "not a disk image" gets " is ", while "permission
  // denied" gets ": ".
  return path + (cause.rfind("not ", 0) == 0 ? " is " : ": ") + cause;
}
