// Disks end to end: the real firmware's disk operating system reads real DSK
// files (a standard and an EXTENDED one) through the controller, in zuno-batch.
#include <algorithm>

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
  CommandResult r = batch({"--disk-a", disk("boulderdash.dsk"), "--until", "Ready", "--type", "CAT\\n", "--frames",
                           "100", "--expect", "BOULDER", "--until", "K free", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Drive A: user  0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BOULDER .BAS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("K free"), std::string::npos) << r.out;
}

TEST(DiskBatchTest, RunStartsBoulderDash) {
  REQUIRE_DISKS();
  // The BASIC loader reads the game's binary files, then shows its title picture.
  expectProgramRunning(batch({"--disk-a", disk("boulderdash.dsk"), "--until", "Ready", "--type", "RUN\\\"BOULDER\\n",
                              "--frames", "1500", "--text"}));
}

TEST(DiskBatchTest, RunStartsTheDemoFromAnExtendedDisk) {
  REQUIRE_DISKS();
  CommandResult cat = batch(
      {"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "CAT\\n", "--frames", "100", "--expect", "-DTC"});
  ASSERT_EQ(cat.status, 0) << cat.err;
  expectProgramRunning(batch(
      {"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "RUN\\\"-DTC\\n", "--frames", "1500", "--text"}));
}

TEST(DiskBatchTest, DiskInsertedMidRunIsReadByTheNextCat) {
  REQUIRE_DISKS();
  CommandResult r =
      batch({"--disk-a", disk("dtc.dsk"), "--until", "Ready", "--type", "CAT\\n", "--frames", "100", "--expect", "-DTC",
             "--insert-a", disk("boulderdash.dsk"), "--type", "CAT\\n", "--frames", "100", "--expect", "BOULDER"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Drive B, from nothing: the same disk, read as B:.
  r = batch({"--until", "Ready", "--insert-b", disk("boulderdash.dsk"), "--type", "|B\\n", "--frames", "20", "--type",
             "CAT\\n", "--frames", "100", "--expect", "Drive B: user  0", "--expect", "BOULDER"});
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

}  // namespace
