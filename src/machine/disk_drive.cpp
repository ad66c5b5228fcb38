#include "machine/disk_drive.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the part of a DSK file that the image uses; a file that cannot be
// opened or read gives fewer bytes (or none).
std::vector<uint8_t> readFile(const char* path) {
  std::vector<uint8_t> bytes;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return bytes;
  bytes.resize(DiskImage::headerSize);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  if (bytes.size() < DiskImage::headerSize || DiskImage::identify(bytes.data()) == DiskImage::Kind::none)
    return bytes;
  // Only as much of the file as the header's tracks take, in steps, so that
  // a short file costs only its own size.
  const std::size_t limit = DiskImage::extent(bytes.data());
  while (bytes.size() < limit) {
    const std::size_t have = bytes.size();
    const std::size_t step = std::min<std::size_t>(limit - have, 1 << 18);
    bytes.resize(have + step);
    const std::size_t got = std::fread(bytes.data() + have, 1, step, file.get());
    bytes.resize(have + got);
    if (got < step) break;
  }
  return bytes;
}

}  // namespace

bool DiskDrive::insert(const char* path) {
  eject();  // the old disk goes before the new one is read
  return insertBytes(path, path ? readFile(path) : std::vector<uint8_t>{});
}

bool DiskDrive::insertBytes(const char* path, std::vector<uint8_t> file) {
  eject();
  name = path ? path : "";
  hasName = true;
  if (!image.load(std::move(file))) return false;
  loaded = true;
  return true;
}

void DiskDrive::eject() {
  image = DiskImage{};
  name.clear();
  name.shrink_to_fit();
  hasName = false;
  loaded = false;
  ++insertions;
}
