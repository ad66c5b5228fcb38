/*
 * Keeps a DSK file as one block of bytes and describes its tracks and sectors as offsets into it,
 * so sector reads and writes go straight to those bytes. Loading walks the header and the
 * Track-Info blocks to find the offsets. Formatting a track does not patch the layout: it
 * describes the new track, has build() lay out a whole file around it and loads that file.
 * Serialising runs the same build() with nothing replaced. A load or a successful format makes
 * every Track and Sector pointer taken earlier invalid.
 */
#include "formats/dsk/disk_image.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr std::size_t cylindersAt = 0x30;
constexpr std::size_t sidesAt = 0x31;
constexpr std::size_t trackSizeAt = 0x32;
constexpr std::size_t sizeTableAt = 0x34;
// From here to sectorListAt the offsets count from the start of a Track-Info block; those above
// count from the start of the disk header.
constexpr std::size_t trackNumberAt = 0x10;
constexpr std::size_t sideNumberAt = 0x11;
constexpr std::size_t sizeCodeAt = 0x14;
constexpr std::size_t sectorCountAt = 0x15;
constexpr std::size_t gapAt = 0x16;
constexpr std::size_t fillerAt = 0x17;
constexpr std::size_t sectorListAt = 0x18;
constexpr std::size_t sectorEntrySize = 8;

// These 34 characters fill 0x00 to 0x21, so the creator text at 0x22 follows directly. The copies
// use sizeof - 1 to leave out the terminating zero.
constexpr char extendedIdentification[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char creator[] = "ZUNO";
constexpr std::size_t creatorAt = 0x22;
constexpr char trackInfoText[] = "Track-Info\r\n";

constexpr uint8_t st1DataError = 0x20;
constexpr uint8_t st2DataError = 0x20;
constexpr uint8_t st2MissingDataMark = 0x01;

// Only the low two bits decide: 2 and 6 mean two sides, while 0, 1 and 3 mean one.
bool isDoubleSided(const uint8_t* header) { return (header[sidesAt] & 3) == 2; }

// At most 255 * 2 = 510, which is more than the size table of an EXTENDED header has entries for.
std::size_t trackCount(const uint8_t* header) {
  return static_cast<std::size_t>(header[cylindersAt]) * (isDoubleSided(header) ? 2 : 1);
}

std::size_t headerTrackSize(const uint8_t* header) { return readLe16(header + trackSizeAt); }

// The size in the file of EXTENDED track t; tracks past the table are absent.
std::size_t extendedTrackSize(const uint8_t* header, std::size_t t) {
  if (t >= DiskImage::extendedTableSize) return 0;
  return static_cast<std::size_t>(header[sizeTableAt + t]) * 256;
}

// 0 stays 0, 256 stays 256 and 257 becomes 512.
std::size_t roundUp256(std::size_t n) { return (n + 255) / 256 * 256; }

}  // namespace

// A track that FORMAT TRACK lays out: where it goes in the new layout, its
// Track-Info fields and its sectors' IDs.
struct DiskImage::NewTrack {
  std::size_t index = 0;
  uint8_t cylinder = 0, side = 0;
  uint8_t sizeCode = 0, count = 0, gap = 0, filler = 0;
  // Bytes stored per sector after the cap, so it can be less than 128 << sizeCode.
  uint32_t sectorSize = 0;
  // Borrowed from the caller of formatTrack(); it must stay valid until build() returns.
  const uint8_t* ids = nullptr;  // C H R N per sector
};

DiskImage::Kind DiskImage::identify(const uint8_t* header) {
  if (std::memcmp(header, "MV - CPC", 8) == 0 || std::memcmp(header, "MV - Z80", 8) == 0) return Kind::standard;
  if (std::memcmp(header, "EXTENDED", 8) == 0) return Kind::extended;
  return Kind::none;
}

// Needs a full 256-byte header. A standard one with 40 cylinders, one side and a track size of
// 4864 gives 256 + 40 * 4864 = 194816.
std::size_t DiskImage::extent(const uint8_t* header) {
  const Kind kind = identify(header);
  if (kind == Kind::none) return headerSize;
  const std::size_t tracks = trackCount(header);
  if (kind == Kind::standard) return headerSize + tracks * headerTrackSize(header);
  std::size_t total = headerSize;
  for (std::size_t t = 0; t < tracks; ++t) total += extendedTrackSize(header, t);
  return total;
}

