#include "machine/disk_drive.h"

#include <algorithm>
#include <utility>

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
    out.size = s->size;
  }
  return out;
}

uint8_t DiskDrive::gap3(unsigned head) {
  const Track* track = formattedTrack(head);
  return track ? track->gap : 0;
}

uint8_t DiskDrive::lastSectorPassed(unsigned head) {
  const Track* track = formattedTrack(head);
  return track ? track->rotation : 0;
}

void DiskDrive::passSector(unsigned head, uint8_t index) {
  Track* track = formattedTrack(head);
  if (track && index < track->sectorCount) track->rotation = index;
}

void DiskDrive::passIndex(unsigned head) {
  Track* track = formattedTrack(head);
  if (track) track->rotation = static_cast<uint8_t>(track->sectorCount - 1);
}

std::size_t DiskDrive::readSector(unsigned head, uint8_t index, uint8_t* dest, std::size_t room) {
  const Sector* s = sectorAt(head, index);
  return s ? image.readSector(*s, dest, room) : 0;
}

uint8_t DiskDrive::sectorByte(unsigned head, uint8_t index, std::size_t at) {
  const Sector* s = sectorAt(head, index);
  return s ? image.sectorByte(*s, at) : 0;
}

void DiskDrive::writeSectorByte(unsigned head, uint8_t index, std::size_t at, uint8_t value) {
  if (const Sector* s = sectorAt(head, index)) image.writeSectorByte(*s, at, value);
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
