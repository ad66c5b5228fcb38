// Snapshots of the running machine through zuno-batch: a machine saved and
// loaded in a new process resumes exactly; files that cannot be used are
// refused with their cause and leave the machine as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/media/disk_files.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/headless_host.h"
#include "frontend/media/snapshots.h"
#include "formats/sna/sna_file.h"
#include "support/test_support.h"
#include "support/image.h"

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandResult batch(const TempDir& dir, std::vector<std::string> steps) {
  steps.insert(steps.begin(), {batchProgram(), "--roms", firmwareDir()});
  return runProgram(steps, dir.path);
}

// The same machine as another program keeps it: no memory dump, banks 0 and
// 1 in MEM0 and MEM1 chunks (E5 escaped as "E5 00", every other byte as
// itself), then the file's own chunks. mem1At gets where MEM1 begins.
std::vector<uint8_t> inMemoryChunks(const std::vector<uint8_t>& sna, std::size_t& mem1At) {
  constexpr std::size_t header = 256, bank = 65536;
  std::vector<uint8_t> out(sna.begin(), sna.begin() + header);
  out[0x6B] = out[0x6C] = 0;
  for (int n = 0; n < 2; ++n) {
    if (n == 1) mem1At = out.size();
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < bank; ++i) {
      data.push_back(sna[header + n * bank + i]);
      if (data.back() == 0xE5) data.push_back(0);
    }
    out.insert(out.end(), {'M', 'E', 'M', static_cast<uint8_t>('0' + n)});
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(data.size() >> shift));
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), sna.begin() + header + 2 * bank, sna.end());
  return out;
}

// A version 2 file of the 6128 holding only 64 KB, with a RAM configuration.
std::vector<uint8_t> only64KB(std::vector<uint8_t> sna, uint8_t ramConfig) {
  sna.resize(256 + 65536);
  sna[0x10] = 2;
  sna[0x41] = ramConfig;
  sna[0x6B] = 64;
  sna[0x6C] = 0;
  return sna;
}

// A BASIC program that keeps changing the screen, colours and sound, so a
// resumed machine that differs in any state soon shows it.
const char* const busyProgram =
    "10 MODE 1:INK 1,2:BORDER 5\\n"
    "20 FOR I=1 TO 5000:PRINT I;:SOUND 1,I MOD 500+50,2,7:INK 2,I MOD 27:NEXT\\n"
    "RUN\\n";

TEST(SnapshotTest, SavedMachineResumesExactlyInANewProcess) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  CommandResult first = batch(dir, {"--until", "Ready", "--type", busyProgram, "--frames", "37", "--save-sna",
                                    "busy.sna", "--frames", "120", "--screenshot", "a.png"});
  ASSERT_EQ(first.status, 0) << first.err;
  CommandResult second = batch(dir, {"--load-sna", "busy.sna", "--frames", "120", "--screenshot", "b.png", "--text"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("busy.sna loaded"), std::string::npos) << second.err;

  const Image a = readPng(dir.file("a.png"));
  const Image b = readPng(dir.file("b.png"));
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a.rgb == b.rgb) << "the resumed machine drew another picture";
  EXPECT_NE(second.out.find("1"), std::string::npos);
}

