// The debugger in the window program's frame loop (on the headless host,
// with the real firmware): Ctrl+F9 and a breakpoint open it over the
// picture, its keys step, step over, go to addresses and resume, and the
// machine is held while it is shown.
#include <gtest/gtest.h>

#include "assemble.h"
#include "chips/keyboard.h"
#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "debug/debug_text.h"
#include "support/test_support.h"

namespace {

std::string hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "&%04X", v);
  return text;
}

class DebugWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_FIRMWARE();
    code = assemble(dir, R"(
        org &4000
start:  di
        ld sp,&4800
        xor a
loop:   inc a
        ld (count),a
        call copy
        jr loop
copy:   ld b,a
        ret
count:  db 0
)");
    ASSERT_EQ(code.error, "");
    loop.startUp(firmwareDir().c_str());
    // Every step a frame and a tick, as at the CPC's own speed.
    loop.runner().pacing().setFastDisk(false);
    loop.runner().pacing().setFastTape(false);
    loop.runner().start();
    for (int f = 0; f < 150; ++f) loop.runner().step();  // BASIC's prompt
    Z80& z80 = loop.cpc().z80;
    for (std::size_t i = 0; i < code.bytes.size(); ++i) z80.write8(static_cast<uint16_t>(0x4000 + i), code.bytes[i]);
    z80.PC = code.at("start");
    loop.debug().symbols = code.symbols;
    loop.debug().symbolsRead = true;
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
  }

  // A key that goes down and up between two looks, then the loop run on
  // until the debugger has acted on it (at a tick) and the machine has run
  // what it asked (a frame at most).
  void tap(PcKey key, char32_t character = 0) {
    headless.characters[static_cast<int>(key)] = character;
    headless.tap(key);
    for (int i = 0; i < 4; ++i) loop.runner().step();
  }
  void type(const std::string& text) {
    for (char c : text) {
      const PcKey key = pcKeyFromName(std::string(1, c).c_str());
      ASSERT_NE(key, PcKey::None) << c;
      tap(key, static_cast<char32_t>(c));
    }
  }
  // Steps the loop through one tick step (a held machine waits for its tick first).
  void tick() {
    const int polls = headless.eventPolls;
    while (headless.eventPolls == polls) loop.runner().step();
  }
  // Ctrl+F9, held over a tick and let go over the next.
  void ctrlF9() {
    headless.press(PcKey::LeftCtrl);
    headless.press(PcKey::F9);
    tick();
    headless.press(PcKey::F9, false);
    headless.press(PcKey::LeftCtrl, false);
    tick();
  }
  std::string title() const { return headless.panel.empty() ? "" : headless.panel[0]; }
  std::string panelText() const {
    std::string all;
    for (const std::string& line : headless.panel) all += line + "\n";
    return all;
  }
  std::string highlighted() const {
    const Host::PanelSpan& span = headless.panelHighlight;
    if (span.row < 0 || static_cast<std::size_t>(span.row) >= headless.panel.size()) return "";
    return headless.panel[static_cast<std::size_t>(span.row)];
  }
  uint16_t pc() { return loop.cpc().z80.PC; }

  TempDir dir;
  Assembled code;
  HeadlessHost headless;
  FrameLoop loop{headless};
};

TEST_F(DebugWindowTest, ABreakpointOpensItAndTheKeysStepAndRunAsAsked) {
  loop.debug().debugger.toggleAddress(code.at("loop"));
  loop.runner().step();
  loop.runner().step();
  ASSERT_EQ(title(), "DEBUGGER  breakpoint 1: PC reached " + hex(code.at("loop"))) << panelText();
  EXPECT_EQ(pc(), code.at("loop"));
  // The panel fits the window's grid; the code's line at PC is the cursor's.
  EXPECT_LE(headless.panel.size(), static_cast<std::size_t>(Host::panelRows));
  for (const std::string& line : headless.panel) EXPECT_LE(line.size(), static_cast<std::size_t>(Host::panelColumns));
  EXPECT_EQ(highlighted().substr(0, 6), ">*" + hex(code.at("loop")).substr(1)) << panelText();
  EXPECT_NE(panelText().find("1  " + hex(code.at("loop"))), std::string::npos) << panelText();

  // Held: no frame runs while it is shown.
  const uint32_t frames = loop.runner().pacing().frames();
  for (int i = 0; i < 5; ++i) loop.runner().step();
  EXPECT_EQ(loop.runner().pacing().frames(), frames);
  EXPECT_EQ(pc(), code.at("loop"));

  tap(PcKey::S);  // inc a
  EXPECT_EQ(title(), "DEBUGGER  step done");
  EXPECT_EQ(pc(), code.at("loop") + 1);
  tap(PcKey::S);  // ld (count),a
  const uint16_t call = pc();
  // Over the call: back after it, with copy's work done.
  tap(PcKey::O);
  EXPECT_EQ(pc(), call + 3) << title();
  EXPECT_EQ(loop.cpc().z80.B, loop.cpc().z80.A);
  EXPECT_NE(title().find("PC reached " + hex(static_cast<uint16_t>(call + 3))), std::string::npos) << title();

  // G and a label: the cursor there; B clears the breakpoint there, or sets
  // one; T runs to the cursor.
  tap(PcKey::G);
  type("loop");
  tap(PcKey::Enter);
  tap(PcKey::B);
  EXPECT_NE(panelText().find("breakpoint cleared at " + hex(code.at("loop"))), std::string::npos) << panelText();
  EXPECT_NE(panelText().find("none (B sets one at the cursor)"), std::string::npos) << panelText();
  tap(PcKey::G);
  type("copy");
  EXPECT_NE(panelText().find("Go to address: copy_"), std::string::npos) << panelText();
  tap(PcKey::Enter);
  EXPECT_EQ(highlighted().substr(2, 4), hex(code.at("copy")).substr(1)) << panelText();
  tap(PcKey::B);
  EXPECT_NE(panelText().find("1  " + hex(code.at("copy"))), std::string::npos) << panelText();
  tap(PcKey::T);
  EXPECT_EQ(title(), "DEBUGGER  breakpoint 1: PC reached " + hex(code.at("copy"))) << panelText();
  EXPECT_EQ(pc(), code.at("copy"));
  // Down and Up move the cursor an instruction on and back.
  tap(PcKey::Down);
  EXPECT_EQ(highlighted().substr(2, 4), hex(static_cast<uint16_t>(code.at("copy") + 1)).substr(1)) << panelText();
  tap(PcKey::Up);
  EXPECT_EQ(highlighted().substr(2, 4), hex(code.at("copy")).substr(1)) << panelText();

  tap(PcKey::B);  // the loop passes copy within a scan line: its breakpoint goes
  tap(PcKey::L);
  EXPECT_EQ(title(), "DEBUGGER  end of the scan line");
  tap(PcKey::F);
  EXPECT_EQ(title(), "DEBUGGER  end of the frame");
  EXPECT_TRUE(loop.debug().debugger.frameEnded);

  // M and an address that is none: the panel says why, nothing moves.
  tap(PcKey::M);
  type("nowhere");
  tap(PcKey::Enter);
  EXPECT_NE(panelText().find("no label 'nowhere'"), std::string::npos) << panelText();
  tap(PcKey::M);
  type("count");
  tap(PcKey::Enter);
  EXPECT_NE(panelText().find(hex(code.at("count")).substr(1) + ":"), std::string::npos) << panelText();
}

