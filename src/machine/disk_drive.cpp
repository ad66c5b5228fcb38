/*
 * Answers the floppy controller from the disk image in memory. Most requests name a head and a
 * sector index, which are looked up on the track at currentCylinder; the Sector found is then
 * passed to the image for the byte access. When the lookup finds nothing, queries give zero or a
 * default record and writes do nothing. A sector stored as several copies appears to the
 * controller as one sector the size of a single copy.
 */
#include "machine/disk_drive.h"

#include <algorithm>
#include <utility>

// The old disk goes first, so it is lost even when the new bytes are rejected. The flags are set
// only after a successful load, and the one count in eject covers the whole insertion.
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

// The controller's side: the image's track under the head. The image keeps
// no track for an empty drive, so no disk reads as a track without sectors.

static_assert(DiskImage::deletedMark == FloppyDrive::deletedMark,
              "the DSK format records CM as the controller sets it");

Track* DiskDrive::formattedTrack(unsigned head) {
  Track* track = image.track(currentCylinder, head);
  return track && track->sectorCount != 0 ? track : nullptr;
}

Sector* DiskDrive::sectorAt(unsigned head, uint8_t index) {
  Track* track = formattedTrack(head);
  return track && index < track->sectors.size() ? &track->sectors[index] : nullptr;
}

uint8_t DiskDrive::sectorCount(unsigned head) {
  const Track* track = formattedTrack(head);
  return track ? track->sectorCount : 0;
}

FloppySector DiskDrive::sector(unsigned head, uint8_t index) {
  FloppySector out;
  if (const Sector* s = sectorAt(head, index)) {
    out.c = s->c;
    out.h = s->h;
    out.r = s->r;
    out.n = s->n;
    out.st1 = s->st1;
    out.st2 = s->st2;
    // With N = 2 and 1536 stored bytes this reports size 512 and weakCopies 3; an ordinary sector
    // reports 0 copies, not 1.
    const unsigned copies = copiesOf(*s);
    out.size = s->size / copies;
    out.weakCopies = copies > 1 ? static_cast<uint8_t>(copies) : 0;
  }
  return out;
}

uint8_t DiskDrive::gap3(unsigned head) {
  const Track* track = formattedTrack(head);
  return track ? track->gap : 0;
}

unsigned DiskDrive::copiesOf(const Sector& s) {
  // N comes from the image and may be as high as 255, too large a shift for 32 bits.
  if (s.n >= 8) return 1;
  const uint32_t copy = 128u << s.n;
  return s.size > copy && s.size % copy == 0 ? std::min<uint32_t>(s.size / copy, 255) : 1;
}

std::size_t DiskDrive::readSector(unsigned head, uint8_t index, uint8_t* dest, std::size_t room) {
  Sector* s = sectorAt(head, index);
  if (!s) return 0;
  const unsigned copies = copiesOf(*s);
  if (copies == 1) return image.readSector(*s, dest, room);
  // Only this local descriptor is narrowed to one copy; the track's own entry keeps the full span.
  // Three 512-byte copies at offset 0x200 are read from 0x200, 0x400, 0x600, then 0x200 again.
  Sector copy = *s;
  copy.size = s->size / copies;
  copy.offset = s->offset + (s->nextCopy % copies) * copy.size;
  s->nextCopy = static_cast<uint8_t>((s->nextCopy + 1) % copies);
  return image.readSector(copy, dest, room);
}

uint8_t DiskDrive::sectorByte(unsigned head, uint8_t index, std::size_t at) {
  const Sector* s = sectorAt(head, index);
  // Limiting at to one copy's length means this looks at the first copy, and nextCopy does not
  // advance.
  return s && at < s->size / copiesOf(*s) ? image.sectorByte(*s, at) : 0;
}

void DiskDrive::writeSectorByte(unsigned head, uint8_t index, std::size_t at, uint8_t value) {
  const Sector* s = sectorAt(head, index);
  if (!s) return;
  const unsigned copies = copiesOf(*s);
  const std::size_t copy = s->size / copies;
  if (at >= copy) return;
  // With three copies of 512 bytes, byte 5 is stored at 5, 517 and 1029.
  for (unsigned c = 0; c < copies; ++c) image.writeSectorByte(*s, c * copy + at, value);
}

void DiskDrive::markWritten(unsigned head, uint8_t index, bool deleted) {
  if (Sector* s = sectorAt(head, index)) image.markWritten(*s, deleted);
}

bool DiskDrive::canFormat() const {
  return currentCylinder < std::max<int>(DiskImage::maxFormatCylinders, image.cylinderCount);
}

bool DiskDrive::formatTrack(unsigned head, const uint8_t* ids, unsigned count, uint8_t n, uint8_t gap, uint8_t filler) {
  return image.formatTrack(currentCylinder, head, ids, count, n, gap, filler);
}
