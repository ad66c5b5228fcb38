#include "machine/disk_drive.h"

#include <utility>

bool DiskDrive::insertBytes(const std::string& path, std::vector<uint8_t> bytes, bool protect) {
  eject();
  name = path;
  hasName = true;
  if (!image.load(std::move(bytes))) return false;
  loaded = true;
  writeProtected = protect;
  return true;
}

void DiskDrive::eject() {
  image = DiskImage{};
  name.clear();
  name.shrink_to_fit();
  hasName = false;
  loaded = false;
  writeProtected = false;
  ++insertions;
}
