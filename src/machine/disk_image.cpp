/*
 * Turns the bytes of a DSK file into a table of tracks whose sectors are offsets and sizes within
 * those bytes. load checks the identification, then walks the track blocks in file order,
 * advancing by each track's declared size. extent adds up the same sizes from the header alone, so
 * both agree on where the image ends. Afterwards track finds a table entry and readSector copies
 * the data its sectors describe.
 */
#include "machine/disk_image.h"

#include <algorithm>
#include <cstring>

namespace {

// The first four offsets count from the start of the disk header, the next three from the start of
// a Track-Info block.
constexpr std::size_t cylindersAt = 0x30;
constexpr std::size_t sidesAt = 0x31;
constexpr std::size_t trackSizeAt = 0x32;
constexpr std::size_t sizeTableAt = 0x34;
constexpr std::size_t sizeCodeAt = 0x14;
constexpr std::size_t sectorCountAt = 0x15;
constexpr std::size_t sectorListAt = 0x18;
constexpr std::size_t sectorEntrySize = 8;

bool isDoubleSided(const uint8_t* header) { return (header[sidesAt] & 3) == 2; }

std::size_t trackCount(const uint8_t* header) {
  return static_cast<std::size_t>(header[cylindersAt]) * (isDoubleSided(header) ? 2 : 1);
}

std::size_t standardTrackSize(const uint8_t* header) {
  // Low byte first: 00 13 gives 0x1300 = 4864 bytes, a 256-byte block and nine sectors of 512.
  return header[trackSizeAt] | static_cast<std::size_t>(header[trackSizeAt + 1]) << 8;
}

// The size in the file of EXTENDED track t; tracks past the table are absent.
std::size_t extendedTrackSize(const uint8_t* header, std::size_t t) {
  // A header can claim up to 255 * 2 = 510 tracks, but the table, starting at 0x34, fills the
  // header's last 204 bytes; a larger t would read beyond it.
  if (t >= DiskImage::extendedTableSize) return 0;
  return static_cast<std::size_t>(header[sizeTableAt + t]) * 256;
}

}  // namespace

// Compares the first 8 bytes, so the caller must supply at least that many.
DiskImage::Kind DiskImage::identify(const uint8_t* header) {
  if (std::memcmp(header, "MV - CPC", 8) == 0 || std::memcmp(header, "MV - Z80", 8) == 0)
    return Kind::standard;
  if (std::memcmp(header, "EXTENDED", 8) == 0) return Kind::extended;
  return Kind::none;
}

std::size_t DiskImage::extent(const uint8_t* header) {
  const Kind kind = identify(header);
  if (kind == Kind::none) return headerSize;
  const std::size_t tracks = trackCount(header);
  if (kind == Kind::standard) return headerSize + tracks * standardTrackSize(header);
  std::size_t total = headerSize;
  for (std::size_t t = 0; t < tracks; ++t) total += extendedTrackSize(header, t);
  return total;
}

bool DiskImage::load(std::vector<uint8_t> file) {
  *this = DiskImage{};
  // Starting from zeros lets a file shorter than the header be parsed like any other, its missing
  // fields reading as 0.
  uint8_t header[headerSize] = {};
  if (!file.empty()) std::memcpy(header, file.data(), std::min(file.size(), headerSize));
  const Kind kind = identify(header);
  if (kind == Kind::none) return false;

  // Taken over only once the identification is accepted, so a rejected file leaves the image
  // empty.
  bytes = std::move(file);
  cylinderCount = header[cylindersAt];
  doubleSided = isDoubleSided(header);
  tracks.resize(trackCount(header));

  std::size_t position = headerSize;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::size_t trackSize =
        kind == Kind::standard ? standardTrackSize(header) : extendedTrackSize(header, t);
    // The entry stays in the table with no sectors, so later tracks keep their index, and position
    // does not move.
    if (kind == Kind::extended && trackSize == 0) continue;  // not in the file, takes no space

    Track& track = tracks[t];
    uint8_t info[trackInfoSize] = {};
    if (position < bytes.size())
      std::memcpy(info, bytes.data() + position, std::min(bytes.size() - position, trackInfoSize));
    track.sizeCode = info[sizeCodeAt];

    // Only the entries that lie inside both the block and the track's space.
    std::size_t entries = std::min<std::size_t>(info[sectorCountAt], maxSectors);
    // Without this test the unsigned subtraction below would wrap for a tiny track. A track size
    // of 40 leaves (40 - 24) / 8 = 2 entries.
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
      if (kind == Kind::extended)
        wanted = entry[6] | static_cast<std::size_t>(entry[7]) << 8;
      else
        wanted = track.sizeCode < 16 ? std::size_t{128} << track.sizeCode : room;
      // used never exceeds room, so the difference cannot wrap. With 768 bytes of room, two
      // sectors wanting 512 each get 512 and 256, and a third gets 0.
      const std::size_t size = std::min(wanted, room - used);
      sector.offset = static_cast<uint32_t>(dataStart + used);
      sector.size = static_cast<uint32_t>(size);
      used += size;
    }
    track.sectorCount = static_cast<uint8_t>(entries);
    // The head starts just before the first sector: the first READ ID finds it.
    track.rotation = entries ? static_cast<uint8_t>(entries - 1) : 0;
    position += trackSize;
  }
  // Past the last track's space nothing is used.
  if (bytes.size() > position) bytes.resize(position);
  bytes.shrink_to_fit();
  return true;
}

// On a double-sided image cylinder 3, head 1 is entry 7. The pointer leads into tracks, so it must
// not be kept across another load.
Track* DiskImage::track(unsigned cylinder, unsigned head) {
  if (cylinder >= cylinderCount) return nullptr;
  const std::size_t index = doubleSided ? cylinder * 2 + (head & 1) : cylinder;
  return index < tracks.size() ? &tracks[index] : nullptr;
}

std::size_t DiskImage::readSector(const Sector& sector, uint8_t* dest, std::size_t room) const {
  const std::size_t count = std::min<std::size_t>(sector.size, room);
  const std::size_t start = sector.offset;
  // Splits the request into bytes the file has and bytes it lacks. For 512 bytes at offset 1000 of
  // a 1200-byte file, 200 are copied, 312 are zeroed and 512 is returned.
  const std::size_t present = start < bytes.size() ? std::min(count, bytes.size() - start) : 0;
  if (present) std::memcpy(dest, bytes.data() + start, present);
  if (count > present) std::memset(dest + present, 0, count - present);
  return count;
}

std::size_t DiskImage::memoryUsed() const {
  // Counts capacity rather than size, since reserved but unused vector space is held too.
  std::size_t total = sizeof(*this) + bytes.capacity() + tracks.capacity() * sizeof(Track);
  for (const Track& t : tracks) total += t.sectors.capacity() * sizeof(Sector);
  return total;
}
