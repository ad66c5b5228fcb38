// Fuzzes the DSK loader, the floppy disk controller and the image's writing
// together: the input is a DSK file followed by a stream of operations on a
// controller with two drives (no machine around them).
//
//   bytes 0-1   length L of the DSK file (little-endian)
//   bytes 2..   the DSK file (L bytes, or what there is), then operations:
//     0x00-0x3F  write the next byte to the data register
//     0x40-0x5F  read the data register 1 to 32 times (low 5 bits + 1)
//     0x60-0x7F  read the main status register
//     0x80-0x9F  write the motor port (bit 0)
//     0xA0-0xAF  reset the controller
//     0xB0-0xBF  let (low 4 bits) x 50 ms pass, the controller brought up to time
// Every operation takes 4 units of the machine's time, each data read 16 more.
//     0xC0-0xDF  drive (bit 0): eject (bit 1), else insert the file again,
//                write-protected when bit 2 is set; bit 3: first lay the
//                drive's disk out as a file and insert that instead (the
//                first 8 times in an input; each costs the image's size)
//     0xE0-0xFF  write the byte itself to the data register (a command byte)
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: the status register shows one of the phase values (with the
// drive-busy bits, and the execution phase's waits), time brings the
// controller's events up to it, a transfer
// never exceeds the buffer, an image's memory stays near its file's size,
// and a disk written back (serialised) loads again as the same disk and lays
// out as the same bytes.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "../tests/disk/disk_compare.h"
#include "../tests/disk/dsk_builder.h"
#include "chips/fdc.h"
#include "machine/disk_drive.h"

namespace {

struct Rig {
  Fdc fdc;
  DiskDrive drives[2];
};

Rig& rig() {
  static Rig* r = new Rig;  // lives as long as the process
  return *r;
}

void check(bool ok, const char* what) { fuzzCheck("dsk_fdc", ok, what); }

// The drive's disk laid out as a file loads again as the same disk, and lays
// out again as the same file; memory stays near the sizes involved.
std::vector<uint8_t> writtenBack(const DiskDrive& drive, std::size_t fileSize) {
  const std::vector<uint8_t> file = drive.image.serialise();
  check(!file.empty(), "a loaded image lays out as a file");
  DiskImage again;
  check(again.load(file), "the written-back image loads");
  const std::string difference = diskDifference(drive.image, again);
  if (!difference.empty()) std::fprintf(stderr, "dsk_fdc: %s\n", difference.c_str());
  check(difference.empty(), "the written-back image holds the same disk");
  check(again.serialise() == file, "the written-back image lays out the same");
  check(drive.image.memoryUsed() <= 4 * (fileSize + file.size()) + 65536, "image memory");
  return file;
}

void insert(int drive, const std::vector<uint8_t>& file, bool writeProtected) {
  DiskDrive& d = rig().drives[drive];
  d.insertBytes("fuzz.dsk", file, writeProtected);
  if (d.loaded) check(d.image.memoryUsed() <= 4 * file.size() + 65536, "image memory after loading");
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
  Ops& data(std::size_t count, uint8_t start) {
    for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), {0x00, static_cast<uint8_t>(start + i)});
    return *this;
  }
  Ops& read(int count) {
    for (; count > 0; count -= 32) bytes.push_back(static_cast<uint8_t>(0x40 | (std::min(count, 32) - 1)));
    return *this;
  }
  Ops& status() {
    bytes.push_back(0x60);
    return *this;
  }
  // The motor; switched on, the drives are given time to reach their speed.
  Ops& motor(bool on) {
    bytes.push_back(on ? 0x81 : 0x80);
    if (on) wait();
    return *this;
  }
  Ops& wait() {  // 750 ms
    bytes.push_back(0xBF);
    return *this;
  }
  Ops& reinsert(int drive) {
    bytes.push_back(static_cast<uint8_t>(0xC0 | drive));
    return *this;
  }
  Ops& writtenBack(int drive) {
    bytes.push_back(static_cast<uint8_t>(0xC8 | drive));
    return *this;
  }
};

