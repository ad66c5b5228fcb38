// zuno-batch on a CPC Plus: the system cartridge boots to its menu, f1
// starts BASIC 1.1, which answers a typed line; and the command lines a
// Plus refuses, each with its cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plus/plus_support.h"
#include "support/test_support.h"

namespace {

// The screen is checked by the batch program itself as it works through its arguments in order, so
// a text that must appear before a key press stands before that --key. The test sees only the exit
// status and the output.
TEST(PlusBatchTest, TheSystemCartridgeBootsToItsMenuAndF1StartsBasic) {
  REQUIRE_SYSTEM_CARTRIDGE();
  TempDir work;
  // The CPC's f1 is the keypad's 1. The menu takes the key while it is still
  // down, so BASIC may find it held and type f1's "1" after its Ready: the
  // Return typed first ends that line ("Line does not exist"), whatever it
  // holds.
  const CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--model", "6128plus", "--until", "f1 Amstrad BASIC",
                  "--until", "f2 Burnin' Rubber", "--key", "Pad1", "--until", "BASIC 1.1", "--until", "Ready",
                  "--type", "\\n", "--type", "PRINT 6*7\\n", "--until", " 42", "--stats"},
                 work.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("model=6128plus"), std::string::npos) << r.out;
}

TEST(PlusBatchTest, AGamesCartridgeRunsOnTheGx4000) {
  REQUIRE_SYSTEM_CARTRIDGE();
  TempDir work;
  // No --roms here: the cartridge named by --cart is all the firmware this model gets, and the
  // system cartridge serves as the game's.
  const CommandResult r = runProgram(
      {batchProgram(), "--model", "gx4000", "--cart", systemCartridge(), "--until", "f1 Amstrad BASIC", "--stats"},
      work.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("model=gx4000"), std::string::npos) << r.out;
}

TEST(PlusBatchTest, WhatAPlusCannotTakeIsRefusedWithItsCause) {
  REQUIRE_SYSTEM_CARTRIDGE();
  TempDir work;
  // The expected message below quotes this file's size, so the 10 here and the "(10 bytes)" there
  // change together.
  work.write("bad.cpr", std::vector<uint8_t>(10, 'R'));
  // The signature and version 1.20 of a tape file with no blocks after them.
  work.write("game.cdt", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
  const std::string cart = systemCartridge();
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // File names are relative to the work folder, and messages quote them as given. Neither
  // missing.cpr nor game.dsk is ever written: the first must be reported as missing, while the
  // second must be refused for the lack of a drive, whatever the file. The work folder also serves
  // as a ROM folder without cpcplus.cpr.
  const Case cases[] = {
      {{"--model", "464", "--cart", cart},
       "the cartridge " + cart + " needs a CPC Plus model (--model 464plus, 6128plus or gx4000): the CPC 464 has no "
                                 "cartridge port"},
      {{"--model", "gx4000"}, "the GX4000 has no firmware of its own: it starts from a game's cartridge"},
      {{"--cart", "bad.cpr"}, "zuno-batch: bad.cpr cannot be loaded: it is too short for a cartridge (10 bytes)."},
      {{"--cart", "missing.cpr"}, "zuno-batch: missing.cpr cannot be loaded: no such file."},
      {{"--model", "6128plus", "--roms", work.path},
       "the firmware file cpcplus.cpr in the folder " + work.path + " cannot be read: no such file"},
      {{"--model", "gx4000", "--cart", cart, "--tape", "game.cdt"},
       "the GX4000 has no cassette lines, so a tape cannot play on it"},
      {{"--model", "gx4000", "--cart", cart, "--disk-a", "game.dsk"}, "the GX4000 has no disk drive"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {batchProgram()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--frames", "1"});
    const CommandResult r = runProgram(args, work.path);
    // A refusal exits with 2, where the successful runs above give 0; the cause is looked for as a
    // part of stderr, so other text may surround it.
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
  }
}

}  // namespace

namespace {

TEST(PlusBatchTest, APlusSnapshotLoadedOnAClassicModelBuildsThePlus) {
  REQUIRE_SYSTEM_CARTRIDGE();
  TempDir work;
  // The Return typed before PRINT ends a line that may already hold f1's "1". The typed sum does
  // not contain 42, so only BASIC's answer can match.
  const CommandResult saved =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--model", "6128plus", "--until", "f1 Amstrad BASIC",
                  "--key", "Pad1", "--until", "Ready", "--type", "\\nPRINT 6*7\\n", "--until", " 42", "--save-sna",
                  work.file("plus.sna")},
                 work.path);
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  // --expect comes before anything is typed, so the 42 it finds must have come with the snapshot.
  // The model asked for is the classic 6128, yet the snapshot's own model must win.
  const CommandResult loaded =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--model", "6128", "--load-sna", work.file("plus.sna"),
                  "--frames", "5", "--expect", " 42", "--type", "PRINT 2*21\\n", "--frames", "30", "--text", "--stats"},
                 work.path);
  EXPECT_EQ(loaded.status, 0) << loaded.out << loaded.err;
  EXPECT_NE(loaded.err.find("on a 6128 Plus"), std::string::npos) << loaded.err;
  EXPECT_NE(loaded.out.find("model=6128plus"), std::string::npos) << loaded.out;
}

}  // namespace
