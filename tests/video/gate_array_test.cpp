// The Gate Array: inks and border, and the raster interrupt counter.
#include "video_fixture.h"

namespace {

class GateArrayTest : public VideoTest {
protected:
  bool vsync = false;  // the CRTC's VSync as the line ticks see it

  // Line ticks with the CRTC's VSync; the Z80 takes each interrupt at once
  // when `enabled` says so. Returns the ticks at which irq rose.
  std::vector<int> interruptsOver(int ticks, const std::function<bool(int)>& enabled = {}) {
    std::vector<int> raised;
    bool wasSet = false;
    for (int t = 0; t < ticks; ++t) {
      gateArray.lineTick(vsync);
      if (gateArray.irq() && !wasSet) raised.push_back(t);
      wasSet = gateArray.irq();
      if (gateArray.irq() && (!enabled || enabled(t))) {
        gateArray.acknowledge();
        wasSet = false;
      }
    }
    return raised;
  }
};

TEST_F(GateArrayTest, InterruptEvery52LinesWithoutVsync) {
  vsync = false;
  const std::vector<int> raised = interruptsOver(52 * 6);
  ASSERT_EQ(raised.size(), 5u);
  EXPECT_EQ(raised[0], 52);  // the tick that takes GAcnt from 0 to 1 after 51
  for (std::size_t i = 1; i < raised.size(); ++i) EXPECT_EQ(raised[i] - raised[i - 1], 52);
}

TEST_F(GateArrayTest, FirmwareFrameHasSixInterruptsResynchronisedByVsync) {
  firmwareCrtc();
  for (int f = 0; f < 4; ++f) runFrame([&](int) { gateArray.acknowledge(); });

  for (int f = 0; f < 3; ++f) {
    std::vector<int> raised;
    std::vector<int> counter;
    runFrame([&](int vdu) {
      counter.push_back(gateArray.lineCount());
      if (gateArray.irq()) {
        raised.push_back(vdu);
        gateArray.acknowledge();  // the Z80 takes it during the line
      }
    });
    // VDU line 0 follows the step that started VSync: its tick resets GAcnt.
    EXPECT_EQ(counter[0], 0);
    ASSERT_EQ(raised.size(), 6u);
    // The count had reached 51 at the reset, so irq rises at line 1, then
    // every 52 lines.
    for (std::size_t i = 0; i < raised.size(); ++i) EXPECT_EQ(raised[i], 1 + 52 * static_cast<int>(i)) << i;
  }
}

TEST_F(GateArrayTest, VsyncAfterThirtyTwoLinesGivesOneMoreInterrupt) {
  struct Case {
    int countAtVsync;
    bool extraInterrupt;
  };
  for (const Case c : {Case{31, false}, Case{32, true}, Case{45, true}}) {
    gateArray = GateArray{};
    gateArray.restoreInterrupt(static_cast<uint8_t>(c.countAtVsync), false);
    vsync = true;  // started in the previous line step
    gateArray.lineTick(vsync);
    EXPECT_EQ(gateArray.lineCount(), 0) << c.countAtVsync;
    EXPECT_EQ(gateArray.irq(), 0);
    gateArray.lineTick(vsync);
    EXPECT_EQ(gateArray.irq() != 0, c.extraInterrupt) << c.countAtVsync;
    EXPECT_EQ(gateArray.lineCount(), 1);
  }
  vsync = false;
}

TEST_F(GateArrayTest, AnInterruptWaitingWhileDisabledIsTakenOnceAndTheCounterFolds) {
  vsync = false;
  // The first interrupt is raised at tick 52; interrupts stay disabled for
  // 100 more lines, then the Z80 takes it.
  int maxCount = 0;
  const std::vector<int> raised = interruptsOver(52 + 101, [&](int t) {
    if (t > 52) maxCount = std::max<int>(maxCount, gateArray.lineCount());
    return t == 52 + 100;
  });
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_LE(maxCount, 34);
  EXPECT_FALSE(gateArray.requestPending());
  // Counting goes on from where the fold left it: the next interrupt is a
  // fresh count of lines away, not at once.
  const uint8_t from = gateArray.lineCount();
  const std::vector<int> next = interruptsOver(60);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], 51 - from + 1);
}

TEST_F(GateArrayTest, CounterResetClearsIrqButNotARequestMadeOnTheSameLine) {
  vsync = false;
  gateArray.restoreInterrupt(20, true);
  gateArray.setModeAndRom(0x91);  // mode 1, counter reset
  EXPECT_EQ(gateArray.irq(), 0);
  EXPECT_EQ(gateArray.lineCount(), 0);

  gateArray.restoreInterrupt(51, false);
  gateArray.lineTick(vsync);  // 51 -> request, GAcnt 0
  ASSERT_TRUE(gateArray.requestPending());
  gateArray.setModeAndRom(0x10);  // the Z80 resets the counter on the same line
  EXPECT_EQ(gateArray.lineCount(), 0);
  gateArray.lineTick(vsync);
  EXPECT_EQ(gateArray.irq(), 1);

  // A reset without a pending request delays the next interrupt by a full count.
  gateArray = GateArray{};
  gateArray.restoreInterrupt(40, false);
  gateArray.setModeAndRom(0x10);
  const std::vector<int> raised = interruptsOver(60);
  ASSERT_FALSE(raised.empty());
  EXPECT_EQ(raised[0], 52);
}

TEST_F(GateArrayTest, InksGoToPensOrTheBorderAsDisplayListWords) {
  struct Case {
    uint8_t penByte;
    uint8_t inkByte;
    uint16_t word;
  };
  const Case cases[] = {
      {0x00, 0x54, 0x4014},  // pen 0 = colour 20
      {0x0F, 0x4B, 0x4F0B},  // pen 15 = colour 11
      {0x10, 0x44, 0x1004},  // pen 16: the border
      {0x11, 0x44, 0x1004},  // 17 too
      {0x1F, 0x5F, 0x101F},  // and 31
      {0x01, 0x65, 0x4105},  // bit 5 of the ink byte is ignored
      {0x31, 0x42, 0x1002},  // the pen number is five bits: 0x31 is 17, the border
  };
  for (const Case& c : cases) {
    displayList.writeIndex = 0;
    gateArrayOut(c.penByte);
    gateArrayOut(c.inkByte);
    ASSERT_EQ(displayList.writeIndex, 1u);
    EXPECT_EQ(displayList.words[0], c.word) << std::hex << int(c.penByte) << " " << int(c.inkByte);
  }
}

TEST_F(GateArrayTest, ModeAndRomEnablesGoToTheListAndTheMemoryMap) {
  displayList.writeIndex = 0;
  gateArrayOut(0x8E);  // mode 2, both ROMs off
  EXPECT_EQ(displayList.words[0], 0x8002);
  EXPECT_TRUE(memoryMap.lowerRomOff);
  EXPECT_TRUE(memoryMap.upperRomOff);
  gateArrayOut(0x83);  // mode 3, both ROMs on
  EXPECT_EQ(displayList.words[1], 0x8003);
  EXPECT_FALSE(memoryMap.lowerRomOff);
  EXPECT_FALSE(memoryMap.upperRomOff);
}

}  // namespace