bool DiskImage::load(std::vector<uint8_t> file) {
  *this = DiskImage{};
  // Works on a zero-filled copy, so that every header offset can be read even when the file is
  // shorter than 256 bytes.
  uint8_t header[headerSize] = {};
  if (!file.empty()) std::memcpy(header, file.data(), std::min(file.size(), headerSize));
  kind = identify(header);
  if (kind == Kind::none) return false;

  bytes = std::move(file);
  const std::size_t fileBytes = bytes.size();
  std::size_t tracksGiven = 0, wholeTracks = 0;
  cylinderCount = header[cylindersAt];
  doubleSided = isDoubleSided(header);
  if (kind == Kind::standard) standardTrackSize = static_cast<uint16_t>(headerTrackSize(header));
  // Absent tracks get an entry too, since track() finds a track by computing its index.
  tracks.resize(trackCount(header));

  std::size_t position = headerSize;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::size_t trackSize = kind == Kind::standard ? standardTrackSize : extendedTrackSize(header, t);
    if (kind == Kind::extended && trackSize == 0) continue;  // not in the file, takes no space

    ++tracksGiven;
    if (position + trackSize <= fileBytes) ++wholeTracks;
    Track& track = tracks[t];
    track.present = true;
    // At most 510 tracks of under 64 KB come before this point, about 33 MB, so the offset fits in
    // 32 bits.
    track.infoOffset = static_cast<uint32_t>(position);
    uint8_t info[trackInfoSize] = {};
    if (position < bytes.size())
      std::memcpy(info, bytes.data() + position, std::min(bytes.size() - position, trackInfoSize));
    track.sizeCode = info[sizeCodeAt];
    track.gap = info[gapAt];

    // Only the entries that lie inside both the block and the track's space.
    std::size_t entries = std::min<std::size_t>(info[sectorCountAt], maxSectors);
    // Tested first because the subtraction is unsigned and would wrap for a smaller track. A track
    // of 40 bytes has room for (40 - 24) / 8 = 2 entries.
    if (trackSize < sectorListAt) entries = 0;
    else entries = std::min(entries, (trackSize - sectorListAt) / sectorEntrySize);

    const std::size_t dataStart = position + trackInfoSize;
    const std::size_t room = trackSize > trackInfoSize ? trackSize - trackInfoSize : 0;
    std::size_t used = 0;
    track.sectors.resize(entries);
    for (std::size_t s = 0; s < entries; ++s) {
      const uint8_t* entry = info + sectorListAt + s * sectorEntrySize;
      Sector& sector = track.sectors[s];
      sector.c = entry[0];
      sector.h = entry[1];
      sector.r = entry[2];
      sector.n = entry[3];
      sector.st1 = entry[4];
      sector.st2 = entry[5];
      std::size_t wanted;
      // An EXTENDED entry brings its own size; a standard track derives it from its N, so code 2
      // gives 128 << 2 = 512. Codes from 16 on ask for all the room instead of shifting further.
      if (kind == Kind::extended) wanted = readLe16(entry + 6);
      else wanted = track.sizeCode < 16 ? std::size_t{128} << track.sizeCode : room;
      // used never passes room, so the subtraction cannot wrap. With a track size of 4864 the room
      // is 4608: nine sectors of 512 bytes fill it and a tenth gets size 0.
      const std::size_t size = std::min(wanted, room - used);
      sector.offset = static_cast<uint32_t>(dataStart + used);
      sector.size = static_cast<uint32_t>(size);
      used += size;
    }
    track.sectorCount = static_cast<uint8_t>(entries);
    position += trackSize;
  }
  // position is now where the laid-out space ends, the same figure extent() gives for this header.
  if (fileBytes < position) shortfall = {fileBytes, position, tracksGiven, wholeTracks};
  // Past the last track's space nothing is used.
  if (bytes.size() > position) bytes.resize(position);
  // resize() keeps the old capacity, which memoryUsed() would go on counting.
  bytes.shrink_to_fit();
  return true;
}

