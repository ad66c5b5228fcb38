// Winding a tape to one of its blocks: the block list the shared tapes give
// (copied to a folder of the test's own), Ctrl+F11's list and Shift+F3 in the
// window's frame loop (headless host, the real 464 firmware), and
// zuno-batch's --tape-block, after which the firmware finds the file that
// block begins.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/tape/tape_file.h"
#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/media/tape_files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string sharedTape(const std::string& name) {
  const std::string roms = firmwareDir();
  if (roms.empty()) return "";
  const fs::path path = fs::path(roms).parent_path() / "tapes" / name;
  return fs::exists(path) ? path.string() : "";
}

#define REQUIRE_TAPE(name)                                                                               \
  do {                                                                                                   \
    REQUIRE_FIRMWARE();                                                                                  \
    if (sharedTape(name).empty()) GTEST_SKIP() << "skipped: the shared tape " << name << " is missing"; \
  } while (0)

// A shared tape copied into the test's folder (the shared files stay untouched).
std::string copied(const TempDir& dir, const std::string& name) {
  const std::string to = dir.file(name);
  fs::copy_file(sharedTape(name), to, fs::copy_options::overwrite_existing);
  return to;
}

TEST(TapeWindingTest, TheBlockListNamesTheFilesAndWhereTheyBegin) {
  REQUIRE_TAPE("cpcrogue.cdt");
  struct Case {
    const char* tape;
    std::size_t blocks;
    std::vector<std::pair<std::size_t, std::string>> named;  // block (from 0), its name
  };
  const Case cases[] = {
      {"basic-1000baud.cdt", 8, {{0, "A block 1"}, {2, "basic1 block 1"}, {4, "basic2 block 1"}, {6, "basic3 block 1"}}},
      {"cpcrogue.cdt", 5, {{0, ""}, {1, "Game block 1"}, {3, "Game block 2"}}},
      {"hello-2000baud.cdt", 3, {{1, "(no name) block 1"}, {2, ""}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tape);
    std::string error;
    std::unique_ptr<Tape> tape = loadTapeFile(copied(dir, c.tape), error);
    ASSERT_TRUE(tape) << error;
    const std::vector<TapeBlockInfo> list = tape->blockList(100);
    ASSERT_EQ(list.size(), c.blocks);
    for (const auto& [block, name] : c.named) EXPECT_EQ(list[block].name, name) << block;
    // Each block begins where the one before ended, and the last ends at the tape's end.
    for (std::size_t b = 1; b < list.size(); ++b) EXPECT_GT(list[b].start, list[b - 1].start) << b;
    EXPECT_LT(list.back().start, tape->length().units);
    EXPECT_TRUE(tape->blockList(2).size() == 2 && tape->blockList(0).empty());

    // Winding: the next pulse is the block's, and a block off the tape changes nothing.
    ASSERT_TRUE(tape->windTo(static_cast<int>(c.blocks) - 1));
    TapePulse pulse;
    ASSERT_TRUE(tape->next(pulse));
    EXPECT_EQ(tape->currentBlock(), static_cast<int>(c.blocks) - 1);
    EXPECT_FALSE(tape->windTo(static_cast<int>(c.blocks)));
    EXPECT_FALSE(tape->windTo(-1));
    EXPECT_EQ(tape->currentBlock(), static_cast<int>(c.blocks) - 1);
  }
}

class TapeWindingLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TAPE("cpcrogue.cdt");
    CpcConfig config;
    config.model = CpcModel::cpc464;
    std::string error;
    ASSERT_TRUE(readFirmware(firmwareDir().c_str(), config, error)) << error;
    loop.session().tape().recorder() = TapeRecorder(dir.file("TAPE"));
    loop.startUp(config);
    loop.runner().start();
    for (int f = 0; f < 150; ++f) loop.runner().step();
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
  }
  void tick() {
    const int polls = headless.eventPolls;
    for (int untimed = 0; headless.eventPolls == polls; ++untimed) {
      loop.runner().step();
      if (untimed == 10) headless.tick();
    }
  }
  void press(std::initializer_list<PcKey> keys) {
    for (PcKey k : keys) headless.press(k);
    tick();
    for (PcKey k : keys) headless.press(k, false);
    tick();
  }
  bool panelHas(const std::string& text) const {
    for (const std::string& line : headless.panel)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  HeadlessHost headless;
  TempDir dir;
  FrameLoop loop{headless};
};

