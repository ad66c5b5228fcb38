// Whether two images hold the same disk: its shape, and every sector's ID,
// recorded status and data (what the controller can see).
#pragma once

#include <string>
#include <vector>

#include "formats/dsk/disk_image.h"

// "" when the disks are the same, else the first difference found.
inline std::string diskDifference(const DiskImage& a, const DiskImage& b) {
  if (a.doubleSided != b.doubleSided) return "sides differ";
  if (a.cylinderCount != b.cylinderCount) return "cylinder counts differ";
  if (a.tracks.size() != b.tracks.size()) return "track counts differ";
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const Track& x = a.tracks[t];
    const Track& y = b.tracks[t];
    const std::string where = "track " + std::to_string(t) + ": ";
    if (x.sectorCount != y.sectorCount) return where + "sector counts differ";
    for (std::size_t s = 0; s < x.sectors.size(); ++s) {
      const Sector& p = x.sectors[s];
      const Sector& q = y.sectors[s];
      const std::string sector = where + "sector " + std::to_string(s) + ": ";
      if (p.c != q.c || p.h != q.h || p.r != q.r || p.n != q.n) return sector + "IDs differ";
      if (p.st1 != q.st1 || p.st2 != q.st2) return sector + "recorded status differs";
      if (p.size != q.size) return sector + "sizes differ";
      std::vector<uint8_t> dp(p.size), dq(q.size);
      a.readSector(p, dp.data(), dp.size());
      b.readSector(q, dq.data(), dq.size());
      if (dp != dq) return sector + "data differ";
    }
  }
  return "";
}