// Cylinder 3, head 1 is entry 7 of a double-sided image and entry 3 of a single-sided one. A track
// absent from an EXTENDED file still gives a pointer, to an entry with present false and no
// sectors.
Track* DiskImage::track(unsigned cylinder, unsigned head) {
  if (cylinder >= cylinderCount) return nullptr;
  const std::size_t index = doubleSided ? cylinder * 2 + (head & 1) : cylinder;
  return index < tracks.size() ? &tracks[index] : nullptr;
}

std::size_t DiskImage::readSector(const Sector& sector, uint8_t* dest, std::size_t room) const {
  const std::size_t count = std::min<std::size_t>(sector.size, room);
  const std::size_t start = sector.offset;
  // When the file ends 100 bytes into a 512-byte sector, 100 bytes are copied and the other 412
  // are set to zero.
  const std::size_t present = start < bytes.size() ? std::min(count, bytes.size() - start) : 0;
  if (present) std::memcpy(dest, bytes.data() + start, present);
  if (count > present) std::memset(dest + present, 0, count - present);
  return count;
}

void DiskImage::writeSectorByte(const Sector& sector, std::size_t at, uint8_t value) {
  if (at >= sector.size) return;
  // Growing the vector below may move its buffer; sectors stay valid because they hold offsets,
  // not pointers.
  const std::size_t position = sector.offset + at;
  // A sector past the end of a short file: its track starts inside the file,
  // so this grows the bytes by less than one track's space.
  if (position >= bytes.size()) bytes.resize(static_cast<std::size_t>(sector.offset) + sector.size, 0);
  bytes[position] = value;
  modified = true;
}

void DiskImage::markWritten(Sector& sector, bool deleted) {
  sector.st1 = static_cast<uint8_t>(sector.st1 & ~st1DataError);
  // An ST2 of 0x61 becomes 0x00 after a normal write and 0x40 after a deleted one; the bits not
  // named here keep their values.
  sector.st2 = static_cast<uint8_t>(sector.st2 & ~(st2DataError | st2MissingDataMark | deletedMark));
  if (deleted) sector.st2 |= deletedMark;
  modified = true;
}

bool DiskImage::formatTrack(unsigned cylinder, unsigned head, const uint8_t* ids, unsigned count, uint8_t n,
                            uint8_t gap, uint8_t filler) {
  if (kind == Kind::none) return false;
  // An image that already has more than 84 cylinders can still have each of its own formatted.
  if (cylinder >= std::max<unsigned>(maxFormatCylinders, cylinderCount)) return false;
  head &= 1;
  NewTrack track;
  // N is held to 8 before the shift so that the shift stays in range. N = 5 gives 4096 bytes; N =
  // 6 would give 8192 and is cut to 6144.
  track.sectorSize = std::min<uint32_t>(128u << std::min<uint8_t>(n, 8), maxFormattedSector);
  // Limited to 29 first, then lowered until the data fit: of sectors of 6144 bytes, 10 fit in
  // 65024 and an eleventh would not.
  count = std::min<unsigned>(count, maxSectors);
  while (count * track.sectorSize > maxExtendedTrackData) --count;
  const bool twoSides = doubleSided || head == 1;
  // Formatting past the last cylinder extends the image, and cylinders skipped on the way come out
  // without sectors. The cast is lossless, as cylinder + 1 is at most 255 here.
  const uint8_t cylinders = static_cast<uint8_t>(std::max<unsigned>(cylinderCount, cylinder + 1));
  track.index = twoSides ? cylinder * 2 + head : cylinder;
  track.cylinder = static_cast<uint8_t>(cylinder);
  track.side = static_cast<uint8_t>(head);
  track.sizeCode = n;
  track.count = static_cast<uint8_t>(count);
  track.gap = gap;
  track.filler = filler;
  track.ids = ids;

  // A standard image stays standard while the new track takes the same
  // space as every other one, in sectors of 128 << N bytes.
  Kind as = kind;
  // With a track size of 4864, nine 512-byte sectors give 256 + 4608 = 4864 and the image stays
  // standard; ten give 5376 and convert it. N from 6 on is excluded because the stored size is
  // capped and no longer equals 128 << N.
  if (as == Kind::standard && !(n < 6 && roundUp256(trackInfoSize + count * track.sectorSize) == standardTrackSize))
    as = Kind::extended;
  std::vector<uint8_t> file = build(as, twoSides, cylinders, &track);
  if (file.empty()) return false;
  // The old image is untouched until here. load() clears modified, so the flag has to be set after
  // it.
  load(std::move(file));
  modified = true;
  return true;
}

