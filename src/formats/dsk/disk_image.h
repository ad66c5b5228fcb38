// DiskImage: one CPC floppy disk held in memory, as the bytes of its DSK file.
//
// A DSK file is a 256-byte disk header followed by the tracks in track order
// (cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, ... when
// double-sided). Every track begins with a 256-byte Track-Info block; the
// sectors' data follow it, one after the other in the order of its list.
//
//   Disk header                       Track-Info block
//   0x00  8  "MV - CPC", "MV - Z80"     0x10  1  cylinder   0x11  1  side
//            (standard) or "EXTENDED"   0x14  1  size code N
//   0x30  1  cylinders                  0x15  1  sector count
//   0x31  1  sides: 2 when (v & 3) == 2 0x16  1  gap length  0x17  1  filler byte
//   0x32  2  standard: every track's size in the file, Track-Info included
//   0x34 204 EXTENDED: each track's size / 256, 0 = track not in the file
//                                       0x18  8  per sector: C H R N ST1 ST2
//                                                and (EXTENDED) a 2-byte size
//
// A standard image gives every sector of a track 128 << N bytes with the
// track's N; an EXTENDED image gives each sector the size in its entry. The
// next track starts at this one's start plus the track size, however much
// the sectors used. A deleted sector (written with a deleted-data address
// mark) has CM (0x40) in its recorded ST2.
//
// The loader keeps the file's bytes and describes every sector as a span of
// them. Whatever a file says, nothing is read from outside the header or a
// Track-Info block, and memory stays at the file size plus a small table:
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
// Since only tracks that start inside the file have sectors, every sector
// ends before the file size plus one track (64 KB): writing a sector that lies
// past the end of a short file grows the bytes by at most that much.
//
// Writing. Sector data are written in place and the image remembers that it
// was modified. FORMAT TRACK lays out a track anew (up to 84 cylinders and two
// sides: a single-sided image that gets a track on side 1 becomes
// double-sided); the image is then rebuilt as a fresh file. serialise() gives
// the whole file in the image's format: a standard image stays standard while
// every track fits its header's uniform track size with sectors of 128 << N
// bytes; a track formatted otherwise turns it into an EXTENDED image. An
// EXTENDED image stays EXTENDED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Sector {
  // The sector ID recorded in the image, compared byte for byte by the FDC.
  uint8_t c = 0, h = 0, r = 0, n = 0;
  // The FDC status bits recorded for the sector (ST2 CM: deleted data).
  uint8_t st1 = 0, st2 = 0;
  uint32_t size = 0;     // bytes of data (every copy of a weak sector)
  uint32_t offset = 0;   // where the data start in the image's bytes
  uint8_t nextCopy = 0;  // a weak sector: the copy its next read gives (disk_drive.h)
};

struct Track {
  uint8_t sizeCode = 0;     // N of the Track-Info block
  uint8_t sectorCount = 0;  // entries in sectors (0 for a track not in the file)
  uint8_t gap = 0;          // GAP#3 of the Track-Info block
  bool present = false;     // the file has room for the track (EXTENDED: a table entry)
  uint32_t infoOffset = 0;  // where its Track-Info block starts in bytes (when present)
  std::vector<Sector> sectors;
};

class DiskImage {
public:
  // What the identification at the start of a header makes of the file.
  enum class Kind { none, standard, extended };

  // The file; sector spans index into it. Missing bytes read as zeros.
  std::vector<uint8_t> bytes;
  Kind kind = Kind::none;          // the format the image is stored in
  uint16_t standardTrackSize = 0;  // standard: the header's track size
  bool doubleSided = false;
  uint8_t cylinderCount = 0;
  // Cylinder c, side h is entry 2c + h of a double-sided image, entry c of a
  // single-sided one (whose side is ignored).
  std::vector<Track> tracks;
  // A file cut short (a download stopped, a copy broken off): the header
  // lays out more than the file holds. The tracks past its end read as
  // unformatted, the track it ends in as zeros from there on.
  struct Shortfall {
    std::size_t fileBytes = 0;    // what the file held
    std::size_t headerBytes = 0;  // what its header lays out (0: not short)
    std::size_t tracks = 0;       // the tracks the header gives
    std::size_t wholeTracks = 0;  // of them, those the file holds whole
  };
  Shortfall shortfall;
  // Sector data written or a track formatted since the image was loaded (or
  // since the front end last saved it and cleared the flag).
  bool modified = false;

  static constexpr std::size_t headerSize = 256;
  static constexpr std::size_t trackInfoSize = 256;
  static constexpr int maxSectors = 29;  // entries that fit in a Track-Info block
  static constexpr int extendedTableSize = 204;
  static constexpr int maxFormatCylinders = 84;  // FORMAT TRACK adds no cylinder from here on
  // The most sector data an EXTENDED track can hold (size byte 255, less the block).
  static constexpr std::size_t maxExtendedTrackData = 255 * 256 - trackInfoSize;
  // The most data a formatted sector keeps (what a real track holds of an N >= 6 sector).
  static constexpr uint32_t maxFormattedSector = 0x1800;
  static constexpr uint8_t deletedMark = 0x40;  // ST2 CM: the sector holds deleted data

  static Kind identify(const uint8_t* header);
  // How many bytes at the start of a file with this header the image can use
  // (the header and every track's space); the rest of a longer file is not read.
  static std::size_t extent(const uint8_t* header);

  // Builds the image from a file's bytes (a short file reads as zeros past
  // its end). False, and an empty image, when the identification is not one
  // of a DSK file. The image is not modified afterwards.
  bool load(std::vector<uint8_t> file);

  // The track under a head, or null when the image has none there.
  Track* track(unsigned cylinder, unsigned head);

  // Copies at most room bytes of a sector's data to dest, zeros where the
  // data lie past the end of the file; returns the count copied.
  std::size_t readSector(const Sector& sector, uint8_t* dest, std::size_t room) const;

  // Byte `at` of a sector's data (0 past its size or past the end of the file).
  uint8_t sectorByte(const Sector& sector, std::size_t at) const {
    const std::size_t position = static_cast<std::size_t>(sector.offset) + at;
    return at < sector.size && position < bytes.size() ? bytes[position] : 0;
  }
  // Stores value as byte `at` of the sector's data (nothing past its size).
  void writeSectorByte(const Sector& sector, std::size_t at, uint8_t value);
  // Records that the sector was written whole: its data mark (deleted or
  // not) and no data error any more.
  void markWritten(Sector& sector, bool deleted);

  // Lays out the track under the head anew: count sectors with the IDs in
  // ids (C H R N, 4 bytes each), 128 << n bytes of filler each (at most
  // maxFormattedSector), as many as a track can describe (29 sectors and
  // maxExtendedTrackData bytes; further IDs are dropped). False, with the
  // image unchanged, when the cylinder lies past maxFormatCylinders (and past
  // the image's own cylinders) or the result could not be stored.
  bool formatTrack(unsigned cylinder, unsigned head, const uint8_t* ids, unsigned count, uint8_t n, uint8_t gap,
                   uint8_t filler);

  // The whole DSK file of the image in its format (see above).
  std::vector<uint8_t> serialise() const;

  // Bytes of memory the image holds.
  std::size_t memoryUsed() const;

private:
  struct NewTrack;
  // The file of this image laid out with the given shape, one track replaced
  // by a new one when given; empty when the shape cannot be stored.
  std::vector<uint8_t> build(Kind as, bool twoSides, uint8_t cylinders, const NewTrack* replaced) const;
};
