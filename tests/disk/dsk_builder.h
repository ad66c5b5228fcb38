// Small DSK files made by the tests, standard or EXTENDED.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct DskSector {
  uint8_t c = 0, h = 0, r = 0, n = 2;
  uint8_t st1 = 0, st2 = 0;
  uint32_t size = 512;  // bytes of data written into the file
  int entrySize = -1;   // EXTENDED size field; -1: the same as size
  uint8_t fill = 0;     // data byte i is fill + i
};

struct DskTrack {
  std::vector<DskSector> sectors;
  uint8_t n = 2;       // the Track-Info block's size code
  int countByte = -1;  // the block's sector count; -1: sectors.size()
  int tableByte = -1;  // EXTENDED: size / 256 in the header; -1: what the data take
};

struct DskLayout {
  std::string id = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  uint8_t cylinders = 0;
  uint8_t sides = 1;
  int trackSize = -1;  // standard: the header's track size; -1: the first track's need
  std::vector<DskTrack> tracks;
};

inline uint8_t sectorByte(const DskSector& s, std::size_t i) { return static_cast<uint8_t>(s.fill + i); }

inline std::vector<uint8_t> sectorData(const DskSector& s) {
  std::vector<uint8_t> d(s.size);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = sectorByte(s, i);
  return d;
}

inline std::vector<uint8_t> makeDsk(const DskLayout& layout) {
  const bool extended = layout.id.compare(0, 8, "EXTENDED") == 0;
  std::vector<uint8_t> file(256, 0);
  std::memcpy(file.data(), layout.id.data(), std::min<std::size_t>(layout.id.size(), 0x30));
  file[0x30] = layout.cylinders;
  file[0x31] = layout.sides;
  auto need = [](const DskTrack& t) {
    std::size_t n = 256;
    for (const DskSector& s : t.sectors) n += s.size;
    return (n + 255) / 256 * 256;
  };
  std::size_t standardSize = layout.trackSize >= 0   ? static_cast<std::size_t>(layout.trackSize)
                             : layout.tracks.empty() ? 0
                                                     : need(layout.tracks[0]);
  if (!extended) {
    file[0x32] = static_cast<uint8_t>(standardSize);
    file[0x33] = static_cast<uint8_t>(standardSize >> 8);
  }
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    const DskTrack& track = layout.tracks[t];
    std::size_t size = extended ? (track.tableByte >= 0 ? track.tableByte * 256u : need(track)) : standardSize;
    if (extended && t < 204) file[0x34 + t] = static_cast<uint8_t>(size / 256);
    if (extended && size == 0) continue;
    std::vector<uint8_t> block(256, 0);
    std::memcpy(block.data(), "Track-Info\r\n", 12);
    block[0x10] = static_cast<uint8_t>(t);
    block[0x14] = track.n;
    block[0x15] = static_cast<uint8_t>(track.countByte >= 0 ? track.countByte : track.sectors.size());
    block[0x16] = 0x4E;
    block[0x17] = 0xE5;
    for (std::size_t s = 0; s < track.sectors.size() && s < 29; ++s) {
      const DskSector& sec = track.sectors[s];
      uint8_t* e = &block[0x18 + 8 * s];
      e[0] = sec.c;
      e[1] = sec.h;
      e[2] = sec.r;
      e[3] = sec.n;
      e[4] = sec.st1;
      e[5] = sec.st2;
      const uint32_t entry = sec.entrySize >= 0 ? static_cast<uint32_t>(sec.entrySize) : sec.size;
      if (extended) {
        e[6] = static_cast<uint8_t>(entry);
        e[7] = static_cast<uint8_t>(entry >> 8);
      }
    }
    std::vector<uint8_t> body = block;
    for (const DskSector& s : track.sectors) {
      std::vector<uint8_t> d = sectorData(s);
      body.insert(body.end(), d.begin(), d.end());
    }
    body.resize(std::max(body.size(), size), 0);
    body.resize(size);  // a track size too small for the data cuts them
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// A CPC data-format disk: cylinders x sides tracks of nine 512-byte sectors
// C1-C9; sector s of track t is filled from t * 16 + s.
inline DskLayout dataDisk(uint8_t cylinders, bool doubleSided = false, bool extended = false) {
  DskLayout layout;
  if (extended) layout.id = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  layout.cylinders = cylinders;
  layout.sides = doubleSided ? 2 : 1;
  const int tracks = cylinders * (doubleSided ? 2 : 1);
  for (int t = 0; t < tracks; ++t) {
    DskTrack track;
    for (int s = 0; s < 9; ++s) {
      DskSector sec;
      sec.c = static_cast<uint8_t>(doubleSided ? t / 2 : t);
      sec.h = static_cast<uint8_t>(doubleSided ? t % 2 : 0);
      sec.r = static_cast<uint8_t>(0xC1 + s);
      sec.fill = static_cast<uint8_t>(t * 16 + s);
      track.sectors.push_back(sec);
    }
    layout.tracks.push_back(track);
  }
  return layout;
}
