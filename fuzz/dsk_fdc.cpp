// Fuzzes the DSK loader and the floppy disk controller together: the input
// is a DSK file followed by a stream of operations on the controller's ports.
//
//   bytes 0-1   length L of the DSK file (little-endian)
//   bytes 2..   the DSK file (L bytes, or what there is), then operations:
//     0x00-0x3F  write the next byte to the data register
//     0x40-0x5F  read the data register 1 to 32 times (low 5 bits + 1)
//     0x60-0x7F  read the main status register
//     0x80-0x9F  write the motor port (bit 0)
//     0xA0-0xBF  reset the controller
//     0xC0-0xDF  insert the file again into drive (bit 0), or eject it (bit 1)
//     0xE0-0xFF  write the byte itself to the data register (a command byte)
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: the status register shows one of the four phases, a transfer never
// exceeds the buffer, and an image's memory stays near its file's size.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/disk/dsk_builder.h"
#include "machine/ports.h"
#include "machine/disk_drive.h"
#include "chips/fdc.h"
#include "frontend/headless_host.h"

namespace {

HeadlessHost fuzzHost;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "dsk_fdc: broken: %s\n", what);
    std::abort();
  }
}

void insert(int drive, const std::vector<uint8_t>& file) {
  diskDrives[drive].insertBytes("fuzz.dsk", file);
  if (diskDrives[drive].loaded)
    check(diskDrives[drive].image.memoryUsed() <= 4 * file.size() + 65536, "image memory");
}

// --- seeds ---------------------------------------------------------------

DskLayout smallDisk(bool extended, bool doubleSided, uint8_t cylinders) {
  DskLayout layout;
  if (extended) layout.id = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  layout.cylinders = cylinders;
  layout.sides = doubleSided ? 2 : 1;
  for (int t = 0; t < cylinders * (doubleSided ? 2 : 1); ++t) {
    DskTrack track;
    track.n = 0;
    for (int s = 0; s < 3; ++s) {
      DskSector sec;
      sec.c = static_cast<uint8_t>(doubleSided ? t / 2 : t);
      sec.h = static_cast<uint8_t>(doubleSided ? t % 2 : 0);
      sec.r = static_cast<uint8_t>(0xC1 + s);
      sec.n = 0;
      sec.size = 128;
      sec.fill = static_cast<uint8_t>(t * 16 + s);
      track.sectors.push_back(sec);
    }
    layout.tracks.push_back(track);
  }
  return layout;
}

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& image,
               const std::vector<uint8_t>& ops) {
  std::vector<uint8_t> seed{static_cast<uint8_t>(image.size()), static_cast<uint8_t>(image.size() >> 8)};
  seed.insert(seed.end(), image.begin(), image.end());
  seed.insert(seed.end(), ops.begin(), ops.end());
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "dsk_fdc: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fwrite(seed.data(), 1, seed.size(), f);
  std::fclose(f);
}

// Builds an operation stream in the input's encoding.
struct Ops {
  std::vector<uint8_t> bytes;
  Ops& out(std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes.insert(bytes.end(), {0x00, v});
    return *this;
  }
  Ops& read(int count) {
    for (; count > 0; count -= 32) bytes.push_back(static_cast<uint8_t>(0x40 | (std::min(count, 32) - 1)));
    return *this;
  }
  Ops& status() { bytes.push_back(0x60); return *this; }
  Ops& motor(bool on) { bytes.push_back(on ? 0x81 : 0x80); return *this; }
  Ops& reinsert(int drive) { bytes.push_back(static_cast<uint8_t>(0xC0 | drive)); return *this; }
};

void writeSeeds(const std::string& dir) {
  // Motor on, SEEK, SENSE INTERRUPT STATUS, READ ID, READ DATA of all three
  // sectors, SENSE DRIVE STATUS and RECALIBRATE, answers read in full.
  const std::vector<uint8_t> session = Ops{}
      .motor(true)
      .out({0x0F, 0x00, 0x01}).status()
      .out({0x08}).status().read(2)
      .out({0x4A, 0x00}).status().read(7)
      .out({0x46, 0x00, 0x01, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF}).status().read(3 * 128 + 7)
      .out({0x04, 0x05}).read(1)
      .out({0x07, 0x00}).motor(false).bytes;
  const std::vector<uint8_t> readC1 = Ops{}
      .motor(true)
      .out({0x66, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF}).status().read(3 * 128 + 7).bytes;
  const std::vector<uint8_t> changed = Ops{}
      .motor(true)
      .out({0x46, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF}).reinsert(0).read(8).bytes;

  writeSeed(dir, "standard", makeDsk(smallDisk(false, false, 2)), readC1);
  writeSeed(dir, "standard-session", makeDsk(smallDisk(false, false, 2)), session);
  writeSeed(dir, "double-sided", makeDsk(smallDisk(false, true, 2)), session);
  DskLayout extended = smallDisk(true, true, 2);
  extended.tracks[1].tableByte = 0;
  extended.tracks[2].sectors[1].size = 300;
  writeSeed(dir, "extended", makeDsk(extended), readC1);
  writeSeed(dir, "extended-session", makeDsk(extended), session);
  writeSeed(dir, "extended-changed", makeDsk(extended), changed);
  writeSeed(dir, "empty", makeDsk(smallDisk(false, false, 0)), session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("ZUNO_FUZZ_SEEDS")) {
    writeSeeds(dir);
    std::exit(0);
  }
  setHost(&fuzzHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t length = data[0] | static_cast<std::size_t>(data[1]) << 8;
  data += 2;
  size -= 2;
  if (length > size) length = size;
  const std::vector<uint8_t> file(data, data + length);
  data += length;
  size -= length;

  fdc = Fdc{};
  for (DiskDrive& d : diskDrives) {
    d.eject();
    d.currentCylinder = 0;
  }
  insert(0, file);
  insert(1, file);

  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t op = data[i];
    switch (op >> 5) {
      case 0:
      case 1:
        if (i + 1 < size) Ports::out(0xFB7F, data[++i]);
        break;
      case 2:
        for (int n = 0; n <= (op & 0x1F); ++n) Ports::in(0xFB7F);
        break;
      case 3: {
        const uint8_t status = Ports::in(0xFB7E);
        check(status == 0x80 || status == 0x90 || status == 0xF0 || status == 0xD0, "status");
        break;
      }
      case 4: Ports::out(0xFA7E, op); break;
      case 5: fdc.reset(); break;
      case 6:
        if (op & 2) diskDrives[op & 1].eject();
        else insert(op & 1, file);
        break;
      default: Ports::out(0xFB7F, op); break;
    }
    check(fdc.transferLength <= Fdc::transferSize, "transfer length");
  }
  return 0;
}
