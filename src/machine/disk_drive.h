// DiskDrive: one of the CPC's two 3-inch floppy drives, A and B, holding one
// DSK disk image in memory (disk_image.h).
//
// On the CPC 6128 drive A is built in and drive B plugs into the disk port;
// the floppy disk controller (chips/fdc.h) reaches both as units 0 and 1 and
// one motor line spins both. The machine owns the two drives and connects them
// to the controller, which sees each through the drive interface of
// chips/floppy_drive.h (implemented here on the image). Emulated: the disk in
// the drive, its write-protect tab, the head's cylinder, and weak sectors.
// The controller times the rest (spin-up, steps, rotation: chips/fdc.h).
//
// Weak sectors: an EXTENDED image keeps a sector that read differently each
// time as several copies of its data, one after the other: a sector whose
// stored size is a multiple (2 or more) of 128 << N. Each read gives the next
// copy, round and round (copy protections read a sector twice and expect a
// difference); a write stores the same data in every copy.
//
//   loaded           a disk is inserted
//   writeProtected   the disk may not be written (decided by whoever
//                    inserts it; the controller then refuses writes and
//                    formats, and SENSE DRIVE STATUS shows WP)
//   protectSwitch    the user's write-protect switch for the drive: while
//                    it is on every disk in the drive reads as protected, as
//                    a 3-inch disk with its tab slid open does; it stays
//                    with the drive when disks come and go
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

#include "chips/floppy_drive.h"
#include "formats/dsk/disk_image.h"

class DiskDrive : public FloppyDrive {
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

  // The controller's side (chips/floppy_drive.h).
  bool diskIn() const override { return loaded; }
  bool diskWriteProtected() const override { return writeProtected || protectSwitch; }
  bool diskTwoSided() const override { return image.doubleSided; }
  uint32_t diskChanges() const override { return insertions; }
  uint8_t cylinder() const override { return currentCylinder; }
  void seek(uint8_t cylinder) override { currentCylinder = cylinder; }
  uint8_t sectorCount(unsigned head) override;
  FloppySector sector(unsigned head, uint8_t index) override;
  uint8_t gap3(unsigned head) override;
  std::size_t readSector(unsigned head, uint8_t index, uint8_t* dest, std::size_t room) override;
  uint8_t sectorByte(unsigned head, uint8_t index, std::size_t at) override;
  void writeSectorByte(unsigned head, uint8_t index, std::size_t at, uint8_t value) override;
  void markWritten(unsigned head, uint8_t index, bool deleted) override;
  bool canFormat() const override;
  bool formatTrack(unsigned head, const uint8_t* ids, unsigned count, uint8_t n, uint8_t gap, uint8_t filler) override;

  bool loaded = false;
  bool writeProtected = false;
  bool protectSwitch = false;
  uint8_t currentCylinder = 0;
  uint32_t insertions = 0;
  DiskImage image;

private:
  // The track under the head, when it has sectors; the sector at index.
  Track* formattedTrack(unsigned head);
  Sector* sectorAt(unsigned head, uint8_t index);
  // The copies a sector's data are kept in (1 for all but weak sectors).
  static unsigned copiesOf(const Sector& s);

  std::string name;
  bool hasName = false;
};
