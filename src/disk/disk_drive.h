// DiskDrive: drives A and B, each holding one DSK image read into memory.
#pragma once

class DiskDrive {
public:
  bool insert(const char* path);
  void eject();
  // The path of the last insertion, successful or not; null when none.
  const char* fileName() const;
};

extern DiskDrive diskDrives[2];  // drive A, drive B
