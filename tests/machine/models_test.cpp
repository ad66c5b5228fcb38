// The three models, each on its own firmware: the 464 (BASIC 1.0, 64 KB,
// disks only through the DDI-1), the 664 (BASIC 1.1, 64 KB) and the 6128.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "machine/cpc.h"
#include "support/test_support.h"

namespace {

// Options follow the firmware folder in the order given, and zuno-batch's steps depend on that
// order: a wait for Ready has to stand before the typing. Tests that need another ROM folder call
// runProgram themselves.
CommandResult batch(const std::vector<std::string>& options, const std::string& workDir = ".") {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), options.begin(), options.end());
  return runProgram(args, workDir);
}

// A file that cannot be opened gives an empty string, so a log that was not written shows up as a
// failed search in the caller, not as an error here.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ModelsTest, EachModelBootsToItsOwnBannerAndAnswersATypedLine) {
  REQUIRE_FIRMWARE();
  struct Case {
    // banner and basic are matched with their line ends, while absent is the other BASIC version,
    // which must appear nowhere in the output.
    const char* model;
    const char* banner;
    const char* basic;
    const char* absent;
  };
  const Case cases[] = {
      {"464", " Amstrad 64K Microcomputer  (v1)\n", " BASIC 1.0\n", "BASIC 1.1"},
      {"664", " Amstrad 64K Microcomputer  (v2)\n", " BASIC 1.1\n", "BASIC 1.0"},
      {"6128", " Amstrad 128K Microcomputer  (v3)\n", " BASIC 1.1\n", "BASIC 1.0"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The sum gives 42 + 1000 = 1042, a number that is not in the typed line. The echo of the keys
    // therefore cannot end the wait; only BASIC's answer can.
    const CommandResult r = batch({"--model", c.model, "--log", dir.file("cpc.log"), "--until", "Ready", "--type",
                                   "PRINT 6*7+1000\\n", "--until", "1042", "--text"});
    ASSERT_EQ(r.status, 0) << c.model << ": " << r.err;
    EXPECT_NE(r.out.find(c.banner), std::string::npos) << c.model << ":\n" << r.out;
    EXPECT_NE(r.out.find(c.basic), std::string::npos) << c.model << ":\n" << r.out;
    EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.model << ":\n" << r.out;
    // The newline after the model closes the match: "CPC 464" followed by "with the DDI-1 disk
    // interface" would not pass for the bare 464.
    EXPECT_NE(readText(dir.file("cpc.log")).find(std::string("CPC: model CPC ") + c.model + "\n"), std::string::npos)
        << c.model;
  }
}

// The Gate Array's RAM configuration reaches banking hardware only on the 6128.
TEST(ModelsTest, RamConfigurationChangesWhatTheZ80SeesOnlyOnThe6128) {
  struct Case {
    CpcModel model;
    bool banked;
  };
  for (const Case c : {Case{CpcModel::cpc464, false}, Case{CpcModel::cpc664, false}, Case{CpcModel::cpc6128, true}}) {
    CpcConfig config;
    config.model = c.model;
    Cpc cpc(config);
    // The two bytes differ, so the value read at 0x4000 tells which block is mapped there. Block 4
    // starts at 4 * 0x4000 = 0x10000, just past the first 64 KB.
    cpc.memory.ram[0x4000] = 0x11;      // base RAM, block 1
    cpc.memory.ram[4 * 0x4000] = 0x44;  // the second 64 KB, block 4
    // The top two bits of 0xC4 address the RAM configuration and the low three give its number, 4.
    cpc.portOut(0x7F00, 0xC4);          // configuration 4: block 4 at 0x4000
    EXPECT_EQ(cpc.z80.read8(0x4000), c.banked ? 0x44 : 0x11) << modelTraits(c.model).name;
    // Writing is checked apart from reading. On the 6128 the byte lands in block 4, so base RAM
    // keeps the 0 it started with; on the others it goes straight to base RAM.
    cpc.z80.write8(0x4001, 0x99);
    EXPECT_EQ(cpc.memory.ram[0x4001], c.banked ? 0 : 0x99) << modelTraits(c.model).name;
    // Configuration 0 brings block 1 back, and 0x11 shows that its byte outlived the switch.
    cpc.portOut(0x7F00, 0xC0);
    EXPECT_EQ(cpc.z80.read8(0x4000), 0x11) << modelTraits(c.model).name;
  }
}

TEST(ModelsTest, The464ReachesDisksOnlyWithTheDdi1) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  const std::string disk = sharedDisksDir() + "/boulderdash.dsk";
  // Fitted by the option, or by a disk named at start.
  for (const std::vector<std::string>& fitted :
       {std::vector<std::string>{"--ddi1", "--insert-a", disk}, std::vector<std::string>{"--disk-a", disk}}) {
    std::vector<std::string> args = {"--model", "464"};
    args.insert(args.end(), fitted.begin(), fitted.end());
    // The catalogue pads a name to eight characters, so the seven letters of BOULDER are followed
    // by one space before the dot.
    for (const char* step : {"--until", "Ready", "--type", "CAT\\n", "--until", "BOULDER .BAS"}) args.push_back(step);
    const CommandResult r = batch(args);
    EXPECT_EQ(r.status, 0) << fitted[0] << ": " << r.err;
  }
  // Without it the disk commands are unknown and the disk ports read 0xFF.
  const CommandResult bare =
      batch({"--model", "464", "--until", "Ready", "--type", "|DISC\\nPRINT INP(&FB7E)\\n", "--until", "255"});
  EXPECT_EQ(bare.status, 0) << bare.err;
  // The 20 frames give BASIC time to answer before the screen is checked, as this run has no wait
  // for the message itself.
  const CommandResult text = batch(
      {"--model", "464", "--until", "Ready", "--type", "|DISC\\n", "--frames", "20", "--expect", "Unknown command"});
  EXPECT_EQ(text.status, 0) << text.err;
  // A disk put in later fits the interface and resets the CPC first.
  const CommandResult later = batch({"--model", "464", "--until", "Ready", "--insert-a", disk, "--until", "Ready",
                                     "--type", "CAT\\n", "--until", "BOULDER .BAS"});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.out.find("DDI-1"), std::string::npos) << later.out;
}

