// Tapes end to end in zuno-batch with the real firmware: the shared tapes
// load and run; what SAVE records on a 464 loads back in a new process; a
// turbo loader of its own reads a block at 3000 baud; a tape as CSW and WAV
// loads like its CDT; damaged files stop with their cause.
#include <filesystem>
#include <fstream>

#include "support/test_support.h"
#include "tape/sound_files.h"

namespace {

namespace fs = std::filesystem;

std::string sharedTapesDir() {
  const std::string roms = firmwareDir();
  if (roms.empty()) return "";
  const fs::path tapes = fs::path(roms).parent_path() / "tapes";
  return fs::exists(tapes / "hello-2000baud.cdt") ? tapes.string() : "";
}

#define REQUIRE_TAPES()                                                                      \
  do {                                                                                       \
    REQUIRE_FIRMWARE();                                                                      \
    if (sharedTapesDir().empty())                                                            \
      GTEST_SKIP() << "skipped: the shared tapes were not found in the tapes folder beside " \
                      "the firmware folder";                                                 \
  } while (0)

std::string tape(const std::string& name) { return sharedTapesDir() + "/" + name; }

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

CommandResult batch(const std::vector<std::string>& arguments, const std::string& workDir = ".") {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return runProgram(args, workDir);
}

// RUN"" on a 464 with PLAY pressed, the key pressed once the firmware asks.
std::vector<std::string> runFromTape(const std::string& file) {
  return {"--model", "464",        "--tape",  file,       "--tape-play", "--until", "Ready",
          "--type",  "RUN\"\"\\n", "--until", "any key:", "--type",      " "};
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TapeBatchTest, TheSharedTapesLoadAndRun) {
  REQUIRE_TAPES();
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* shown;
  };
  const Case cases[] = {
      {"hello at 2000 baud on a 464",
       runFromTape(tape("hello-2000baud.cdt")) + std::vector<std::string>{"--until-tape-end"}, "hello"},
      {"a game on a 464", runFromTape(tape("cpcrogue.cdt")) + std::vector<std::string>{"--until-tape-end"},
       "PRESS ENTER TO START"},
      {"hello on a 6128 after |TAPE",
       {"--model", "6128", "--tape", tape("hello-2000baud.cdt"), "--tape-play", "--until", "Ready", "--type",
        "|TAPE\\nRUN\"\"\\n", "--until", "any key:", "--type", " ", "--until-tape-end"},
       "hello"},
      // The file's first record starts at the very start of the tape: while the
      // firmware waits for the motor to come up to speed, its leader goes by,
      // and the firmware finds the next file. Rewound, the first loads.
      {"the first file of a tape at 1000 baud, rewound",
       {"--model", "464", "--tape", tape("basic-1000baud.cdt"), "--tape-play", "--until", "Ready", "--type",
        "RUN\"A\\n", "--until", "any key:", "--type", " ", "--until", "BASIC1 block 1", "--tape-rewind"},
       "I like rusty spoons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = batch(c.steps + std::vector<std::string>{"--until", c.shown});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(TapeBatchTest, WhatSaveRecordsOnA464LoadsBackInANewProcess) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  // The program is saved, and on the same tape a second time after another
  // line was added: both go into the one file of the session.
  const CommandResult saved = batch({"--model", "464",
                                     "--until", "Ready",
                                     "--type",  "10 FOR I=1 TO 3:PRINT \"SAVED\";I*7:NEXT\\n",
                                     "--type",  "CLS:SAVE \"PROG\"\\n",
                                     "--until", "any key:",
                                     "--type",  " ",
                                     "--until", "Ready",
                                     "--type",  "20 PRINT \"SECOND\"\\n",
                                     "--type",  "CLS:SAVE \"PROG2\"\\n",
                                     "--until", "any key:",
                                     "--type",  " ",
                                     "--until", "Ready"},
                                    dir.path);
  ASSERT_EQ(saved.status, 0) << saved.err;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir.file("TAPE"))) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = "TAPE/" + files[0].filename().string();
  EXPECT_NE(saved.out.find("Recording the tape into " + name), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("The recorded tape " + name + " is complete"), std::string::npos) << saved.out;
  EXPECT_EQ(files[0].extension(), ".cdt");

  const CommandResult first = batch(runFromTape(files[0].string()) + std::vector<std::string>{"--until", "SAVED 21"});
  EXPECT_EQ(first.status, 0) << first.err;
  const CommandResult second =
      batch({"--model", "464", "--tape", files[0].string(), "--tape-play", "--until", "Ready", "--type",
             "RUN\"PROG2\\n", "--until", "any key:", "--type", " ", "--until", "SECOND", "--expect", "SAVED 21"});
  EXPECT_EQ(second.status, 0) << second.err;
}

