// The memory map: RAM configurations, ROM enables, upper ROM selection and
// the firmware files it loads at start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <memory>

#include "frontend/loop/frame_loop.h"
#include "machine/cpc.h"
#include "support/test_support.h"

namespace {

// The fill bytes lie well above the RAM block numbers used as markers (the highest expected below
// is 35, 0x23), so one peek tells a ROM from a RAM block and one ROM from another.
constexpr uint8_t lowerRomByte = 0xA0;
constexpr uint8_t basicByte = 0xB0;
constexpr uint8_t diskRomByte = 0xD7;

// A ROM folder whose images are filled with one byte each, so a read tells
// which image is mapped.
struct FakeRoms {
  TempDir dir;
  // The defaults give a complete set: 32768 bytes of firmware and 16384 of disk ROM. Tests pass
  // other sizes, or withDiskRom false, to make one of the files long, short or missing.
  FakeRoms(std::size_t firmwareSize = 32768, std::size_t diskRomSize = 16384, bool withDiskRom = true) {
    std::vector<uint8_t> firmware(firmwareSize);
    // The first 16384 bytes are the lower ROM and the rest BASIC, so in a 40000-byte image the
    // surplus holds basicByte too.
    for (std::size_t i = 0; i < firmwareSize; ++i) firmware[i] = i < 16384 ? lowerRomByte : basicByte;
    dir.write("cpc6128.rom", firmware);
    if (withDiskRom) dir.write("cpcados.rom", std::vector<uint8_t>(diskRomSize, diskRomByte));
  }
};

// GoogleTest builds this fixture anew for each test, so mappings and markers changed by one test
// do not reach the next.
class MemoryMapTest : public ::testing::Test {
protected:
  void SetUp() override {
    memoryMap.reset();
    // Mark every RAM block with its own number at its first byte.
    for (int b = 0; b < MemoryMap::ramBlocks; ++b) memoryMap.ram[b * MemoryMap::blockSize] = static_cast<uint8_t>(b);
  }
  // The RAM block that page p reads and the one it writes, found through the
  // block markers.
  int readBlock(int page) {
    // These are the ROM enable bits as setRomEnables gets them: 4 turns the lower ROM off and 8
    // the upper. Setting the fields changes no mapping by itself, hence the two map calls. The
    // ROMs stay off afterwards.
    memoryMap.lowerRomOff = 4;
    memoryMap.upperRomOff = 8;
    memoryMap.mapRam();
    memoryMap.mapRoms();
    return memoryMap.peek(static_cast<uint16_t>(page * 0x4000));
  }
  int writeBlock(int page) {
    // The second byte of the page is used, so the block marker in the first survives for
    // readBlock.
    uint16_t a = static_cast<uint16_t>(page * 0x4000 + 1);
    // A write page is indexed by the whole address, not by the offset in the page: for page 3, a
    // is 0xC001 and the entry is writePage[3][0xC001].
    memoryMap.writePage[a >> 14][a] = 0x5A;
    for (int b = 0; b < MemoryMap::ramBlocks; ++b)
      if (memoryMap.ram[b * MemoryMap::blockSize + 1] == 0x5A) {
        // Cleared again, or the next call could find this old mark in a lower block and return the
        // wrong number.
        memoryMap.ram[b * MemoryMap::blockSize + 1] = 0;
        return b;
      }
    // The write reached the second byte of no RAM block; -1 matches no expected block, so the
    // caller's check fails.
    return -1;
  }

