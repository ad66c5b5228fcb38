// DiskImage: one CPC floppy disk held in memory, read from a DSK file.
//
// A DSK file is a 256-byte disk header followed by the tracks in track order
// (cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, ... when
// double-sided). Every track begins with a 256-byte Track-Info block; the
// sectors' data follow it, one after the other in the order of its list.
//
//   Disk header                       Track-Info block
//   0x00  8  "MV - CPC", "MV - Z80"     0x14  1  size code N
//            (standard) or "EXTENDED"   0x15  1  sector count
//   0x30  1  cylinders                  0x18  8  per sector: C H R N ST1 ST2
//   0x31  1  sides: 2 when (v & 3) == 2           and (EXTENDED) a 2-byte size
//   0x32  2  standard: every track's size in the file, Track-Info included
//   0x34 204 EXTENDED: each track's size / 256, 0 = track not in the file
//
// A standard image gives every sector of a track 128 << N bytes with the
// track's N; an EXTENDED image gives each sector the size in its entry. The
// next track starts at this one's start plus the track size, however much
// the sectors used.
//
// The loader keeps the file's bytes and describes every sector as a span of
// them; nothing is ever written back. Whatever a file says, nothing is read
// from outside the header or a Track-Info block, and memory stays at the file
// size plus a small table:
//   - a track holds at most 29 sector entries, the most a Track-Info block
//     has room for (and never more entries than its own track size can hold);
//     further entries are ignored;
//   - an EXTENDED header has a size table of 204 entries: tracks from 204 on
//     have no entry and are treated as absent from the file;
//   - a sector's size is cut to the room left in its track's space (the track
//     size less the Track-Info block and the sectors before it); a track too
//     small for its block has sectors of 0 bytes;
//   - a sector's bytes that lie past the end of the file read as zeros;
//   - a track whose Track-Info block lies past the end of the file reads as
//     zeros, i.e. a track of no sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Sector {
  // The sector ID recorded in the image, compared byte for byte by the FDC.
  uint8_t c = 0, h = 0, r = 0, n = 0;
  // The FDC status bits recorded for the sector, reported by READ DATA.
  uint8_t st1 = 0, st2 = 0;
  uint32_t size = 0;    // bytes of data
  uint32_t offset = 0;  // where the data start in the image file
};

struct Track {
  uint8_t sizeCode = 0;     // N of the Track-Info block
  uint8_t sectorCount = 0;  // entries in sectors (0 for a track not in the file)
  uint8_t rotation = 0;     // index of the sector the head passed last
  std::vector<Sector> sectors;
};

class DiskImage {
public:
  // The whole file; sector spans index into it. Missing bytes read as zeros.
  std::vector<uint8_t> bytes;
  bool doubleSided = false;
  uint8_t cylinderCount = 0;
  // Cylinder c, side h is entry 2c + h of a double-sided image, entry c of a
  // single-sided one (whose side is ignored).
  std::vector<Track> tracks;

  static constexpr std::size_t headerSize = 256;
  static constexpr std::size_t trackInfoSize = 256;
  static constexpr int maxSectors = 29;        // entries that fit in a Track-Info block
  static constexpr int extendedTableSize = 204;

  // What the identification at the start of a header makes of the file.
  enum class Kind { none, standard, extended };
  static Kind identify(const uint8_t* header);
  // How many bytes at the start of a file with this header the image can use
  // (the header and every track's space); the rest of a longer file is not read.
  static std::size_t extent(const uint8_t* header);

  // Builds the image from a file's bytes (a short file reads as zeros past
  // its end). False, and an empty image, when the identification is not one
  // of a DSK file.
  bool load(std::vector<uint8_t> file);

  // The track under a head, or null when the image has none there.
  Track* track(unsigned cylinder, unsigned head);

  // Copies at most room bytes of a sector's data to dest, zeros where the
  // data lie past the end of the file; returns the count copied.
  std::size_t readSector(const Sector& sector, uint8_t* dest, std::size_t room) const;

  // Bytes of memory the image holds.
  std::size_t memoryUsed() const;
};
