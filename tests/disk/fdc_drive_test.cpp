// The controller on a drive of the test's own: it knows the drive only
// through its interface (what is on the track) and times everything itself,
// on the machine's time given with each access: where the disk stands, the
// data bytes, overruns and the head's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chips/fdc.h"

namespace {

// One double-density track of five 512-byte sectors, R 1 to 5, GAP#3 82, on
// every cylinder and head. From the index hole, sector i's ID has passed the
// head at byte 146 + 22 + 656 i, its data start 38 bytes later.
class TurntableDrive : public FloppyDrive {
public:
  static constexpr uint8_t sectors = 5;
  uint8_t headCylinder = 0;

  bool diskIn() const override { return true; }
  bool diskWriteProtected() const override { return false; }
  bool diskTwoSided() const override { return false; }
  uint32_t diskChanges() const override { return 1; }
  uint8_t cylinder() const override { return headCylinder; }
  void seek(uint8_t c) override { headCylinder = c; }
  uint8_t sectorCount(unsigned) override { return sectors; }
  FloppySector sector(unsigned, uint8_t index) override {
    FloppySector s;
    s.c = headCylinder;
    s.r = static_cast<uint8_t>(index + 1);
    s.n = 2;
    s.size = 512;
    return s;
  }
  uint8_t gap3(unsigned) override { return 82; }
  std::size_t readSector(unsigned, uint8_t index, uint8_t* dest, std::size_t room) override {
    const std::size_t n = room < 512 ? room : 512;
    std::memset(dest, index + 1, n);
    return n;
  }
  uint8_t sectorByte(unsigned, uint8_t index, std::size_t) override { return index + 1; }
  void writeSectorByte(unsigned, uint8_t, std::size_t, uint8_t) override {}
  void markWritten(unsigned, uint8_t, bool) override {}
  bool canFormat() const override { return false; }
  bool formatTrack(unsigned, const uint8_t*, unsigned, uint8_t, uint8_t, uint8_t) override { return false; }
};

constexpr uint64_t sectorTime = 656 * Fdc::byteTime;                          // one sector of the track passing
constexpr uint64_t idToFirstByte = (38 + 1) * Fdc::byteTime;                  // ID passed to first data byte ready
constexpr uint64_t idTime(int i) { return (168 + 656 * i) * Fdc::byteTime; }  // from the index hole

// A CPU polling the controller one unit at a time, so that the time a
// condition comes true is exact.
struct Bench {
  TurntableDrive drive;
  Fdc fdc;
  uint64_t clock = 0;

  // Motor on at time 0 (an index hole), the drives at speed, then SPECIFY:
  // step rate, head unload 15 (480 ms), head load 1 (4 ms).
  explicit Bench(uint8_t srt = 0x0A) {
    fdc.connect(&drive, nullptr);
    fdc.writeMotor(1, clock);
    clock = Fdc::spinUpTime;
    send({0x03, static_cast<uint8_t>(srt << 4 | 0x0F), 0x02});
  }
  // Moves on to `angle` units past the next index hole.
  void at(uint64_t angle) { clock = (clock / Fdc::revolution + 1) * Fdc::revolution + angle; }
  uint8_t status() { return fdc.readStatus(++clock); }
  // The time at which the status register first shows `mask` bits as `want`.
  uint64_t until(uint8_t mask, uint8_t want) {
    for (int i = 0; i < 2000000 && (status() & mask) != want; ++i) {
    }
    return clock;
  }
  void send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      until(0x80, 0x80);
      fdc.writeData(b, ++clock);
    }
  }
  std::vector<uint8_t> result() {
    std::vector<uint8_t> r;
    while (until(0x80, 0x80), (status() & 0xF0) == 0xD0) r.push_back(fdc.readData(++clock));
    return r;
  }
};