TEST_F(TapeWindingLoopTest, CtrlF11ListsTheBlocksAndReturnWindsToTheChosenOne) {
  std::string message;
  ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), copied(dir, "cpcrogue.cdt"), false, message)) << message;
  press({PcKey::LeftCtrl, PcKey::F11});
  ASSERT_TRUE(loop.commands().blockListShown());
  EXPECT_TRUE(panelHas("Game block 1")) << (headless.panel.empty() ? "" : headless.panel[0]);
  EXPECT_TRUE(panelHas("Game block 2"));
  // (0:13: the blank tape wound to before the block at 0:16.)
  // The cursor starts on the block under the head and moves with the keys;
  // they do not reach the CPC.
  const int cursorRow = headless.panelHighlight.row;
  for (int k = 0; k < 3; ++k) press({PcKey::Down});
  EXPECT_EQ(headless.panelHighlight.row, cursorRow + 3);
  EXPECT_EQ(loop.cpc().keyboard.row(0), 0xFF);
  press({PcKey::Enter});
  EXPECT_FALSE(loop.commands().blockListShown());
  EXPECT_TRUE(headless.panel.empty());
  EXPECT_EQ(loop.cpc().tapeDeck.tape()->currentBlock(), 3);
  EXPECT_NE(headless.title.find("block 4 of 5  0:13 / "), std::string::npos) << headless.title;
  EXPECT_FALSE(loop.cpc().tapeDeck.playPressed());  // PLAY as it was

  // Esc closes the list and leaves the tape where it is.
  press({PcKey::LeftCtrl, PcKey::F11});
  ASSERT_TRUE(loop.commands().blockListShown());
  press({PcKey::Up});
  press({PcKey::Esc});
  EXPECT_FALSE(loop.commands().blockListShown());
  EXPECT_EQ(loop.cpc().tapeDeck.tape()->currentBlock(), 3);

  // Shift+F3: the next block, and at the last one nothing moves.
  press({PcKey::LeftShift, PcKey::F3});
  EXPECT_EQ(loop.cpc().tapeDeck.tape()->currentBlock(), 4);
  press({PcKey::LeftShift, PcKey::F3});
  EXPECT_EQ(loop.cpc().tapeDeck.tape()->currentBlock(), 4);
  EXPECT_NE(loop.status().message().find("last block"), std::string::npos) << loop.status().message();
}

TEST_F(TapeWindingLoopTest, WithoutATapeTheListSaysHowToPutOneIn) {
  press({PcKey::LeftCtrl, PcKey::F11});
  EXPECT_FALSE(loop.commands().blockListShown());
  EXPECT_NE(loop.status().message().find("No tape in the deck"), std::string::npos) << loop.status().message();
}

CommandResult batch(const std::vector<std::string>& steps) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), steps.begin(), steps.end());
  return runProgram(args);
}

TEST(TapeWindingBatchTest, TheFirmwareFindsTheFileTheBlockBegins) {
  REQUIRE_TAPE("basic-1000baud.cdt");
  TempDir dir;
  const std::string tape = copied(dir, "basic-1000baud.cdt");
  // From the start RUN" finds BASIC1 first; wound to block 5 the first file is BASIC2.
  CommandResult r = batch({"--model", "464", "--tape", tape, "--tape-block", "5", "--tape-play", "--until", "Ready",
                           "--type", "RUN\"\"\\n", "--until", "any key:", "--type", " ", "--until",
                           "BASIC2 block 1", "--text"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tape wound to block 5 (turbo data basic2 block 1) at 0:18"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("BASIC1"), std::string::npos) << r.out;

  for (const char* bad : {"0", "9", "x"}) {
    r = batch({"--tape", tape, "--tape-block", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("the tape has blocks 1 to 8"), std::string::npos) << r.err;
  }
}

}  // namespace
