// Changed disks written back by the front end's session on the headless
// host: 100 ticks after the disk motor stops, before a disk makes way for
// another, at quit (with an unsaved copy when the file cannot be written),
// what another program did to the disk's file meanwhile, and blank disks
// from F9's save dialog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "disk/dsk_builder.h"
#include "frontend/media/disk_files.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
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
    roms.writeBlankFirmware();
    Log::open(work.file("cpc.log").c_str());
    loop.startUp(roms.path.c_str());
    tickCount = 0;
  }
  void TearDown() override {
    // A disk left changed and unwritable goes to a copy in the work folder.
    if (loop.session().hasMachine()) {
      WorkingDirectory cd(work.path);
      loop.shutdown();
    }
    Log::close();
  }

  Cpc& cpc() { return loop.cpc(); }

  // A data disk file in the work folder, made an hour ago (as disks are:
  // a later change by another program then shows in its modification time,
  // however coarsely the file system's clock moves), put into the drive.
  std::string insert(int drive, const std::string& name) {
    work.write(name, makeDsk(dataDisk(40)));
    const struct timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, work.file(name).c_str(), anHourAgo, 0), 0);
    std::string cause;
    EXPECT_TRUE(loop.session().insertDisk(drive, work.file(name).c_str(), cause)) << cause;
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
    return loop.runner().tickStep();
  }
  // The log so far (every line is flushed as it is written).
  std::string log() { return text(work.file("cpc.log")); }
  // The motor runs and stops; 100 ticks later the changed disks go back.
  void motorRunsAndStops() {
    cpc().fdc.setSpinning(true);
    tick();
    cpc().fdc.setSpinning(false);
    for (int t = 0; t < 101; ++t) tick();
  }
  // The byte the CPC wrote into the disk in a DSK file.
  static int changedByte(const std::string& path) {
    DiskDrive check;
    std::string error;
    if (!loadDiskFile(check, path, error)) return -1;
    return check.image.sectorByte(check.image.tracks[3].sectors[2], 0);
  }

  HeadlessHost headless;
  TempDir roms;
  TempDir work;
  FrameLoop loop{headless};
};

TEST_F(DiskPersistenceTest, ChangedDiskIsWrittenBack100TicksAfterTheMotorStops) {
  loop.session().disks().setWriteBackAfterMotorStop(true);
  const std::string path = insert(0, "game.dsk");
  const std::vector<uint8_t> original = slurp(path);
  cpc().fdc.setSpinning(true);
  for (int t = 0; t < 300; ++t) tick();  // a running motor holds the write-back back
  changeSector(0, 0x42);
  tick();
  cpc().fdc.setSpinning(false);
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
  loop.session().disks().setWriteBackAfterMotorStop(false);
  changeSector(0, 0x43);
  for (int t = 0; t < 300; ++t) tick();
  EXPECT_TRUE(cpc().drives[0].modified());
}

