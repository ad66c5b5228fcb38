// DiskDrive: the CPC's two 3-inch floppy drives, A and B, each holding one
// DSK disk image read whole into memory (disk_image.h).
//
// On the CPC 6128 drive A is built in and drive B plugs into the disk port;
// the floppy disk controller (fdc.h) reaches both as units 0 and 1 and one
// motor line spins both. Emulated: the image in the drive and the head's
// cylinder. Not emulated: spin-up, stepping time, write protection and
// writing of any kind - a disk is only read, and its file is opened
// read-only, read at insertion and closed at once.
//
//   loaded           an image is inserted
//   currentCylinder  where the head is; SEEK and RECALIBRATE move it, and
//                    inserting or ejecting a disk leaves it where it is
//   image            the disk, replaced at each insertion
//   insertions       counts insertions and ejections, so that the FDC can
//                    tell the disk it searched from the disk in the drive now
//
// A file whose first 8 bytes are not a DSK identification is rejected: the
// drive is left empty, with the rejected file's name kept for the dialog.
// Files that cannot be opened or read are rejected the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk_image.h"

class DiskDrive {
public:
  ~DiskDrive() { eject(); }

  // Reads the DSK file at path into the drive; false when it is not a DSK
  // image (the drive is then empty).
  bool insert(const char* path);
  // The same with the file's bytes already read; name stands for the path.
  bool insertBytes(const char* name, std::vector<uint8_t> file);
  // Frees the image; the drive becomes empty and has no file name.
  void eject();
  // The path of the last insertion, successful or not; null when none.
  const char* fileName() const { return hasName ? name.c_str() : nullptr; }

  bool loaded = false;
  uint8_t currentCylinder = 0;
  uint32_t insertions = 0;
  DiskImage image;

private:
  std::string name;
  bool hasName = false;
};