TEST(ModelsTest, ASnapshotOfEachModelLoadsAsThatModel) {
  REQUIRE_FIRMWARE();
  struct Case {
    // The model options come with --model first, so element 1 is always the model number; the
    // choice of the other machine below relies on that.
    std::vector<std::string> model;
    const char* name;
  };
  const Case cases[] = {
      {{"--model", "464"}, "CPC 464\n"},
      {{"--model", "464", "--ddi1"}, "CPC 464 with the DDI-1 disk interface\n"},
      {{"--model", "664"}, "CPC 664\n"},
      {{"--model", "6128"}, "CPC 6128\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> save = c.model;
    // The variable A is the state to carry over. The 20 frames let BASIC run the line before the
    // snapshot is taken.
    for (const char* step : {"--until", "Ready", "--type", "A=4242\\n", "--frames", "20", "--save-sna"})
      save.push_back(step);
    save.push_back(dir.file("m.sna"));
    const CommandResult saved = batch(save);
    ASSERT_EQ(saved.status, 0) << c.name << saved.err;
    // Loaded into a machine of another model (the 6128, or the 464 for the 6128's).
    const char* other = c.model[1] == "6128" ? "464" : "6128";
    // The restored screen may still show 4242, so the test asks for A+1: 4243 can come only from
    // the variable in the restored RAM. A machine that had lost it would print 1.
    const CommandResult loaded = batch({"--model", other, "--log", dir.file("cpc.log"), "--until", "Ready",
                                        "--load-sna", dir.file("m.sna"), "--type", "PRINT A+1\\n", "--until", "4243"});
    EXPECT_EQ(loaded.status, 0) << c.name << loaded.err;
    const std::string log = readText(dir.file("cpc.log"));
    // The run started as another model, so a log line with this name has to come from loading the
    // snapshot.
    EXPECT_NE(log.find(std::string("CPC: model ") + c.name), std::string::npos) << c.name << log;
  }
}

TEST(ModelsTest, MissingFirmwareOfAModelIsNamed) {
  REQUIRE_FIRMWARE();
  // A folder with only the 6128's files.
  TempDir roms;
  // Links to the real files make a folder that lacks chosen ones without copying any ROM.
  for (const char* f : {"cpc6128.rom", "cpcados.rom"})
    ASSERT_EQ(symlink((firmwareDir() + "/" + f).c_str(), roms.file(f).c_str()), 0);
  for (const char* model : {"464", "664"}) {
    const CommandResult r = runProgram({batchProgram(), "--roms", roms.path, "--model", model, "--frames", "1"});
    EXPECT_EQ(r.status, 2) << model;
    EXPECT_NE(r.err.find(std::string("the firmware file cpc") + model + ".rom in the folder " + roms.path +
                         " cannot be read: no such file; put the CPC " + model + " firmware there"),
              std::string::npos)
        << r.err;
  }
  // The 664 cannot do without its disk operating system; the 6128 can.
  TempDir noDos;
  // Both models have their main ROM here and only cpcados.rom is absent, so the two runs below
  // differ in the model alone.
  for (const char* f : {"cpc664.rom", "cpc6128.rom"})
    ASSERT_EQ(symlink((firmwareDir() + "/" + f).c_str(), noDos.file(f).c_str()), 0);
  CommandResult r = runProgram({batchProgram(), "--roms", noDos.path, "--model", "664", "--frames", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.err.find("cpcados.rom in the folder " + noDos.path + " cannot be read: no such file; the CPC 664 needs it"),
      std::string::npos)
      << r.err;
  r = runProgram({batchProgram(), "--roms", noDos.path, "--model", "6128", "--frames", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A snapshot of a model whose firmware is missing is refused, naming the
  // file (zuno-batch then stops, as for any snapshot it cannot load).
  TempDir work;
  // This snapshot is made with the full firmware folder; the next run loads it with the folder
  // that holds only the 6128's files.
  ASSERT_EQ(batch({"--model", "464", "--frames", "10", "--save-sna", work.file("464.sna")}).status, 0);
  r = runProgram({batchProgram(), "--roms", roms.path, "--until", "Ready", "--load-sna", work.file("464.sna")});
  EXPECT_EQ(r.status, 2) << r.err;
  // Both output streams are searched, so the test does not fix which of them carries the message.
  EXPECT_NE((r.out + r.err)
                .find("it was taken on a CPC 464, and the firmware file cpc464.rom in the folder " + roms.path +
                      " cannot be read"),
            std::string::npos)
      << r.out << r.err;
  // 6129 is one digit off a real model and 464x begins with one, so neither a near miss nor a
  // matching prefix may be accepted.
  for (const char* bad : {"6129", "", "464x"}) {
    r = batch({"--model", bad, "--frames", "1"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--model takes the CPC model, 464, 664, 6128, 464plus, 6128plus or gx4000, not '" +
                         std::string(bad) + "'"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