TEST_F(DiskPersistenceTest, MotorStopWriteBackThatFailsSaysSoAndTriesAgainAfterTheMotorRan) {
  loop.session().disks().setWriteBackAfterMotorStop(true);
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
  cpc().fdc.setSpinning(true);
  tick();
  cpc().fdc.setSpinning(false);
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
  ASSERT_TRUE(loop.session().insertDisk(0, second.c_str(), cause)) << cause;
  DiskDrive check;
  ASSERT_TRUE(loadDiskFile(check, first, cause)) << cause;
  EXPECT_EQ(check.image.sectorByte(check.image.tracks[3].sectors[2], 0), 0x21);

  // Cannot be written back: it stays in, changes and all, and says why.
  changeSector(0, 0x22);
  putFolderAt(second);
  EXPECT_FALSE(loop.session().insertDisk(0, first.c_str(), cause));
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
  ASSERT_EQ(loop.session().disks().unsavedDisks().size(), 1u);
  const std::string& report = loop.session().disks().unsavedDisks()[0];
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
  EXPECT_TRUE(loop.session().disks().unsavedDisks().empty());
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

// Another program's work on the file of the disk in drive A while ZUNO runs.
// The other program's disk: as long as the disk ZUNO read, other contents.
std::vector<uint8_t> otherDisk() {
  std::vector<uint8_t> bytes = makeDsk(dataDisk(40));
  for (std::size_t i = 0x200; i < 0x400; ++i) bytes[i] ^= 0xFF;
  return bytes;
}
void copyOver(const std::string& disk, const std::string& other) {  // cp other.dsk d.dsk
  std::ofstream(disk, std::ios::binary | std::ios::trunc) << std::ifstream(other, std::ios::binary).rdbuf();
}
void moveOver(const std::string& disk, const std::string& other) {  // cp other.dsk new; mv new d.dsk
  std::filesystem::copy_file(other, disk + ".new");
  std::filesystem::rename(disk + ".new", disk);
}
void linkOver(const std::string& disk, const std::string& other) {  // rm d.dsk; ln -s other.dsk d.dsk
  std::filesystem::remove(disk);
  std::filesystem::create_symlink(other, disk);
}
// cp -p other.dsk d.dsk (touch -r, rsync -t): other contents of the same
// size, the modification time put back. Made once the file system's clock
// (it moves in ticks) has passed the disk's change time, as any later
// change by another program is.
void rewriteKeepingTime(const std::string& disk, const std::string& other) {
  struct stat before {};
  ASSERT_EQ(stat(disk.c_str(), &before), 0);
  const std::string probe = disk + ".clock";
  for (int i = 0; i < 1000000; ++i) {
    std::ofstream(probe) << i;
    struct stat now {};
    ASSERT_EQ(stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
  }
  std::filesystem::remove(probe);
  copyOver(disk, other);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, disk.c_str(), times, 0), 0);
}
void makeReadOnly(const std::string& disk, const std::string&) { chmod(disk.c_str(), 0444); }  // chmod a-w
void remove(const std::string& disk, const std::string&) { std::filesystem::remove(disk); }

struct OutsideChange {
  const char* what;
  void (*change)(const std::string& disk, const std::string& other);
  const char* message;  // what the user is told, after the disk's path
  bool leftAlone;       // the file is not written: the changes go to an unsaved copy, status 3
};

void PrintTo(const OutsideChange& change, std::ostream* out) { *out << change.what; }

class OutsideChangeTest : public DiskPersistenceTest, public ::testing::WithParamInterface<OutsideChange> {};

