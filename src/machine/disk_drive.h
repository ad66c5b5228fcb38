// DiskDrive: one of the CPC's two 3-inch floppy drives, A and B, holding one
// DSK disk image in memory (disk_image.h).
//
// On the CPC 6128 drive A is built in and drive B plugs into the disk port;
// the floppy disk controller (fdc.h) reaches both as units 0 and 1 and one
// motor line spins both. The machine owns the two drives and connects them to
// the controller. Emulated: the disk in the drive, its write-protect tab and
// the head's cylinder. Not emulated: spin-up and stepping time.
//
//   loaded           a disk is inserted
//   writeProtected   the disk may not be written (decided by whoever
//                    inserts it; the controller then refuses writes and
//                    formats, and SENSE DRIVE STATUS shows WP)
//   currentCylinder  where the head is; SEEK and RECALIBRATE move it, and
//                    inserting or ejecting a disk leaves it where it is
//   image            the disk, replaced at each insertion; image.modified
//                    tells that the CPC wrote to it
//   insertions       counts insertions and ejections, so that the FDC can
//                    tell the disk it searched from the disk in the drive now
//
// The drive knows no files: the front end reads a DSK file and inserts its
// bytes, and writes a modified image back (serialise) before it ejects or
// replaces it. Ejecting drops the image, changes and all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk_image.h"

class DiskDrive {
public:
  // Puts the disk whose DSK file bytes are given into the drive; name is the
  // file's path. False when the bytes are not a DSK image: the drive is then
  // empty, with the rejected name kept.
  bool insertBytes(const std::string& name, std::vector<uint8_t> bytes, bool writeProtected);
  // Drops the disk; the drive becomes empty and has no file name.
  void eject();
  // The path of the last insertion, successful or not; null when none.
  const char* fileName() const { return hasName ? name.c_str() : nullptr; }
  // A disk is in that the CPC has written to since it was inserted or saved.
  bool modified() const { return loaded && image.modified; }

  bool loaded = false;
  bool writeProtected = false;
  uint8_t currentCylinder = 0;
  uint32_t insertions = 0;
  DiskImage image;

private:
  std::string name;
  bool hasName = false;
};
