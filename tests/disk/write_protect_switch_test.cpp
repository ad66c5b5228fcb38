// The drives' write-protect switches: Shift+F1 / Shift+F2 in the window's
// frame loop (the title says so, the settings keep it, changes made before
// go back to the file first), and a SAVE on a protected disk answered by
// the real firmware as on the CPC, the file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frontend/files/settings_file.h"
#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/media/disk_files.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WriteProtectSwitchTest : public ::testing::Test {
protected:
  void SetUp() override {
    roms.writeBlankFirmware();
    loop.startUp(roms.path.c_str());
    loop.runner().start();
    loop.commands().useSettings(Settings{}, dir.file("zuno.ini"));
    std::string error;
    ASSERT_TRUE(createBlankDisk(disk, error)) << error;
    ASSERT_TRUE(loop.session().insertDisk(0, disk.c_str(), error)) << error;
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
  }
  void press(std::initializer_list<PcKey> keys) {
    for (PcKey k : keys) headless.press(k);
    tick();
    for (PcKey k : keys) headless.press(k, false);
    tick();
  }
  void tick() {
    const int polls = headless.eventPolls;
    for (int untimed = 0; headless.eventPolls == polls; ++untimed) {
      loop.runner().step();
      if (untimed == 10) headless.tick();
    }
  }
  Settings kept() {
    Settings s;
    std::vector<std::string> problems;
    readSettings(dir.file("zuno.ini"), s, problems);
    return s;
  }

  HeadlessHost headless;
  TempDir roms, dir;
  const std::string disk = dir.file("work.dsk");
  FrameLoop loop{headless};
};

TEST_F(WriteProtectSwitchTest, ShiftF1AndF2SwitchTheDrivesAndTheTitleAndSettingsSaySo) {
  DiskDrive& a = loop.cpc().drives[0];
  press({PcKey::LeftShift, PcKey::F1});
  EXPECT_TRUE(a.protectSwitch);
  EXPECT_TRUE(a.diskWriteProtected());
  EXPECT_NE(headless.title.find("A: work.dsk (protected)  B: -  "), std::string::npos) << headless.title;
  EXPECT_TRUE(kept().protectA);
  // F1 with Shift opens no disk dialog.
  EXPECT_TRUE(headless.fileSelectCalls.empty());

  press({PcKey::RightShift, PcKey::F2});
  EXPECT_NE(headless.title.find("B: - (protected)"), std::string::npos) << headless.title;
  EXPECT_TRUE(kept().protectB);
  // The switch stays with the drive when the disk goes and comes.
  a.eject();
  EXPECT_TRUE(a.protectSwitch && a.diskWriteProtected());

  std::string error;
  ASSERT_TRUE(loop.session().insertDisk(0, disk.c_str(), error)) << error;
  press({PcKey::LeftShift, PcKey::F1});
  EXPECT_FALSE(a.diskWriteProtected());
  EXPECT_NE(headless.title.find("A: work.dsk  B: - (protected)"), std::string::npos) << headless.title;
  EXPECT_FALSE(kept().protectA);
}

TEST_F(WriteProtectSwitchTest, ChangesMadeBeforeTheSwitchGoesOnAreWrittenBackFirst) {
  DiskDrive& a = loop.cpc().drives[0];
  const std::vector<uint8_t> blank = bytesOf(disk);
  a.writeSectorByte(0, 0, 0, 0x42);
  ASSERT_TRUE(a.modified());
  press({PcKey::LeftShift, PcKey::F1});
  EXPECT_TRUE(a.protectSwitch);
  EXPECT_FALSE(a.modified());
  EXPECT_NE(bytesOf(disk), blank);

  // When they cannot be written, the switch stays off and the changes stay.
  press({PcKey::LeftShift, PcKey::F1});
  a.writeSectorByte(0, 0, 1, 0x43);
  std::filesystem::remove(disk);
  std::filesystem::create_directory(disk);  // a folder in its place cannot be replaced
  press({PcKey::LeftShift, PcKey::F1});
  EXPECT_FALSE(a.protectSwitch);
  EXPECT_TRUE(a.modified());
  EXPECT_NE(loop.status().message().find("Drive A not write-protected"), std::string::npos)
      << loop.status().message();
  std::filesystem::remove(disk);
}

TEST(WriteProtectSwitchBatchTest, ASaveOnAProtectedDiskIsRefusedAsOnTheCpc) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  struct Case {
    bool protect;
    const char* typed;
    const char* shown;
  };
  // (The writable disk's SAVE has ended once BASIC runs the next line typed.)
  for (const Case& c : {Case{true, "10 PRINT 1\\nSAVE\"ONE\\n", "Drive A: disc is write protected"},
                        Case{false, "10 PRINT 1\\nSAVE\"ONE\\nPRINT \"SA\";\"VED\"\\n", "SAVED"}}) {
    SCOPED_TRACE(c.protect ? "protected" : "writable");
    const std::string disk = dir.file(c.protect ? "protected.dsk" : "writable.dsk");
    std::string error;
    ASSERT_TRUE(createBlankDisk(disk, error)) << error;
    const std::vector<uint8_t> blank = bytesOf(disk);
    std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir(), "--disk-a", disk};
    if (c.protect) args.push_back("--protect-a");
    for (const char* a : {"--until", "Ready", "--type", c.typed, "--until", c.shown})
      args.push_back(a);
    const CommandResult r = runProgram(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytesOf(disk) == blank, c.protect);
  }
}

}  // namespace