  // The order of these members matters: the folder must be filled before cpc reads its firmware
  // from it, and memoryMap refers into cpc.
  FakeRoms roms;
  Cpc cpc{readFirmware(roms.dir.path.c_str())};
  MemoryMap& memoryMap = cpc.memory;
};

TEST_F(MemoryMapTest, RamConfigurationsPlaceTheBlocks) {
  struct Case {
    uint8_t gateArrayValue;
    std::array<int, 4> blocks;
  };
  // Values 0xC0 to 0xC7 choose among blocks 0 to 7. From 0xC8 on only page 1 changes, to block 4 +
  // 4 * (bits 3 to 5) + (bits 0 and 1). So 0xCF gives 4 + 4 + 3 = 11 and 0xFF gives 4 + 28 + 3 =
  // 35. Bit 2 makes no difference there: 0xC8 and 0xCC both give 8.
  const Case cases[] = {
      {0xC0, {0, 1, 2, 3}},  {0xC1, {0, 1, 2, 7}},  {0xC2, {4, 5, 6, 7}},  {0xC3, {0, 3, 2, 7}},  {0xC4, {0, 4, 2, 3}},
      {0xC5, {0, 5, 2, 3}},  {0xC6, {0, 6, 2, 3}},  {0xC7, {0, 7, 2, 3}},  {0xC8, {0, 8, 2, 3}},  {0xCC, {0, 8, 2, 3}},
      {0xCF, {0, 11, 2, 3}}, {0xD0, {0, 12, 2, 3}}, {0xFF, {0, 35, 2, 3}}, {0xFC, {0, 32, 2, 3}},
  };
  for (const Case& c : cases) {
    // Going through the port also tests the decoding: the top two bits, 11, choose the function,
    // and the low six are what ramConfig keeps.
    cpc.portOut(0x7F00, c.gateArrayValue);  // Gate Array function 3
    EXPECT_EQ(memoryMap.ramConfig, c.gateArrayValue & 0x3F);
    for (int page = 0; page < 4; ++page) {
      EXPECT_EQ(readBlock(page), c.blocks[page]) << "value " << int(c.gateArrayValue) << " page " << page;
      EXPECT_EQ(writeBlock(page), c.blocks[page]) << "value " << int(c.gateArrayValue) << " page " << page;
    }
  }
}

TEST_F(MemoryMapTest, AfterResetRomsAreReadAndWritesReachRam) {
  EXPECT_EQ(memoryMap.peek(0x0000), lowerRomByte);
  EXPECT_EQ(memoryMap.peek(0x3FFF), lowerRomByte);
  EXPECT_EQ(memoryMap.peek(0xC000), basicByte);
  EXPECT_EQ(memoryMap.peek(0xFFFF), basicByte);
  // Pages 1 and 2 have no ROM over them, so their block markers show.
  EXPECT_EQ(memoryMap.peek(0x4000), 1);
  EXPECT_EQ(memoryMap.peek(0x8000), 2);

  // Both writes go to pages where a ROM is being read. They must land in the RAM beneath, and the
  // peeks that follow must still see the ROM.
  memoryMap.writePage[0][0x0005] = 0x11;
  memoryMap.writePage[3][0xC005] = 0x33;
  EXPECT_EQ(memoryMap.ram[0x0005], 0x11);
  EXPECT_EQ(memoryMap.ram[3 * 0x4000 + 5], 0x33);
  EXPECT_EQ(memoryMap.peek(0x0005), lowerRomByte);
  EXPECT_EQ(memoryMap.peek(0xC005), basicByte);
}

TEST_F(MemoryMapTest, RomEnablesFollowBits2And3) {
  struct Case {
    uint8_t value;
    bool lowerRom;
    bool upperRom;
  };
  // A set bit turns a ROM off: 0x84 has bit 2 set and hides the lower ROM, 0x88 has bit 3 set and
  // hides the upper one.
  const Case cases[] = {{0x80, true, true}, {0x84, false, true}, {0x88, true, false}, {0x8C, false, false}};
  for (const Case& c : cases) {
    memoryMap.setRomEnables(c.value);
    EXPECT_EQ(memoryMap.peek(0x0000) == lowerRomByte, c.lowerRom) << int(c.value);
    EXPECT_EQ(memoryMap.peek(0xC000) == basicByte, c.upperRom) << int(c.value);
  }
}

TEST_F(MemoryMapTest, LowerRomStaysReadableUnderConfiguration2) {
  // Configuration 2 puts block 4 in page 0, so the write below must land there and leave block 0
  // alone.
  memoryMap.setRamConfig(2);
  EXPECT_EQ(memoryMap.peek(0x0000), lowerRomByte);
  memoryMap.writePage[0][0x0010] = 0x44;
  EXPECT_EQ(memoryMap.ram[4 * 0x4000 + 0x10], 0x44);
  EXPECT_EQ(memoryMap.ram[0x10], 0);
}

TEST_F(MemoryMapTest, UpperRomSelection) {
  struct Case {
    uint8_t value;
    uint8_t slot;
    uint8_t seen;
  };
  // The order of the rows counts: 5 comes right after 7, which shows that an empty slot changes
  // the selection to 0 and does not keep the former ROM.
  const Case cases[] = {
      {7, 7, diskRomByte},     // the disk ROM
      {5, 0, basicByte},       // an empty slot selects BASIC
      {0x17, 7, diskRomByte},  // only the low four bits count
      {0, 0, basicByte},      {15, 0, basicByte},
  };
  for (const Case& c : cases) {
    cpc.portOut(0xDF00, c.value);
    EXPECT_EQ(memoryMap.upperRomSlot, c.slot) << int(c.value);
    EXPECT_EQ(memoryMap.peek(0xC000), c.seen) << int(c.value);
  }
}

TEST_F(MemoryMapTest, SlotChosenWhileUpperRomIsOffShowsWhenEnabled) {
  memoryMap.setRomEnables(0x08);
  // The choice must be remembered while RAM is showing, since nothing selects the slot again
  // before the ROM is enabled.
  memoryMap.selectUpperRom(7);
  EXPECT_EQ(memoryMap.peek(0xC000), 3);  // RAM block 3
  memoryMap.setRomEnables(0x00);
  EXPECT_EQ(memoryMap.peek(0xC000), diskRomByte);
}

TEST_F(MemoryMapTest, ResetRestoresRomsAndConfiguration0ButKeepsRam) {
  // Each setting is moved away from its reset value first: block 35 in page 1, both ROMs off, slot
  // 7. Otherwise the checks after the reset would prove nothing.
  memoryMap.setRamConfig(0x3F);
  memoryMap.setRomEnables(0x0C);
  memoryMap.selectUpperRom(7);
  memoryMap.ram[0x100] = 0x99;
  memoryMap.reset();
  EXPECT_EQ(memoryMap.ramConfig, 0);
  EXPECT_EQ(memoryMap.upperRomSlot, 0);
  EXPECT_EQ(memoryMap.peek(0x0000), lowerRomByte);
  EXPECT_EQ(memoryMap.peek(0xC000), basicByte);
  EXPECT_EQ(memoryMap.peek(0x4000), 1);
  EXPECT_EQ(memoryMap.ram[0x100], 0x99);
}

// The firmware files: a missing or short cpc6128.rom ends start-up with the
// exact report; a missing or short cpcados.rom is reported on standard
// output and leaves slot 7 empty.
class FirmwareLoadingTest : public ::testing::Test {
protected:
  // In this style the child starts the test program afresh and runs the chosen test from its
  // beginning, rather than going on from a fork of the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // The machine built from the firmware files of dir, after a reset.
  static std::unique_ptr<Cpc> machineFrom(const std::string& dir) {
    // This form of readFirmware ends the process with status 2 when cpc6128.rom is unusable, so
    // dir must hold a full one.
    return std::make_unique<Cpc>(readFirmware(dir.c_str()));
  }
};

TEST_F(FirmwareLoadingTest, MissingOrShortFirmwareIsFatal) {
  // One sentence naming the file, the folder and the cause; status 2.
  enum Kind { missing, sized, fifo, folder };
  struct Case {
    Kind kind;
    std::size_t size;
    const char* cause;
  };
  // The causes are pieces of a regular expression, hence the escaped parentheses. The ".*" put
  // after them lets a row give only the start of its sentence, as the 16384 and 30000 rows do.
  const Case cases[] = {
      {missing, 0, "cannot be read: no such file"},
      {sized, 0, "is too short: 0 bytes, where the operating system and BASIC take 32768"},
      {sized, 16000, "is too short: 16000 bytes, where the operating system and BASIC take 32768"},
      {sized, 16384, "is too short: 16384 bytes"},
      {sized, 30000, "is too short: 30000 bytes"},
      // Refused at once, without waiting for a writer.
      {fifo, 0, "cannot be read: not a regular file \\(a FIFO\\)"},
      {folder, 0, "cannot be read: not a regular file \\(a folder\\)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string rom = dir.file("cpc6128.rom");
    if (c.kind == sized) dir.write("cpc6128.rom", std::vector<uint8_t>(c.size, 1));
    if (c.kind == fifo) {
      ASSERT_EQ(mkfifo(rom.c_str(), 0600), 0);
    }
    if (c.kind == folder) {
      ASSERT_EQ(mkdir(rom.c_str(), 0700), 0);
    }
    // (A death test runs the test again in a child, with a folder of its own.)
    const std::string report =
        std::string("Cannot start: the firmware file cpc6128.rom in the folder [^ ]+zuno-test-[^ ]+ ") + c.cause +
        ".*; put the CPC 6128 firmware there or name its folder with --roms DIR\\.";
    // The child makes a folder with another name, so the report is matched by the pattern of the
    // name and not by dir.path.
    EXPECT_EXIT(readFirmware(dir.path.c_str()), ::testing::ExitedWithCode(2), report) << c.size;
    CpcConfig config;
    std::string error;
    // The form with an error string returns instead of exiting, so it can be called in the test's
    // own process.
    EXPECT_FALSE(readFirmware(dir.path.c_str(), config, error));
    EXPECT_NE(error.find(c.kind == sized ? "is too short" : "cannot be read"), std::string::npos) << error;
  }
}

TEST_F(FirmwareLoadingTest, LongFirmwareIsCutAt32K) {
  // 7232 bytes more than the 32768 that are used. The disk ROM must still get into slot 7.
  FakeRoms roms(40000);
  const std::unique_ptr<Cpc> cpc = machineFrom(roms.dir.path);
  EXPECT_EQ(cpc->memory.peek(0xC000), basicByte);
  EXPECT_TRUE(cpc->memory.romPresent[7]);
}

TEST_F(FirmwareLoadingTest, MissingOrShortDiskRomLeavesSlot7Empty) {
  struct Case {
    bool present;
    std::size_t size;
    const char* message;
  };
  const Case cases[] = {
      {false, 0, "Error: %s/cpcados.rom not found !\n"},
      {true, 100, "Error while loading %s/cpcados.rom !\n"},
  };
  for (const Case& c : cases) {
    // When present is false no disk ROM is written and the size is not used.
    FakeRoms roms(32768, c.size, c.present);
    ::testing::internal::CaptureStdout();
    const std::unique_ptr<Cpc> cpc = machineFrom(roms.dir.path);
    std::string out = ::testing::internal::GetCapturedStdout();
    MemoryMap& memoryMap = cpc->memory;
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message, roms.dir.path.c_str());
    // The whole output is compared, so building the machine may print nothing but this one
    // message.
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(memoryMap.romPresent[7]);
    memoryMap.reset();
    // Selecting the empty slot must fall back to BASIC in slot 0.
    memoryMap.selectUpperRom(7);
    EXPECT_EQ(memoryMap.upperRomSlot, 0);
    EXPECT_EQ(memoryMap.peek(0xC000), basicByte);
  }
}

}  // namespace
