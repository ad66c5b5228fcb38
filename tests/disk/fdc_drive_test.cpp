// The controller on a drive of the test's own: it knows the drive only
// through its interface, and asks it where the disk stands rather than
// remembering (so that a drive that turns its disk in time can stand in).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "chips/fdc.h"

namespace {

// One double-density track of five 512-byte sectors, R 1 to 5, on every
// cylinder and head; the disk stands where `passed` says.
class TurntableDrive : public FloppyDrive {
public:
  static constexpr uint8_t sectors = 5;
  uint8_t passed = 0;
  int indexPasses = 0;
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
  uint8_t gap3(unsigned) override { return 0x52; }
  uint8_t lastSectorPassed(unsigned) override { return passed; }
  void passSector(unsigned, uint8_t index) override { passed = index; }
  void passIndex(unsigned) override {
    passed = sectors - 1;
    ++indexPasses;
  }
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

// The result bytes of a command that has no execution phase to read, or
// whose data are read and dropped.
std::vector<uint8_t> command(Fdc& fdc, std::vector<uint8_t> bytes) {
  for (uint8_t b : bytes) fdc.writeData(b);
  while (fdc.readStatus() == 0xF0) fdc.readData();
  std::vector<uint8_t> result;
  while (fdc.readStatus() == 0xD0) result.push_back(fdc.readData());
  return result;
}

TEST(FdcOnADrive, ReadIdGivesTheSectorAfterTheOneTheDriveSaysItPassed) {
  struct Case {
    uint8_t passed;  // where the drive's disk stands
    uint8_t r;       // the ID READ ID finds next
  };
  for (const Case c : {Case{0, 2}, Case{2, 4}, Case{4, 1}}) {
    TurntableDrive drive;
    Fdc fdc;
    fdc.connect(&drive, nullptr);
    fdc.writeMotor(1);
    drive.passed = c.passed;
    const std::vector<uint8_t> result = command(fdc, {0x4A, 0x00});
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[5], c.r) << "after sector index " << int(c.passed);
    EXPECT_EQ(drive.passed, c.r - 1) << "the ID read has passed the head";
  }
}

TEST(FdcOnADrive, ASearchTellsTheDriveWhereItLeftTheHead) {
  TurntableDrive drive;
  Fdc fdc;
  fdc.connect(nullptr, &drive);
  fdc.writeMotor(1);
  command(fdc, {0x0F, 0x01, 3});  // SEEK drive B to cylinder 3
  EXPECT_EQ(drive.headCylinder, 3);

  // READ DATA of R 2 to 4: the head ends past the last sector read.
  std::vector<uint8_t> result = command(fdc, {0x46, 0x01, 3, 0, 2, 2, 4, 0x2A, 0xFF});
  EXPECT_EQ(result, (std::vector<uint8_t>{0x41, 0x80, 0x00, 3, 0, 4, 2}));
  EXPECT_EQ(drive.passed, 3);
  EXPECT_EQ(drive.indexPasses, 0);

  // A sector not on the track: the search goes round to the index hole.
  result = command(fdc, {0x46, 0x01, 3, 0, 9, 2, 9, 0x2A, 0xFF});
  EXPECT_EQ(result, (std::vector<uint8_t>{0x41, 0x04, 0x00, 3, 0, 9, 2}));
  EXPECT_EQ(drive.indexPasses, 1);
  EXPECT_EQ(drive.passed, TurntableDrive::sectors - 1);
}

}  // namespace