// At quit the changed disk goes back only to the file ZUNO read: whatever
// the other program left stays as it is, and the changes go to an unsaved
// copy with the cause; a file that is gone is written again.
TEST_P(OutsideChangeTest, AtQuitTheOtherProgramsFileIsLeftAloneAndTheChangesGoToACopy) {
  const OutsideChange& c = GetParam();
  const std::string disk = insert(0, "d.dsk");
  work.write("other.dsk", otherDisk());
  const std::string other = work.file("other.dsk");
  changeSector(0, 0x5A);
  c.change(disk, other);
  const bool linked = std::filesystem::is_symlink(disk);
  const std::vector<uint8_t> left = slurp(disk);  // through a link: the file it leads to

  TempDir here;
  bool saved = false;
  {
    WorkingDirectory cd(here.path);
    saved = loop.shutdown();
  }
  EXPECT_EQ(slurp(other), otherDisk());
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(here.path)) copies.push_back(e.path().string());
  if (!c.leftAlone) {
    EXPECT_TRUE(saved);  // status 0
    EXPECT_TRUE(loop.session().disks().unsavedDisks().empty());
    EXPECT_EQ(changedByte(disk), 0x5A);
    EXPECT_TRUE(copies.empty());
    EXPECT_TRUE(contains(log(), "ZUNO: disk A: " + disk + c.message)) << log();
    return;
  }
  EXPECT_FALSE(saved);  // status 3
  EXPECT_EQ(std::filesystem::is_symlink(disk), linked);
  EXPECT_EQ(slurp(disk), left);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(contains(copies[0], "/d-unsaved-")) << copies[0];
  EXPECT_EQ(changedByte(copies[0]), 0x5A);
  ASSERT_EQ(loop.session().disks().unsavedDisks().size(), 1u);
  const std::string& report = loop.session().disks().unsavedDisks()[0];
  EXPECT_EQ(report.rfind("disk A: " + disk + c.message, 0), 0u) << report;
  EXPECT_TRUE(contains(report, "its changes were saved as " + copies[0] + ", and " + disk + " was left as it is"))
      << report;
  EXPECT_TRUE(contains(log(), "ZUNO: disk A not written back: " + report.substr(8))) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutsideChangeTest,
    ::testing::Values(
        OutsideChange{"copied over", copyOver, " was changed by another program since it was inserted", true},
        OutsideChange{"rewritten with its time put back", rewriteKeepingTime,
                      " was changed by another program since it was inserted (its size and modification time are as "
                      "they were, but the system's change time is not)",
                      true},
        OutsideChange{"moved over", moveOver, " was replaced by another file since it was inserted", true},
        OutsideChange{"a link to another disk", linkOver, " now leads to another file (", true},
        OutsideChange{"made read-only", makeReadOnly, " was made read-only since it was inserted", true},
        OutsideChange{"deleted", remove,
                      " was missing (deleted or moved away since it was inserted), so it was written again", false}),
    [](const ::testing::TestParamInfo<OutsideChange>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(DiskPersistenceTest, AfterAConflictTheDiskKeepsWritingToItsCopyUntilAnotherGoesIn) {
  loop.session().disks().setWriteBackAfterMotorStop(true);
  WorkingDirectory cd(work.path);
  const std::string disk = insert(0, "d.dsk");
  work.write("other.dsk", otherDisk());
  work.write("e.dsk", makeDsk(dataDisk(40)));
  const std::string other = work.file("other.dsk"), next = work.file("e.dsk");
  auto copies = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(work.path))
      if (contains(e.path().filename(), "-unsaved-")) found.push_back(e.path().string());
    return found;
  };

  // The motor stops after a SAVE; meanwhile another program put its disk there.
  changeSector(0, 0x11);
  moveOver(disk, other);
  motorRunsAndStops();
  ASSERT_EQ(copies().size(), 1u);
  const std::string copy = copies()[0];
  EXPECT_TRUE(contains(headless.overlay, "Disk A not written back: " + disk + " was replaced by another file"))
      << headless.overlay;
  EXPECT_TRUE(contains(headless.overlay, "its changes were saved as " + copy)) << headless.overlay;
  EXPECT_TRUE(contains(log(), "ZUNO: disk A not written back: " + disk + " was replaced")) << log();
  EXPECT_STREQ(cpc().drives[0].fileName(), disk.c_str());
  EXPECT_EQ(changedByte(copy), 0x11);

  // Its next SAVE goes to the same copy.
  changeSector(0, 0x22);
  motorRunsAndStops();
  EXPECT_EQ(copies(), std::vector<std::string>{copy});
  EXPECT_EQ(changedByte(copy), 0x22);
  EXPECT_TRUE(contains(log(), "ZUNO: disk A written back to its unsaved copy " + copy)) << log();

  // So does the write-back before another disk goes in; that disk's changes go to its own file.
  changeSector(0, 0x33);
  std::string cause;
  ASSERT_TRUE(loop.session().insertDisk(0, next.c_str(), cause)) << cause;
  EXPECT_EQ(changedByte(copy), 0x33);
  changeSector(0, 0x44);
  EXPECT_FALSE(loop.shutdown());  // status 3: a disk's changes missed its file during the run
  EXPECT_EQ(changedByte(next), 0x44);
  EXPECT_EQ(slurp(disk), otherDisk());
  EXPECT_EQ(copies(), std::vector<std::string>{copy});
  ASSERT_EQ(loop.session().disks().unsavedDisks().size(), 1u);
  EXPECT_TRUE(contains(loop.session().disks().unsavedDisks()[0], "its changes were saved as " + copy))
      << loop.session().disks().unsavedDisks()[0];
}

TEST_F(DiskPersistenceTest, ADiskWhoseFileWasChangedStaysInOnceWhenAnotherIsToReplaceIt) {
  WorkingDirectory cd(work.path);
  const std::string disk = insert(0, "d.dsk");
  work.write("e.dsk", makeDsk(dataDisk(40)));
  const std::string next = work.file("e.dsk");
  changeSector(0, 0x66);
  ASSERT_EQ(chmod(disk.c_str(), 0444), 0);
  std::string cause;
  EXPECT_FALSE(loop.session().insertDisk(0, next.c_str(), cause));
  EXPECT_TRUE(contains(cause, "stays in the drive this time: " + disk + " was made read-only since it was inserted"))
      << cause;
  EXPECT_TRUE(contains(cause, "try again to put the other disk in")) << cause;
  EXPECT_STREQ(cpc().drives[0].fileName(), disk.c_str());
  EXPECT_EQ(changedByte(disk), 3 * 16 + 2);  // as it was
  ASSERT_TRUE(loop.session().insertDisk(0, next.c_str(), cause)) << cause;
  EXPECT_STREQ(cpc().drives[0].fileName(), next.c_str());
}

}  // namespace