TEST(FdcTiming, TheDriveTurnsAndStepsInTime) {
  // READ ID twice: consecutive sectors, one sector-time apart.
  {
    Bench b;
    b.at(idTime(1) + 100);  // sector 2's ID has just passed; the head is loaded 4 ms later
    const uint64_t index = b.clock - idTime(1) - 100;
    b.send({0x4A, 0x00});
    const uint64_t first = b.until(0xF0, 0xD0);
    std::vector<uint8_t> r1 = b.result();
    b.send({0x4A, 0x00});
    const uint64_t second = b.until(0xF0, 0xD0);
    std::vector<uint8_t> r2 = b.result();
    ASSERT_EQ(r1.size(), 7u);
    ASSERT_EQ(r2.size(), 7u);
    EXPECT_EQ(r1[5], 3);
    EXPECT_EQ(first - index, idTime(2));
    EXPECT_EQ(r2[5], 4);
    EXPECT_EQ(second - first, sectorTime);
  }
  // READ DATA of the sector whose ID just passed waits almost a revolution.
  {
    Bench b;
    b.at(idTime(1) + 100);
    b.send({0x4A, 0x00});
    const uint64_t passed = b.until(0xF0, 0xD0);
    b.result();
    b.send({0x46, 0x00, 0, 0, 3, 2, 3, 0x2A, 0xFF});
    EXPECT_EQ(b.until(0xF0, 0xF0) - passed, Fdc::revolution + idToFirstByte);
    // Then a byte every 32 units, the result once the CRC has passed.
    std::vector<uint8_t> data;
    uint64_t last = 0;
    for (;;) {
      const uint64_t ready = b.until(0x80, 0x80);
      if ((b.status() & 0xF0) != 0xF0) break;
      last = ready;
      data.push_back(b.fdc.readData(++b.clock));
    }
    EXPECT_EQ(data, std::vector<uint8_t>(512, 3));
    EXPECT_EQ(b.result(), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 3, 2}));
    EXPECT_EQ(last - (passed + Fdc::revolution + idToFirstByte), 511 * Fdc::byteTime);
  }
  // A byte left unread: overrun, the command ends.
  {
    Bench b;
    b.send({0x46, 0x00, 0, 0, 2, 2, 2, 0x2A, 0xFF});
    b.until(0xF0, 0xF0);
    for (int i = 0; i < 10; ++i) {
      b.until(0x80, 0x80);
      b.fdc.readData(++b.clock);
    }
    const uint64_t ready = b.until(0x80, 0x80);  // byte 10 is ready; nobody takes it
    EXPECT_EQ(b.until(0xF0, 0xD0) - ready, Fdc::byteTime);
    EXPECT_EQ(b.result(), (std::vector<uint8_t>{0x40, 0x10, 0x00, 0, 0, 2, 2}));
  }
  // SEEK over N cylinders takes N steps of (16 - SRT) x 2 ms.
  struct Seek {
    uint8_t srt, from, to;
    uint64_t time;
  };
  for (const Seek& s : {Seek{0x0A, 0, 10, 10 * 12000}, Seek{0x0A, 30, 27, 3 * 12000}, Seek{0x0F, 0, 39, 39 * 2000},
                        Seek{0x00, 5, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << "SRT " << int(s.srt) << ", " << int(s.from) << " to " << int(s.to));
    Bench b(s.srt);
    b.drive.headCylinder = s.from;
    b.send({0x0F, 0x00, s.to});
    const uint64_t start = b.clock;
    EXPECT_EQ(b.until(0x01, 0x00) - start, std::max<uint64_t>(s.time, 1));  // drive A's busy bit clears
    EXPECT_EQ(b.drive.headCylinder, s.to);
    b.send({0x08});
    EXPECT_EQ(b.result(), (std::vector<uint8_t>{0x20, s.to}));
  }
}

TEST(FdcTiming, TheDrivesAreNotReadyUntilTheMotorHasSpunUp) {
  TurntableDrive drive;
  Fdc fdc;
  fdc.connect(&drive, nullptr);
  uint64_t clock = 1000;
  fdc.writeMotor(1, clock);
  auto readId = [&]() {
    fdc.writeData(0x4A, ++clock);
    fdc.writeData(0x00, ++clock);
    while (fdc.readStatus(++clock) != 0xD0) {
    }
    return fdc.readData(++clock);  // ST0; the other six are dropped by the next command
  };
  EXPECT_EQ(readId(), 0xC8);
  clock = 1000 + Fdc::spinUpTime;
  EXPECT_EQ(readId(), 0x00);
}

}  // namespace