TEST(SnapshotTest, SaveLoadSaveGivesTheSameBytes) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(
      batch(dir, {"--until", "Ready", "--type", "10 PRINT 42\\nRUN\\n", "--frames", "10", "--save-sna", "one.sna"})
          .status,
      0);
  CommandResult again = batch(dir, {"--load-sna", "one.sna", "--save-sna", "two.sna", "--expect", "42"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<uint8_t> one = readBytes(dir.file("one.sna"));
  EXPECT_EQ(one, readBytes(dir.file("two.sna")));
  SnaFile parsed;
  EXPECT_TRUE(parseSna(one.data(), one.size(), parsed).ok);
  EXPECT_EQ(parsed.version, 3);
  EXPECT_EQ(parsed.memoryKB(), 128u);
}

TEST(SnapshotTest, FilesThatCannotBeUsedAreRefusedWithTheirCause) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(batch(dir, {"--until", "Ready", "--save-sna", "good.sna"}).status, 0);
  const std::vector<uint8_t> good = readBytes(dir.file("good.sna"));
  ASSERT_GT(good.size(), 256u);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* cause;
  };
  std::vector<uint8_t> version9 = good;
  version9[0x10] = 9;
  std::vector<uint8_t> gx4000 = good;
  gx4000[0x6D] = 6;
  std::vector<uint8_t> overclaim = good;
  overclaim[0x6B] = 0x40;  // 576 KB claimed, 128 KB held
  overclaim[0x6C] = 0x02;
  std::size_t mem1At = 0;
  const std::vector<uint8_t> chunked = inMemoryChunks(good, mem1At);
  std::vector<std::string> cutNames;  // each cut file's name lives as long as the table
  for (int stray = 0; stray < 8; ++stray) cutNames.push_back("mem1-cut-" + std::to_string(stray) + ".sna");
  std::vector<Case> cases = {
      {"empty.sna", {}, "the file is empty"},
      {"short.sna", std::vector<uint8_t>(good.begin(), good.begin() + 200), "cut short"},
      {"version.sna", version9, "unknown SNA version 9"},
      {"gx4000.sna", gx4000, "a GX4000 snapshot needs its cartridge: start with --cart FILE"},
      {"overclaim.sna", overclaim, "holds only"},
      {"cut.sna", std::vector<uint8_t>(good.begin(), good.begin() + 256 + 70000), "holds only"},
      {"in-view.sna", only64KB(good, 0xC4), "has bank 1 in view, but the file does not hold bank 1"},
  };
  // Cut where MEM1 begins, and up to 7 bytes after (too few for a chunk's head).
  for (int stray = 0; stray < 8; ++stray)
    cases.push_back({cutNames[stray].c_str(),
                     std::vector<uint8_t>(chunked.begin(), chunked.begin() + static_cast<long>(mem1At) + stray),
                     "a CPC 6128 has 128 KB of RAM, but the file holds no bank 1 (no MEM1 chunk): it is cut short"});
  for (const Case& c : cases) {
    dir.write(c.name, c.bytes);
    CommandResult r = batch(dir, {"--until", "Ready", "--type", "PRINT 6*7\\n", "--load-sna", c.name});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.name << ": " << r.err;
  }
  CommandResult missing = batch(dir, {"--load-sna", "nowhere.sna"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nowhere.sna"), std::string::npos) << missing.err;
}

// What the 6128 needs is there: the whole file in MEM chunks loads; a 64 KB
// dump whose size the header gives loads with its second 64 KB as zeros,
// and says so.
TEST(SnapshotTest, FilesHoldingWhatTheModelNeedsLoad) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(batch(dir, {"--until", "Ready", "--type", "10 PRINT 6*7\\n", "--save-sna", "good.sna"}).status, 0);
  std::size_t mem1At = 0;
  dir.write("chunks.sna", inMemoryChunks(readBytes(dir.file("good.sna")), mem1At));
  dir.write("64k.sna", only64KB(readBytes(dir.file("good.sna")), 0xC0));
  CommandResult whole =
      batch(dir, {"--load-sna", "chunks.sna", "--type", "RUN\\n", "--frames", "20", "--expect", "42"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  CommandResult small = batch(dir, {"--load-sna", "64k.sna", "--type", "RUN\\n", "--frames", "20", "--expect", "42"});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_NE(small.err.find("64k.sna loaded"), std::string::npos) << small.err;
  EXPECT_NE(small.err.find("the snapshot holds 64 KB: bank 1 of the CPC 6128's 128 KB starts as zeros"),
            std::string::npos)
      << small.err;
}

// In the program: a refused snapshot leaves the running machine as it was,
// and a good one replaces it with the disks kept in their drives.
TEST(SnapshotTest, RefusedSnapshotLeavesTheRunningMachineUntouched) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  HeadlessHost headless;
  FrameLoop loop(headless);
  loop.startUp(firmwareDir().c_str());
  loop.runner().start();
  for (int f = 0; f < 60; ++f) loop.runner().step(nullptr, true);
  std::string error;
  ASSERT_TRUE(saveSnapshotFile(loop.cpc(), dir.file("good.sna"), error)) << error;

  std::vector<uint8_t> bad = readBytes(dir.file("good.sna"));
  bad[0x10] = 7;
  dir.write("bad.sna", bad);
  const Cpc* before = &loop.cpc();
  const uint16_t pc = loop.cpc().z80.PC;
  std::string message;
  EXPECT_FALSE(loop.session().loadSnapshot(dir.file("bad.sna"), message));
  EXPECT_NE(message.find("unknown SNA version 7"), std::string::npos) << message;
  EXPECT_EQ(&loop.cpc(), before);
  EXPECT_EQ(loop.cpc().z80.PC, pc);

  loop.cpc().drives[0].insertBytes("disk.dsk", blankDataDisk(), false);
  ASSERT_TRUE(loop.cpc().drives[0].loaded);
  EXPECT_TRUE(loop.session().loadSnapshot(dir.file("good.sna"), message)) << message;
  EXPECT_NE(&loop.cpc(), before);
  EXPECT_TRUE(loop.cpc().drives[0].loaded);
  EXPECT_NE(message.find("the disks stay in their drives"), std::string::npos) << message;
  loop.runner().pacing().setTicksAtQuit(1);
  loop.shutdown();
}

}  // namespace
