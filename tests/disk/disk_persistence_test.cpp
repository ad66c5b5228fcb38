// Changed disks written back by the front end's session on the headless
// host: 100 ticks after the disk motor stops, before a disk makes way for
// another, at quit (with an unsaved copy when the file cannot be written),
// and blank disks from F9's save dialog.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "disk/dsk_builder.h"
#include "frontend/media/disk_files.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/log.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string text(const std::string& path) {
  const std::vector<uint8_t> bytes = slurp(path);
  return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Runs to the end of the scope in another working directory.
struct WorkingDirectory {
  explicit WorkingDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

class DiskPersistenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    setHost(&headless);
    roms.writeBlankFirmware();
    Log::open(work.file("cpc.log").c_str());
    loop.startUp(roms.path.c_str());
    tickCount = 0;
  }
  void TearDown() override {
    // A disk left changed and unwritable goes to a copy in the work folder.
    if (loop.hasMachine()) {
      WorkingDirectory cd(work.path);
      loop.shutdown();
    }
    Log::close();
  }

  Cpc& cpc() { return loop.cpc(); }

  // A data disk file in the work folder, put into the drive.
  std::string insert(int drive, const std::string& name) {
    work.write(name, makeDsk(dataDisk(40)));
    std::string cause;
    EXPECT_TRUE(loop.insertDisk(drive, work.file(name).c_str(), cause)) << cause;
    return work.file(name);
  }
  // The CPC writes a sector, as a WRITE DATA would.
  void changeSector(int drive, uint8_t value) {
    DiskImage& image = cpc().drives[drive].image;
    Sector& sector = image.tracks[3].sectors[2];
    for (std::size_t i = 0; i < sector.size; ++i) image.writeSectorByte(sector, i, value);
    image.markWritten(sector, false);
  }
  // Replaces the file at path with a folder holding one file, which no
  // write-back can replace (not even the superuser's).
  void putFolderAt(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    std::ofstream(path + "/inside") << "kept";
  }
  // One 50 Hz tick of the session.
  bool tick() {
    ++tickCount;
    return loop.tickStep();
  }
  // The log so far (every line is flushed as it is written).
  std::string log() { return text(work.file("cpc.log")); }

  HeadlessHost headless;
  TempDir roms;
  TempDir work;
  FrameLoop loop;
};

TEST_F(DiskPersistenceTest, ChangedDiskIsWrittenBack100TicksAfterTheMotorStops) {
  loop.disks.setWriteBackAfterMotorStop(true);
  const std::string path = insert(0, "game.dsk");
  const std::vector<uint8_t> original = slurp(path);
  cpc().fdc.motorOn = true;
  for (int t = 0; t < 300; ++t) tick();  // a running motor holds the write-back back
  changeSector(0, 0x42);
  tick();
  cpc().fdc.motorOn = false;
  for (int t = 1; t < 100; ++t) {
    tick();
    ASSERT_EQ(slurp(path), original) << "written " << t << " ticks after the motor stopped";
  }
  tick();
  EXPECT_FALSE(cpc().drives[0].modified());
  DiskDrive again;
  std::string error;
  ASSERT_TRUE(loadDiskFile(again, path, error)) << error;
  EXPECT_EQ(again.image.sectorByte(again.image.tracks[3].sectors[2], 0), 0x42);
  EXPECT_TRUE(contains(log(), "ZUNO: disk A written back to " + path));

  // zuno-batch's session (the flag off) writes back only at replacement and at the end.
  loop.disks.setWriteBackAfterMotorStop(false);
  changeSector(0, 0x43);
  for (int t = 0; t < 300; ++t) tick();
  EXPECT_TRUE(cpc().drives[0].modified());
}