TEST_F(DebugWindowTest, CtrlF9OpensAndClosesItAndEscResumesWithoutTheCpcSeeingEsc) {
  loop.runner().step();
  ctrlF9();
  ASSERT_EQ(title(), "DEBUGGER  stopped by Ctrl+F9");
  const uint16_t at = pc();
  // Its registers are those zuno-batch prints.
  EXPECT_NE(registerLines(loop.cpc().z80)[0].find(headless.panel[3].substr(0, 15)), std::string::npos)
      << headless.panel[3];
  ctrlF9();
  EXPECT_TRUE(headless.panel.empty());
  loop.runner().step();
  EXPECT_NE(pc(), at);  // running again

  ctrlF9();
  ASSERT_FALSE(headless.panel.empty());
  // Esc held down resumes; the CPC never sees it while it is held.
  headless.press(PcKey::Esc);
  tick();
  EXPECT_TRUE(headless.panel.empty());
  const uint32_t frames = loop.runner().pacing().frames();
  for (int i = 0; i < 3; ++i) {
    loop.runner().step();
    EXPECT_EQ(loop.cpc().keyboard.row(8) & 0x04, 0x04) << "Esc reached the CPC";
  }
  EXPECT_GT(loop.runner().pacing().frames(), frames);
  headless.press(PcKey::Esc, false);
}

TEST_F(DebugWindowTest, ABreakpointHitAgainAtOnceAfterEscIsSaidOverTheRunningLine) {
  loop.debug().debugger.toggleAddress(code.at("loop"));
  loop.runner().step();
  loop.runner().step();
  ASSERT_FALSE(headless.panel.empty());
  // Esc resumes; the loop reaches the breakpoint again within the frame.
  tap(PcKey::Esc);
  for (int i = 0; i < 4 && headless.panel.empty(); ++i) tick();
  ASSERT_FALSE(headless.panel.empty());
  tick();
  EXPECT_EQ(headless.overlay, "Debugger: breakpoint 1: PC reached " + hex(code.at("loop")));
}

// Ctrl+F12's help shares the panel: a table of the keys in two columns and
// the machine's state, gone at the next key.
TEST_F(DebugWindowTest, TheHelpIsATableOfKeysInThePanelUntilAKey) {
  loop.runner().step();
  headless.press(PcKey::LeftCtrl);
  headless.press(PcKey::F12);
  tick();
  headless.press(PcKey::F12, false);
  headless.press(PcKey::LeftCtrl, false);
  tick();
  ASSERT_FALSE(headless.panel.empty());
  const std::string all = panelText();
  EXPECT_NE(all.find("F3        speed limit"), std::string::npos) << all;
  // A description's own commas stay in its row; the second column starts mid-panel.
  EXPECT_NE(all.find("Ctrl+F8   insert a disk, tape or cartridge"), std::string::npos) << all;
  bool secondColumn = false;
  for (const std::string& line : headless.panel) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(Host::panelColumns)) << line;
    secondColumn = secondColumn || (line.size() > 52 && line.compare(50, 5, "Ctrl+") == 0);
  }
  EXPECT_TRUE(secondColumn) << all;
  EXPECT_NE(all.find("Now: CPC 6128; A: -, B: -; tape: -"), std::string::npos) << all;
  tap(PcKey::A);
  EXPECT_TRUE(headless.panel.empty()) << panelText();
}

}  // namespace
