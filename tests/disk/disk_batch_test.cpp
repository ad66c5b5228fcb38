// Disks end to end: the real firmware's disk operating system reads real DSK
// files (a standard and an EXTENDED one) through the controller, in zuno-batch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "formats/dsk/disk_image.h"

#include "formats/open_file.h"
#include "support/test_support.h"

namespace {

#define REQUIRE_DISKS()                                                                 \
  do {                                                                                  \
    REQUIRE_FIRMWARE();                                                                 \
    if (sharedDisksDir().empty())                                                       \
      GTEST_SKIP() << "skipped: the shared DSK images (boulderdash.dsk, dtc.dsk) were " \
                      "not found in the disks folder beside the firmware folder";       \
  } while (0)

std::string disk(const std::string& name) { return sharedDisksDir() + "/" + name; }

CommandResult batch(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return runProgram(args);
}

// A program that took over the screen: no BASIC prompt or disk message, and
// most of the picture is drawing rather than text.
void expectProgramRunning(const CommandResult& r) {
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* basic : {"Ready", "not found", "missing", "Bad command", "Retry"})
    EXPECT_EQ(r.out.find(basic), std::string::npos) << basic << " is on the screen:\n" << r.out;
  EXPECT_GT(std::count(r.out.begin(), r.out.end(), '?'), 100) << r.out;
}

TEST(DiskBatchTest, CatListsAStandardDisk) {
  REQUIRE_DISKS();
  CommandResult r = batch({"--disk-a", disk("boulderdash.dsk"), "--until", "Ready", "--type", "CAT\\n", "--until",
                           "K free", "--expect", "BOULDER", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Drive A: user  0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BOULDER .BAS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("K free"), std::string::npos) << r.out;
}

// The sectors the files on a CPC data disk take: the 1 KB blocks (two
// sectors each) listed in the directory (track 0, sectors C1-C4).
int fileSectors(const std::string& path) {
  DiskImage image;
  std::ifstream in(path, std::ios::binary);
  if (!image.load(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}))) return 0;
  const Track* track = image.track(0, 0);
  if (!track) return 0;
  int blocks = 0;
  for (const Sector& s : track->sectors) {
    if (s.r < 0xC1 || s.r > 0xC4) continue;
    std::vector<uint8_t> data(s.size);
    image.readSector(s, data.data(), data.size());
    for (std::size_t e = 0; e + 32 <= data.size(); e += 32) {
      if (data[e] == 0xE5) continue;  // a free entry
      for (int b = 16; b < 32; ++b) blocks += data[e + b] != 0;
    }
  }
  return 2 * blocks;
}

double valueAfter(const std::string& out, const std::string& key, std::size_t from = 0) {
  const std::size_t at = out.find(key, from);
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + key.size());
}

TEST(DiskBatchTest, RunStartsBoulderDashInTheTimeTheDriveTakes) {
  REQUIRE_DISKS();
  // The BASIC loader reads the game's binary files, then shows its title picture.
  CommandResult r = batch({"--disk-a", disk("boulderdash.dsk"), "--until", "Ready", "--type", "RUN\\\"BOULDER\\n",
                           "--stats", "--until-disk-idle", "--text"});
  expectProgramRunning(r);
  // The disk operating system reads a sector a command and cannot ask for
  // the next one before it has passed: the drive gives it one sector a
  // revolution (200 ms), besides the directory, the steps and the motor's
  // start.
  const int sectors = fileSectors(disk("boulderdash.dsk"));
  ASSERT_GT(sectors, 60);
  const double run = valueAfter(r.out, "emulated_s=");
  const double loaded = valueAfter(r.out, "disk_last_used_s=");
  ASSERT_GT(run, 0) << r.out;
  const double seconds = loaded - run;
  EXPECT_GT(seconds, sectors * 0.2) << sectors << " sectors";
  EXPECT_LT(seconds, sectors * 0.2 * 2.5) << sectors << " sectors";
  std::printf("Boulder Dash: %d sectors of files, loaded in %.2f emulated seconds\n", sectors, seconds);
}

TEST(DiskBatchTest, RunStartsTheDemoFromAnExtendedDisk) {
  REQUIRE_DISKS();
  CommandResult cat = batch({"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "CAT\\n", "--until", "-DTC"});
  ASSERT_EQ(cat.status, 0) << cat.err;
  expectProgramRunning(batch(
      {"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "RUN\\\"-DTC\\n", "--until-disk-idle", "--text"}));
}

TEST(DiskBatchTest, DiskInsertedMidRunIsReadByTheNextCat) {
  REQUIRE_DISKS();
  CommandResult r = batch({"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "CAT\\n", "--until", "-DTC",
                           "--insert-a", disk("boulderdash.dsk"), "--type", "CAT\\n", "--until", "BOULDER"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Drive B, from nothing: the same disk, read as B:.
  r = batch({"--until", "Ready", "--insert-b", disk("boulderdash.dsk"), "--type", "|B\\n", "--frames", "20", "--type",
             "CAT\\n", "--until", "BOULDER", "--expect", "Drive B: user  0"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DiskBatchTest, RejectedInsertionStopsTheRun) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  dir.write("notes.txt", std::vector<uint8_t>(600, 'x'));
  for (const char* step : {"--insert-a", "--insert-b"}) {
    CommandResult r = batch({"--frames", "2", step, dir.file("notes.txt"), "--frames", "2"});
    EXPECT_EQ(r.status, 2) << step;
    EXPECT_NE(r.err.find(dir.file("notes.txt") + " is not a disk image"), std::string::npos) << r.err;
  }
  CommandResult missing = batch({"--insert-a", dir.file("missing.dsk")});
  EXPECT_EQ(missing.status, 2);
}

// A download stopped halfway: the disk loads (its first tracks are whole),
// and zuno-batch says it is cut short, naming the file, at start and when
// put in later; a whole disk gets no note.
TEST(DiskBatchTest, ADiskCutShortLoadsWithANote) {
  REQUIRE_DISKS();
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::string cause;
  ASSERT_TRUE(readRegularFile(disk("boulderdash.dsk").c_str(), 1 << 20, bytes, cause)) << cause;
  ASSERT_EQ(bytes.size(), 194816u);
  bytes.resize(100 * 1024);
  dir.write("half.dsk", bytes);
  for (const char* step : {"--disk-a", "--insert-a"}) {
    CommandResult r = batch({step, dir.file("half.dsk"), "--frames", "2"});
    EXPECT_EQ(r.status, 0) << step << ": " << r.err;
    EXPECT_NE(r.err.find("zuno-batch: drive A: half.dsk is cut short (100 of 190 KB): its header gives 40 tracks, "
                         "the file holds 21 of them whole"),
              std::string::npos)
        << step << ": " << r.err;
  }
  CommandResult whole = batch({"--disk-a", disk("boulderdash.dsk"), "--frames", "2"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err.find("cut short"), std::string::npos) << whole.err;
}

}  // namespace