TEST(TapeBatchTest, ATurboLoaderReadsItsOwnBlockAt3000Baud) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const CommandResult assembled = runProgram(
      {ZUNO_PASMO, "--bin", std::string(ZUNO_SOURCE_DIR) + "/tests/tape/turbo_loader.asm", dir.file("loader.bin")});
  ASSERT_EQ(assembled.status, 0) << assembled.err << assembled.out;
  const std::vector<uint8_t> loader = readFile(dir.file("loader.bin"));
  ASSERT_FALSE(loader.empty());

  // The loader as a file the firmware loads and runs, then the loader's own
  // block: 1000 pulses of 222 us, two of 111 us, then its bits at 3000 baud
  // on average (a 0 is 2 x 111 us, a 1 2 x 222 us).
  const std::string text = "LOADED 3000 BAUD";
  std::vector<uint8_t> payload = {255};
  uint8_t check = 0;
  for (int i = 0; i < 255; ++i) {
    const uint8_t b =
        i < 16 ? static_cast<uint8_t>(text[static_cast<std::size_t>(i)]) : static_cast<uint8_t>(i * 151 + 7);
    payload.push_back(b);
    check ^= b;
  }
  payload.push_back(check);
  Cdt cdt;
  cdt.pause(3000);
  firmwareFile(cdt, "TURBO", 0x8000, 0x8000, loader);
  cdt.turbo(778, 389, 389, 389, 778, 1000, 8, 1000, payload);
  dir.write("turbo.cdt", cdt.bytes);

  const CommandResult r = batch(runFromTape(dir.file("turbo.cdt")) +
                                std::vector<std::string>{"--until-tape-end", "--until", "LOADED 3000 BAUD OK"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(TapeBatchTest, ATapeAsCswAndAsWavLoadsLikeItsCdt) {
  REQUIRE_TAPES();
  std::string error;
  std::unique_ptr<Tape> cdt = openTape(readFile(tape("hello-2000baud.cdt")), "hello.cdt", error);
  ASSERT_TRUE(cdt) << error;
  const std::vector<TapePulse> s = signal(*cdt);
  TempDir dir;
  dir.write("hello.csw", cswFile(s, 44100, 2, true));
  dir.write("hello.wav", wavFile(s, 44100, 16, 1, false, 12000));
  for (const char* file : {"hello.csw", "hello.wav"}) {
    const CommandResult r =
        batch(runFromTape(dir.file(file)) + std::vector<std::string>{"--until-tape-end", "--until", "hello"});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  }
}

TEST(TapeBatchTest, DamagedTapesStopWithTheirCause) {
  REQUIRE_TAPES();
  TempDir dir;
  std::vector<uint8_t> cut = readFile(tape("hello-2000baud.cdt"));
  cut.resize(cut.size() - 100);  // inside the data record
  dir.write("cut.cdt", cut);
  // The same tape as a CSW file of version 2 holding 60% of its pulses,
  // while its header says all of them.
  std::string error;
  std::unique_ptr<Tape> whole = openTape(readFile(tape("hello-2000baud.cdt")), "hello.cdt", error);
  ASSERT_TRUE(whole) << error;
  const std::vector<TapePulse> s = signal(*whole);
  std::vector<uint8_t> csw = cswFile(std::vector<TapePulse>(s.begin(), s.begin() + s.size() * 6 / 10), 44100, 2, true);
  const std::vector<uint8_t> count = Cdt::w32(static_cast<uint32_t>(s.size()));
  std::copy(count.begin(), count.end(), csw.begin() + 0x1D);
  dir.write("cut.csw", csw);
  struct Cut {
    const char* file;
    std::string said;     // when the tape goes in
    std::string stopped;  // when it stops
  };
  const Cut cuts[] = {
      {"cut.cdt", "cut.cdt: block 2 (type 0x11) is cut short: it needs 285 bytes and the file ends after 185",
       "the tape stopped early (block 2 of 2, "},
      {"cut.csw",
       "cut.csw: the CSW file is cut short: its header says " + std::to_string(s.size()) +
           " pulses and the file holds " + std::to_string(s.size() * 6 / 10) + "; the tape ends there",
       "the tape stopped early (block 1 of 1, "},
  };
  for (const Cut& c : cuts) {
    const CommandResult r = batch(runFromTape(dir.file(c.file)) + std::vector<std::string>{"--until-tape-end"});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_LT(r.out.find(c.said), r.out.find(" inserted: ")) << r.out;
    EXPECT_NE(r.err.find(c.stopped), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said.substr(c.said.find(": ") + 2, 40)), std::string::npos) << r.err;
  }

  struct Refused {
    std::string file;
    const char* cause;
  };
  dir.write("notes.txt", std::vector<uint8_t>(300, 'x'));
  fs::create_directory(dir.file("folder.cdt"));
  const Refused refused[] = {
      {dir.file("notes.txt"), "notes.txt cannot be played as a tape: it is not a tape file (CDT, TZX, CSW or WAV)"},
      {dir.file("missing.cdt"), "missing.cdt: no such file"},
      {dir.file("folder.cdt"), "folder.cdt: not a regular file"},
  };
  for (const Refused& f : refused) {
    const CommandResult x = batch({"--model", "464", "--tape", f.file, "--tape-play", "--frames", "1"});
    EXPECT_EQ(x.status, 2) << f.file;
    EXPECT_NE(x.err.find(f.cause), std::string::npos) << x.err;
  }
}

TEST(TapeBatchTest, UntilTapeEndNeedsATapeThatPlays) {
  REQUIRE_TAPES();
  const CommandResult none = batch({"--until-tape-end"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("--until-tape-end: there is no tape in the deck (--tape FILE puts one in)"),
            std::string::npos)
      << none.err;
  const CommandResult up = batch({"--tape", tape("hello-2000baud.cdt"), "--until-tape-end"});
  EXPECT_EQ(up.status, 1);
  EXPECT_NE(up.err.find("PLAY is not pressed"), std::string::npos) << up.err;
}

}  // namespace

namespace {

// A snapshot holds no tape: loading one (here one taken on a 6128, which
// builds a new machine) leaves the tape in its deck where it was.
TEST(TapeBatchTest, LoadingASnapshotLeavesTheTapeInTheDeck) {
  REQUIRE_TAPES();
  TempDir dir;
  ASSERT_EQ(batch({"--frames", "5", "--save-sna", dir.file("6128.sna")}).status, 0);
  const CommandResult r = batch({"--model", "464", "--tape", tape("hello-2000baud.cdt"), "--frames", "5", "--load-sna",
                                 dir.file("6128.sna"), "--tape-play", "--frames", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("no tape in the deck"), std::string::npos) << r.err;
}

}  // namespace