TEST_F(DiskPersistenceTest, MotorStopWriteBackThatFailsSaysSoAndTriesAgainAfterTheMotorRan) {
  loop.disks.setWriteBackAfterMotorStop(true);
  const std::string path = insert(1, "game.dsk");
  changeSector(1, 0x17);
  putFolderAt(path);
  for (int t = 0; t < 100; ++t) tick();
  EXPECT_TRUE(cpc().drives[1].modified());
  tick();  // the message shows from the next tick on
  EXPECT_TRUE(contains(headless.overlay, "Disk B not saved: cannot write " + path)) << headless.overlay;
  EXPECT_TRUE(cpc().drives[1].modified());
  // Not every tick again: once, until the motor has run.
  for (int t = 0; t < 300; ++t) tick();
  std::string all = log();
  EXPECT_EQ(all.find("ZUNO: disk B not written back"), all.rfind("ZUNO: disk B not written back")) << all;
  EXPECT_TRUE(contains(all, "the changes stay in memory")) << all;
  // The folder goes, the motor runs and stops: the same changes are saved.
  std::filesystem::remove_all(path);
  cpc().fdc.motorOn = true;
  tick();
  cpc().fdc.motorOn = false;
  for (int t = 0; t < 100; ++t) tick();
  EXPECT_FALSE(cpc().drives[1].modified());
  DiskDrive again;
  std::string error;
  ASSERT_TRUE(loadDiskFile(again, path, error)) << error;
  EXPECT_EQ(again.image.sectorByte(again.image.tracks[3].sectors[2], 7), 0x17);
}

TEST_F(DiskPersistenceTest, ReplacedDiskIsWrittenBackFirstAndStaysInWhenItCannotBe) {
  const std::string first = insert(0, "first.dsk");
  work.write("second.dsk", makeDsk(dataDisk(40)));
  const std::string second = work.file("second.dsk");
  std::string cause;

  // Written back, then replaced.
  changeSector(0, 0x21);
  ASSERT_TRUE(loop.insertDisk(0, second.c_str(), cause)) << cause;
  DiskDrive check;
  ASSERT_TRUE(loadDiskFile(check, first, cause)) << cause;
  EXPECT_EQ(check.image.sectorByte(check.image.tracks[3].sectors[2], 0), 0x21);

  // Cannot be written back: it stays in, changes and all, and says why.
  changeSector(0, 0x22);
  putFolderAt(second);
  EXPECT_FALSE(loop.insertDisk(0, first.c_str(), cause));
  EXPECT_TRUE(contains(cause, "the changed disk in drive A could not be written back")) << cause;
  EXPECT_TRUE(contains(cause, "cannot write " + second)) << cause;
  EXPECT_STREQ(cpc().drives[0].fileName(), second.c_str());
  EXPECT_TRUE(cpc().drives[0].modified());
  tick();
  EXPECT_TRUE(contains(headless.overlay, "Disk A stays in, not written back: cannot write " + second))
      << headless.overlay;
  EXPECT_TRUE(contains(log(), "ZUNO: drive A keeps its disk: cannot write " + second));
  // The disk dialog says the same in its box.
  headless.fileAnswers = {first};
  headless.alertAnswers = {2};
  headless.press(PcKey::F1);
  tick();
  ASSERT_EQ(headless.alertCalls.size(), 1u);
  EXPECT_EQ(headless.alertCalls[0].line2, first);
  EXPECT_TRUE(contains(headless.alertCalls[0].line3, "could not be written back")) << headless.alertCalls[0].line3;
  EXPECT_STREQ(cpc().drives[0].fileName(), second.c_str());
  EXPECT_EQ(text(second + "/inside"), "kept");
}