std::vector<uint8_t> DiskImage::serialise() const { return build(kind, doubleSided, cylinderCount, nullptr); }

// Reads the current image and changes nothing in it. The result is empty only when there is no
// image or the layout cannot be stored, since any other result holds at least the header.
std::vector<uint8_t> DiskImage::build(Kind as, bool twoSides, uint8_t cylinders, const NewTrack* replaced) const {
  if (kind == Kind::none) return {};
  const std::size_t total = static_cast<std::size_t>(cylinders) * (twoSides ? 2 : 1);
  // The image's own track at entry t of the new layout, if it has one there.
  auto source = [&](std::size_t t) -> const Track* {
    if (replaced && replaced->index == t) return nullptr;
    // Entry t is first turned into cylinder and side, then into an index of the old layout. When a
    // single-sided image becomes double-sided, entry 6 takes old entry 3 and entry 7 has no
    // source.
    const std::size_t c = twoSides ? t / 2 : t, h = twoSides ? t % 2 : 0;
    if (c >= cylinderCount) return nullptr;
    std::size_t index = c;
    if (doubleSided) index = c * 2 + h;
    else if (h == 1) return nullptr;
    return index < tracks.size() ? &tracks[index] : nullptr;
  };
  auto hasSectors = [&](std::size_t t) {
    if (replaced && replaced->index == t) return replaced->count > 0;
    const Track* s = source(t);
    return s && s->sectorCount > 0;
  };

  std::vector<uint8_t> out;
  out.reserve(bytes.size() + total * trackInfoSize +
              (replaced ? static_cast<std::size_t>(replaced->count) * replaced->sectorSize : 0));
  out.resize(headerSize, 0);
  // Starting from the old header preserves the fields that this code does not model.
  std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), headerSize));
  if (as != kind) {
    std::fill(out.begin(), out.end(), 0);
    std::memcpy(out.data(), extendedIdentification, sizeof extendedIdentification - 1);
    std::memcpy(out.data() + creatorAt, creator, sizeof creator - 1);
  }
  out[cylindersAt] = cylinders;
  // Rewritten only when it disagrees, so a stored 6 survives in a double-sided image.
  if (isDoubleSided(out.data()) != twoSides) out[sidesAt] = twoSides ? 2 : 1;
  if (as == Kind::standard) {
    out[trackSizeAt] = static_cast<uint8_t>(standardTrackSize);
    out[trackSizeAt + 1] = static_cast<uint8_t>(standardTrackSize >> 8);
  } else {
    std::fill(out.begin() + sizeTableAt, out.begin() + sizeTableAt + extendedTableSize, 0);
  }

  // A standard file that a short or hostile header made longer than its
  // data ends after its last track with sectors (such tracks read as empty).
  std::size_t lastWithSectors = 0;
  // Holds one past the index of the last such track, so 0 means that none has sectors.
  for (std::size_t t = 0; t < total; ++t)
    if (hasSectors(t)) lastWithSectors = t + 1;

  for (std::size_t t = 0; t < total; ++t) {
    const Track* track = source(t);
    const bool isNew = replaced && replaced->index == t;
    if (as == Kind::extended) {
      if (!isNew && !(track && track->present)) continue;  // absent: table entry 0
      if (t >= static_cast<std::size_t>(extendedTableSize)) {
        // Fails rather than dropping sectors; a track without any is simply left out.
        if (hasSectors(t)) return {};  // beyond the size table: cannot be stored
        continue;
      }
    } else if (t >= lastWithSectors && out.size() >= bytes.size()) {
      // Empty tracks at the end are still written while the output is shorter than the loaded
      // bytes, so a full-length file keeps its length.
      break;
    }

    const std::size_t start = out.size();
    out.resize(start + trackInfoSize, 0);
    // Valid only until out is next resized, so the block's fields are filled in before the data
    // are added.
    uint8_t* info = out.data() + start;
    if (track && track->present && track->infoOffset < bytes.size()) {
      std::memcpy(info, bytes.data() + track->infoOffset, std::min(trackInfoSize, bytes.size() - track->infoOffset));
    } else {
      // Also the start of a newly formatted track, for which source() gives null; its own gap and
      // filler then replace the defaults set here.
      std::memcpy(info, trackInfoText, sizeof trackInfoText - 1);
      info[trackNumberAt] = static_cast<uint8_t>(twoSides ? t / 2 : t);
      info[sideNumberAt] = static_cast<uint8_t>(twoSides ? t % 2 : 0);
      info[gapAt] = 0x4E;
      info[fillerAt] = 0xE5;
    }
    std::size_t data = 0;
    if (isNew) {
      info[sizeCodeAt] = replaced->sizeCode;
      info[sectorCountAt] = replaced->count;
      info[gapAt] = replaced->gap;
      info[fillerAt] = replaced->filler;
      for (std::size_t s = 0; s < replaced->count; ++s) {
        uint8_t* entry = out.data() + start + sectorListAt + s * sectorEntrySize;
        std::memcpy(entry, replaced->ids + 4 * s, 4);
        entry[4] = entry[5] = 0;
        // Written in a standard image as well, where load() does not look at these two bytes.
        entry[6] = static_cast<uint8_t>(replaced->sectorSize);
        entry[7] = static_cast<uint8_t>(replaced->sectorSize >> 8);
      }
      data = static_cast<std::size_t>(replaced->count) * replaced->sectorSize;
      out.resize(start + trackInfoSize + data, replaced->filler);
    } else {
      const uint8_t count = track ? track->sectorCount : 0;
      info[sizeCodeAt] = track ? track->sizeCode : 0;
      // Written from the loaded track because the copied block may claim more entries than load()
      // accepted.
      info[sectorCountAt] = count;
      for (std::size_t s = 0; s < count; ++s) {
        const Sector& sector = track->sectors[s];
        uint8_t* entry = out.data() + start + sectorListAt + s * sectorEntrySize;
        entry[0] = sector.c;
        entry[1] = sector.h;
        entry[2] = sector.r;
        entry[3] = sector.n;
        // markWritten() may have changed the status since the block was loaded, so the copied
        // bytes can be out of date.
        entry[4] = sector.st1;
        entry[5] = sector.st2;
        if (as == Kind::extended) {
          entry[6] = static_cast<uint8_t>(sector.size);
          entry[7] = static_cast<uint8_t>(sector.size >> 8);
        }
        data += sector.size;
      }
      // Can happen when a standard image is converted: its tracks may hold up to 65535 - 256 =
      // 65279 bytes, over the 65024 limit.
      if (as == Kind::extended && data > maxExtendedTrackData) return {};
      out.resize(start + trackInfoSize + data, 0);
      // There is room for every sector in full, so each readSector() returns the sector's size and
      // the next one lands right behind it. Bytes missing from a short file become real zeros
      // here.
      std::size_t at = start + trackInfoSize;
      for (std::size_t s = 0; s < count; ++s) at += readSector(track->sectors[s], out.data() + at, out.size() - at);
    }
    if (as == Kind::extended) {
      const std::size_t size = roundUp256(trackInfoSize + data);
      out.resize(start + size, 0);
      // 4864 bytes are stored as 19. The limit on data keeps size at 65280 or less, so the
      // quotient is at most 255 and fits the byte.
      out[sizeTableAt + t] = static_cast<uint8_t>(size / 256);
    } else {
      out.resize(start + standardTrackSize, 0);  // the data of a loaded track always fit
    }
  }
  return out;
}

std::size_t DiskImage::memoryUsed() const {
  std::size_t total = sizeof(*this) + bytes.capacity() + tracks.capacity() * sizeof(Track);
  for (const Track& t : tracks) total += t.sectors.capacity() * sizeof(Sector);
  return total;
}