void writeSeeds(const std::string& dir) {
  // Motor on, SEEK, SENSE INTERRUPT STATUS, READ ID, READ DATA of all three
  // sectors, SENSE DRIVE STATUS and RECALIBRATE, answers read in full.
  const std::vector<uint8_t> session = Ops{}
                                           .motor(true)
                                           .out({0x0F, 0x00, 0x01})
                                           .status()
                                           .out({0x08})
                                           .status()
                                           .read(2)
                                           .out({0x4A, 0x00})
                                           .status()
                                           .read(7)
                                           .out({0x46, 0x00, 0x01, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF})
                                           .status()
                                           .read(3 * 128 + 7)
                                           .out({0x04, 0x05})
                                           .read(1)
                                           .out({0x07, 0x00})
                                           .motor(false)
                                           .bytes;
  const std::vector<uint8_t> readC1 =
      Ops{}.motor(true).out({0x66, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF}).status().read(3 * 128 + 7).bytes;
  const std::vector<uint8_t> changed =
      Ops{}.motor(true).out({0x46, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF}).reinsert(0).read(8).bytes;
  // WRITE DATA of two sectors, WRITE DELETED DATA of one, read back with
  // READ DELETED DATA and READ DATA (SK), the disk written back and read.
  const std::vector<uint8_t> writes = Ops{}
                                          .motor(true)
                                          .out({0x45, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC2, 0x2A, 0xFF})
                                          .status()
                                          .data(256, 1)
                                          .read(7)
                                          .out({0x49, 0x00, 0x00, 0x00, 0xC3, 0x00, 0xC3, 0x2A, 0xFF})
                                          .data(128, 9)
                                          .read(7)
                                          .out({0x4C, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF})
                                          .read(128 + 7)
                                          .out({0x66, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0xFF})
                                          .read(256 + 7)
                                          .writtenBack(0)
                                          .out({0x46, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC3, 0x2A, 0x10})
                                          .read(48 + 7)
                                          .bytes;
  // FORMAT TRACK of cylinder 3 (one past the end) with four 256-byte
  // sectors, then READ ID, READ TRACK and a SCAN EQUAL, the disk written back.
  const std::vector<uint8_t> format = Ops{}
                                          .motor(true)
                                          .out({0x0F, 0x00, 0x03})
                                          .out({0x4D, 0x00, 0x01, 0x04, 0x2A, 0xE5})
                                          .out({3, 0, 1, 1, 3, 0, 3, 1, 3, 0, 2, 1, 3, 0, 4, 1})
                                          .read(7)
                                          .out({0x4A, 0x00})
                                          .read(7)
                                          .out({0x42, 0x00, 0x03, 0x00, 0x01, 0x01, 0x04, 0x2A, 0xFF})
                                          .read(4 * 256 + 7)
                                          .out({0x51, 0x00, 0x03, 0x00, 0x01, 0x01, 0x04, 0x2A, 0x01})
                                          .data(512, 0xE5)
                                          .read(7)
                                          .writtenBack(0)
                                          .bytes;
  // Multi-track READ DATA and WRITE DATA over both sides of drive B; a write
  // on a write-protected disk.
  const std::vector<uint8_t> multiTrack = Ops{}
                                              .motor(true)
                                              .out({0xC6, 0x01, 0x00, 0x00, 0xC2, 0x00, 0xC3, 0x2A, 0xFF})
                                              .read(2 * 128 + 7)
                                              .out({0xC5, 0x01, 0x00, 0x00, 0xC3, 0x00, 0xC3, 0x2A, 0xFF})
                                              .data(2 * 128, 0x30)
                                              .read(7)
                                              .writtenBack(1)
                                              .bytes;
  std::vector<uint8_t> protectedWrite = Ops{}.motor(true).bytes;
  protectedWrite.push_back(0xC4);  // drive A again, write-protected
  const std::vector<uint8_t> tail = Ops{}
                                        .out({0x45, 0x00, 0x00, 0x00, 0xC1, 0x00, 0xC1, 0x2A, 0xFF})
                                        .read(7)
                                        .out({0x4D, 0x00, 0x01, 0x04, 0x2A, 0xE5})
                                        .read(7)
                                        .out({0x04, 0x00})
                                        .read(1)
                                        .bytes;
  protectedWrite.insert(protectedWrite.end(), tail.begin(), tail.end());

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
  writeSeed(dir, "standard-writes", makeDsk(smallDisk(false, false, 2)), writes);
  writeSeed(dir, "extended-writes", makeDsk(extended), writes);
  writeSeed(dir, "standard-format", makeDsk(smallDisk(false, false, 3)), format);
  writeSeed(dir, "extended-format", makeDsk(extended), format);
  writeSeed(dir, "double-sided-multi-track", makeDsk(smallDisk(false, true, 1)), multiTrack);
  writeSeed(dir, "write-protected", makeDsk(smallDisk(false, false, 1)), protectedWrite);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t length = data[0] | static_cast<std::size_t>(data[1]) << 8;
  data += 2;
  size -= 2;
  if (length > size) length = size;
  const std::vector<uint8_t> file(data, data + length);
  data += length;
  size -= length;

  Fdc& fdc = rig().fdc;
  fdc = Fdc{};
  fdc.connect(&rig().drives[0], &rig().drives[1]);
  for (DiskDrive& d : rig().drives) {
    d.eject();
    d.currentCylinder = 0;
  }
  insert(0, file, false);
  insert(1, file, false);
  int writeBacks = 0;
  // The machine's time: a few units an access, as a CPU's loop takes, and
  // jumps of up to 750 ms (spin-up, seeks, revolutions).
  uint64_t now = 0;

  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t op = data[i];
    now += 4;
    switch (op >> 5) {
      case 0:
      case 1:
        if (i + 1 < size) fdc.writeData(data[++i], now);
        break;
      case 2:
        for (int n = 0; n <= (op & 0x1F); ++n) fdc.readData(now += 16);
        break;
      case 3: {
        const uint8_t status = fdc.readStatus(now) & 0xFC;  // bits 1-0: a drive seeking
        check(status == 0x80 || status == 0x90 || status == 0xF0 || status == 0xB0 || status == 0xD0 ||
                  status == 0x30 || status == 0x10,
              "status");
        break;
      }
      case 4: fdc.writeMotor(op, now); break;
      case 5:
        if (op & 0x10) {
          now += (op & 0x0F) * 50000u;
          fdc.run(now);
          check(fdc.nextEvent() > now, "events up to time");
        } else {
          fdc.reset();
        }
        break;
      case 6: {
        DiskDrive& d = rig().drives[op & 1];
        if (op & 2) {
          d.eject();
        } else if ((op & 8) && d.loaded && writeBacks++ < 8) {
          const std::vector<uint8_t> back = writtenBack(d, file.size());
          insert(op & 1, back, op & 4);
        } else {
          insert(op & 1, file, op & 4);
        }
        break;
      }
      default: fdc.writeData(op, now); break;
    }
    check(fdc.transferBytes() <= Fdc::transferSize, "transfer length");
  }
  for (const DiskDrive& d : rig().drives)
    if (d.modified()) writtenBack(d, file.size());
  return 0;
}