TEST_F(DiskPersistenceTest, QuitWritesChangedDisksBackOrElseToAnUnsavedCopy) {
  const std::string good = insert(0, "good.dsk");
  const std::string bad = insert(1, "bad.dsk");
  changeSector(0, 0x31);
  changeSector(1, 0x32);
  putFolderAt(bad);
  TempDir here;
  bool saved = true;
  {
    WorkingDirectory cd(here.path);
    saved = loop.shutdown();
  }
  EXPECT_FALSE(saved);
  DiskDrive check;
  std::string error;
  ASSERT_TRUE(loadDiskFile(check, good, error)) << error;
  EXPECT_EQ(check.image.sectorByte(check.image.tracks[3].sectors[2], 0), 0x31);
  EXPECT_EQ(text(bad + "/inside"), "kept");
  // bad-unsaved-<date>-<time>.dsk in the working directory, with the changes.
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(here.path)) copies.push_back(e.path().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(contains(copies[0], "/bad-unsaved-")) << copies[0];
  ASSERT_TRUE(loadDiskFile(check, copies[0], error)) << error;
  EXPECT_EQ(check.image.sectorByte(check.image.tracks[3].sectors[2], 0), 0x32);
  ASSERT_EQ(loop.disks.unsavedDisks().size(), 1u);
  const std::string& report = loop.disks.unsavedDisks()[0];
  EXPECT_EQ(report.rfind("disk B: cannot write " + bad, 0), 0u) << report;
  EXPECT_TRUE(contains(report, "its changes were saved as " + copies[0])) << report;
  EXPECT_TRUE(contains(log(), "ZUNO: " + report));
}

TEST_F(DiskPersistenceTest, QuitWithNothingChangedWritesNothing) {
  const std::string path = insert(0, "game.dsk");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);  // a file changed would fail to be written
  TempDir here;
  WorkingDirectory cd(here.path);
  EXPECT_TRUE(loop.shutdown());
  EXPECT_TRUE(loop.disks.unsavedDisks().empty());
  EXPECT_TRUE(std::filesystem::is_empty(here.path));
}

TEST_F(DiskPersistenceTest, F9MakesABlankDiskFromTheSaveDialog) {
  std::filesystem::create_directory(work.file("DSK"));
  WorkingDirectory cd(work.path);
  const std::string old = insert(1, "old.dsk");
  changeSector(1, 0x55);
  work.write("DSK/taken.dsk", {1, 2, 3});

  // Shift+F9, drive B: a taken name is refused (Retry), then a name without
  // .dsk gets it; the disk it replaces is written back first.
  headless.saveAnswers = {work.file("DSK/taken.dsk"), work.file("DSK/fresh")};
  headless.alertAnswers = {1};
  headless.press(PcKey::LeftShift);
  headless.press(PcKey::F9);
  tick();
  ASSERT_EQ(headless.fileSaveCalls.size(), 2u);
  EXPECT_EQ(headless.fileSaveCalls[0].title, "New blank disk for drive B");
  EXPECT_EQ(headless.fileSaveCalls[0].path, "DSK/");
  EXPECT_EQ(headless.fileSaveCalls[0].patterns, "*.[dD][sS][kK]");
  EXPECT_EQ(headless.fileSaveCalls[1].path, work.file("DSK") + "/");
  ASSERT_EQ(headless.alertCalls.size(), 1u);
  EXPECT_EQ(headless.alertCalls[0].line1, "No blank disk made :");
  EXPECT_TRUE(contains(headless.alertCalls[0].line3, "exists already")) << headless.alertCalls[0].line3;
  EXPECT_EQ(slurp(work.file("DSK/taken.dsk")), (std::vector<uint8_t>{1, 2, 3}));
  const std::string fresh = work.file("DSK/fresh.dsk");
  EXPECT_STREQ(cpc().drives[1].fileName(), fresh.c_str());
  EXPECT_FALSE(cpc().drives[1].writeProtected);
  EXPECT_EQ(slurp(fresh), blankDataDisk());
  EXPECT_EQ(headless.overlay, "Blank disk in drive B: fresh.dsk");
  DiskDrive check;
  std::string error;
  ASSERT_TRUE(loadDiskFile(check, old, error)) << error;
  EXPECT_EQ(check.image.sectorByte(check.image.tracks[3].sectors[2], 0), 0x55);

  // F9 alone is drive A; Cancel makes nothing.
  headless.releaseAll();
  tick();
  headless.press(PcKey::F9);
  tick();
  ASSERT_EQ(headless.fileSaveCalls.size(), 3u);
  EXPECT_EQ(headless.fileSaveCalls[2].title, "New blank disk for drive A");
  EXPECT_FALSE(cpc().drives[0].loaded);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.file("DSK")), {}), 2);
}

}  // namespace
