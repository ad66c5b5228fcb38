// FloppyDrive: a floppy drive and the disk in it, as the disk controller
// (fdc.h) sees them through its drive cable.
//
// On the CPC 6128 the controller reaches drive A (built in) and drive B (the
// disk port) as units 0 and 1; one motor line spins both. The controller
// knows neither the drives nor the disk image format: the machine connects
// two drives that implement this interface (machine/disk_drive.h: a DSK image
// in memory), and anything else that does can stand in for them (a test's
// drive, another image format).
//
// The head stands over one cylinder; the controller picks a side (head 0 or
// 1) per command. A track is what passes under the head in one revolution:
// from the index hole, the sectors in their recorded order (index 0 first),
// each with its ID field and its data. A track with no sectors (unformatted,
// or absent from the image) has no address marks: the controller reports MA.
//
//   drive and disk       diskIn            a disk is in (with the motor on: RDY)
//                        diskWriteProtected  the disk's tab: no write, no format (WP)
//                        diskTwoSided      the disk has two sides (TS)
//                        diskChanges       counts insertions and ejections: the
//                                          disk a command started on is still in
//                                          while the count stays the same
//   head                 cylinder, seek    where the head is; seek moves it (T0
//                                          when at 0); no disk needed
//   track under a head   sectorCount       sectors passing under that head
//                        sector(i)         ID C H R N, recorded ST1/ST2, data size
//                        gap3              the track's GAP#3 as formatted
//   data                 readSector, sectorByte, writeSectorByte, markWritten
//   format               canFormat, formatTrack
//
// Recorded status: what the disk's surface gives when read, in the
// controller's own bits (ST1: DE 0x20, ND 0x04, MA 0x01; ST2: CM 0x40 deleted
// data mark, DD 0x20, MD 0x01). A written sector loses its errors and takes
// the data mark it was written with.
//
// Time is the controller's: it turns the disk by the clock (300 rpm from the
// index hole) and lays the track out from the sector IDs and GAP#3 (fdc.h),
// so a drive only says what is on the track, in its recorded order.
//
// Weak sectors: a sector recorded as several copies of its data (the disk
// read differently each time it was imaged) gives the next copy at each
// readSector; sectorByte and writes use the first.
#pragma once

#include <cstddef>
#include <cstdint>

// One sector of a track, as its ID field and data mark record it.
struct FloppySector {
  uint8_t c = 0, h = 0, r = 0, n = 0;  // the ID, compared byte for byte by the controller
  uint8_t st1 = 0, st2 = 0;            // the recorded status (see above)
  uint32_t size = 0;                   // bytes of data the disk holds for it (one copy)
  // Weak sectors (data that read differently each time) kept as several
  // copies of their data: how many this sector has; 0 when the drive keeps
  // none, and the data read the same every time.
  uint8_t weakCopies = 0;
};

class FloppyDrive {
public:
  static constexpr uint8_t deletedMark = 0x40;  // ST2 CM: the sector holds deleted data

  // The disk.
  virtual bool diskIn() const = 0;
  virtual bool diskWriteProtected() const = 0;
  virtual bool diskTwoSided() const = 0;
  virtual uint32_t diskChanges() const = 0;

  // The head.
  virtual uint8_t cylinder() const = 0;
  virtual void seek(uint8_t cylinder) = 0;

  // The track under the given head at the head's cylinder; no disk reads
  // as a track of no sectors.
  virtual uint8_t sectorCount(unsigned head) = 0;
  // Sector `index` (below sectorCount) of that track.
  virtual FloppySector sector(unsigned head, uint8_t index) = 0;
  virtual uint8_t gap3(unsigned head) = 0;

  // Copies at most `room` bytes of the sector's data (of a weak sector: its
  // next copy) to dest; returns the count copied.
  virtual std::size_t readSector(unsigned head, uint8_t index, uint8_t* dest, std::size_t room) = 0;
  // Byte `at` of the sector's data (0 past its size).
  virtual uint8_t sectorByte(unsigned head, uint8_t index, std::size_t at) = 0;
  // Stores byte `at` of the sector's data (nothing past its size).
  virtual void writeSectorByte(unsigned head, uint8_t index, std::size_t at, uint8_t value) = 0;
  // The sector was written whole: no recorded error any more, and the data
  // mark it was written with (deleted or not).
  virtual void markWritten(unsigned head, uint8_t index, bool deleted) = 0;

  // Whether a track at the head's cylinder can be formatted at all.
  virtual bool canFormat() const = 0;
  // Lays out the track under the head anew: count sectors with the IDs in
  // ids (C H R N, 4 bytes each), 128 << n bytes of filler each, GAP#3 gap.
  // False, with the disk unchanged, when the disk cannot hold that track.
  virtual bool formatTrack(unsigned head, const uint8_t* ids, unsigned count, uint8_t n, uint8_t gap,
                           uint8_t filler) = 0;

protected:
  FloppyDrive() = default;
  FloppyDrive(const FloppyDrive&) = default;
  FloppyDrive& operator=(const FloppyDrive&) = default;
  ~FloppyDrive() = default;
};
