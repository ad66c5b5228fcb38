// The typist: text into the keyboard matrix at the pace the firmware reads
// it, and a pasted program that runs on the real firmware.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "chips/keyboard.h"
#include "frontend/controls/typist.h"
#include "support/test_support.h"

namespace {

// The firmware's side: which keys were down in each frame, and which rows
// it read. A frame here is: the matrix rebuilt (nothing held on the PC),
// the typist's keys added, then the rows read.
struct Frames {
  Typist typist;
  Keyboard keyboard;
  uint16_t lastRead = 0;
  // Keys (key numbers) down in each frame.
  std::vector<std::vector<int>> down;

  void frame(uint16_t rowsRead = 0x3FF) {
    keyboard.releaseAll();
    typist.frame(keyboard, lastRead);
    std::vector<int> keys;
    for (int row = 0; row < 10; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (!(keyboard.row(row) & (1 << bit))) keys.push_back(row * 8 + bit);
    down.push_back(keys);
    lastRead = rowsRead;
  }
  void until_typed(int limit = 1000) {
    for (int i = 0; i < limit && typist.busy(); ++i) frame();
  }
  // The keys as the firmware saw them: each run of frames with the same
  // keys down (an empty run: all up), in order.
  std::vector<std::vector<int>> runs() const {
    std::vector<std::vector<int>> r;
    for (const auto& keys : down)
      if (r.empty() || r.back() != keys) r.push_back(keys);
    return r;
  }
};

TEST(Typist, HoldsEachKeyForTwoReadsAndLetsGoBetweenRepeats) {
  Frames f;
  f.typist.type("aA1");
  f.until_typed();
  f.frame();
  // a, then A (Shift 21 with key 69), then 1, each followed by frames with
  // its key up; the same key twice (a, A) comes up in between. Shift goes
  // down before A's key and stays down until A is seen up: the firmware
  // takes a key's Shift from the scan before it sees the key.
  const std::vector<std::vector<int>> expected = {{}, {69}, {}, {21}, {21, 69}, {21}, {}, {64}, {}};
  EXPECT_EQ(f.runs(), expected);
  // Every key stayed down for two frames whose reads it could be seen in.
  int held = 0;
  for (const auto& keys : f.down)
    if (keys == std::vector<int>{69}) ++held;
  EXPECT_EQ(held, 2);
}

TEST(Typist, WaitsWhileTheFirmwareReadsNoKeys) {
  Frames f;
  f.typist.type("x");
  for (int i = 0; i < 3; ++i) f.frame();  // the lead-in, then x goes down
  ASSERT_EQ(f.down.back(), std::vector<int>{63});
  // Interrupts off (a disk loading): no row read, the key stays down.
  for (int i = 0; i < 50; ++i) f.frame(0);
  EXPECT_EQ(f.down.back(), std::vector<int>{63});
  EXPECT_TRUE(f.typist.busy());
  // Reads of other rows do not count for x (row 7).
  for (int i = 0; i < 5; ++i) f.frame(0x3FF & ~(1 << 7));
  EXPECT_TRUE(f.typist.busy());
  f.until_typed();
  EXPECT_FALSE(f.typist.busy());
}

TEST(Typist, NewlinesAreReturnAndUnmakeableCharactersAreCounted) {
  struct Case {
    const char* text;
    std::size_t typed;
    std::size_t skipped;
  };
  const Case cases[] = {
      {"a\nb", 3, 0},         {"a\r\nb", 3, 0},       {"a\rb", 3, 0}, {"\xC2\xA3", 1, 0},      // the pound sign
      {"caf\xC3\xA9~", 3, 2}, {"\xE2\x82\xAC", 0, 1},                                          // the euro sign
      {"\xFF\xC3", 0, 2},     {"\xC3(", 1, 1},        {"", 0, 0},     {"\xED\xA0\x80", 0, 3},  // a surrogate
  };
  for (const Case& c : cases) {
    Typist typist;
    EXPECT_EQ(typist.type(c.text), c.skipped) << c.text;
    EXPECT_EQ(typist.pending(), c.typed) << c.text;
    EXPECT_EQ(typist.skipped(), c.skipped) << c.text;
  }
  Frames f;
  f.typist.type("\r\n\xC2\xA3");
  f.until_typed();
  f.frame();
  const std::vector<std::vector<int>> expected = {{}, {18}, {}, {21}, {21, 24}, {21}, {}};
  EXPECT_EQ(f.runs(), expected);
}

TEST(Typist, ClearLetsGoOfTheKeyHeld) {
  Frames f;
  f.typist.type("qq");
  for (int i = 0; i < 3; ++i) f.frame();
  ASSERT_EQ(f.down.back(), std::vector<int>{67});
  f.typist.clear();
  f.frame();
  EXPECT_TRUE(f.down.back().empty());
  EXPECT_FALSE(f.typist.busy());
}

// A BASIC program pasted from a file at the Ready prompt, then run: the same
// character several times over, Shift and unshifted symbols, two lines.
TEST(TypistFirmware, APastedTwoLineProgramRuns) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  {
    std::ofstream text(dir.file("program.bas"), std::ios::binary);
    text << "10 a$=\"ZZZ\":b=11+11 ' caf\xC3\xA9\r\n20 PRINT a$;b*2;\"[@]\"\r\nRUN\r\n";
  }
  const CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--paste", dir.file("program.bas"),
                  "--until", "ZZZ 44 [@]", "--type", "LIST\\n", "--until", "20 PRINT", "--text"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("1 character of"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("10 a$=\"ZZZ\":b=11+11 ' caf\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("20 PRINT a$;b*2;\"[@]\""), std::string::npos) << r.out;
}

TEST(TypistFirmware, APasteThatCannotBeReadStopsTheRun) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--paste", dir.file("missing.bas")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read " + dir.file("missing.bas") + ": no such file"), std::string::npos) << r.err;
}

}  // namespace
