// The CRTC: register file, frame timing and the layout of each line.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
#include "support/test_support.h"
#include "video_fixture.h"

namespace {

using CrtcTest = VideoTest;

TEST_F(CrtcTest, RegistersAreStoredAsWrittenAndR12R13MakeTheStartAddress) {
  // Registers never written hold the power-on values.
  for (int r = 0; r < 32; ++r) EXPECT_EQ(crtc.registerValue(r), r < 16 ? 17 : 255) << r;
  for (int r = 0; r < 32; ++r) {
    crtc.selectRegister(static_cast<uint8_t>(r | 0xE0));  // only bits 4-0 select
    crtc.writeRegister(static_cast<uint8_t>(100 + r));
  }
  for (int r = 0; r < 32; ++r) EXPECT_EQ(crtc.registerValue(r), 100 + r) << r;
  // R12 is the start address's high byte, R13 its low byte.
  setRegister(12, 0x30);
  setRegister(13, 0x00);
  EXPECT_EQ(crtc.registerValue(12), 0x30);
  EXPECT_EQ(crtc.registerValue(13), 0x00);
  EXPECT_EQ(crtc.MAstartAddr(), 0x3000);
  crtc.selectRegister(12);
  EXPECT_EQ(crtc.readRegister(), 0x30);  // the type 0 chip reads R12 back where it was written
  setRegister(12, 0xFF);                 // 14 bits used
  EXPECT_EQ(crtc.MAstartAddr(), 0x3F00);
}

TEST_F(CrtcTest, ReadBackAndTheStatusPortFollowTheChipType) {
  struct Case {
    int type;
    uint32_t readable;        // bit r: register r reads back (0 otherwise)
    uint8_t statusInBorder;   // &BExx in a row outside the display
    uint8_t statusInPicture;  // and in a displayed row
  };
  const Case cases[] = {
      {0, 0x0003F000, 0xFF, 0xFF},  // R12-R17; no status register: &BExx selects nothing
      {1, 0x0003C000, 0x20, 0x00},  // R14-R17; bit 5 during vertical blanking
  };
  for (const Case& c : cases) {
    CpcConfig config;
    config.crtcType = c.type;
    Cpc chip(config);
    for (int r = 0; r < 32; ++r) {
      chip.portOut(0xBC00, static_cast<uint8_t>(r));
      chip.portOut(0xBD00, static_cast<uint8_t>(0x40 + r));
    }
    for (int r = 0; r < 32; ++r) {
      chip.portOut(0xBC00, static_cast<uint8_t>(r));
      EXPECT_EQ(chip.portIn(0xBF00), (c.readable >> r & 1) ? 0x40 + r : 0) << "type " << c.type << " R" << r;
    }

    const int firmware[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (int r = 0; r < 16; ++r) {
      chip.portOut(0xBC00, static_cast<uint8_t>(r));
      chip.portOut(0xBD00, static_cast<uint8_t>(firmware[r]));
    }
    for (int f = 0; f < 2; ++f) {
      while (!chip.crtc.endOfFrame()) chip.lineStep();
      chip.displayList.recordFrameEnd(chip.crtc.vduLine());
      chip.crtc.nextFrame();
    }
    for (int line = 0; line <= 100; ++line) {
      chip.lineStep();
      if (line == 20) {
        EXPECT_EQ(chip.portIn(0xBE00), c.statusInBorder) << "type " << c.type;
      }
      if (line == 100) {
        EXPECT_EQ(chip.portIn(0xBE00), c.statusInPicture) << "type " << c.type;
      }
    }
  }
}

TEST_F(CrtcTest, FirmwareValuesGiveA312LineFrameWithVsyncAndDisplayWhereExpected) {
  firmwareCrtc();
  for (int f = 0; f < 3; ++f) runFrame();  // settle from the power-on values

  for (int f = 0; f < 3; ++f) {
    std::vector<bool> vsync, displayed;
    const int lines = runFrame([&](int) {
      vsync.push_back(crtc.vsyncActive());
      displayed.push_back(crtc.displayEnabled() && !crtc.vsyncActive());
    });
    ASSERT_EQ(lines, 312);
    // The frame's last step started VSync; it runs on for 7 more steps.
    EXPECT_TRUE(vsync[311]);
    for (int v = 0; v < 7; ++v) EXPECT_TRUE(vsync[v]) << v;
    for (int v = 7; v < 311; ++v) EXPECT_FALSE(vsync[v]) << v;
    for (int v = 0; v < 312; ++v) EXPECT_EQ(displayed[v], v >= 71 && v <= 270) << v;
  }
  // VDU line 71 is row 0, raster 0: it reads the start address. The layout
  // counts half-columns.
  EXPECT_EQ(displayList.lineLayout[71].left, 2 * 5);
  EXPECT_EQ(displayList.lineLayout[71].leftPlusData, 2 * 45);
  EXPECT_EQ(displayList.lineLayout[71].right, 2 * 5);
}

TEST_F(CrtcTest, FrameLengthFollowsTheVerticalRegisters) {
  struct Case {
    const char* name;
    int r4, r5, r7, r9, r3;
    int lines;
  };
  const Case cases[] = {
      {"vertical adjust adds lines", 38, 4, 30, 7, 0x8E, 316},
      {"VSync never reached ends at 350", 38, 0, 60, 7, 0x8E, 350},
      {"one raster line per row", 99, 0, 80, 0, 0x8E, 100},
  };
  for (const Case& c : cases) {
    crtc = Crtc{};
    firmwareCrtc();
    setRegister(4, c.r4);
    setRegister(5, c.r5);
    setRegister(7, c.r7);
    setRegister(9, c.r9);
    setRegister(3, c.r3);
    for (int f = 0; f < 3; ++f) runFrame();
    EXPECT_EQ(runFrame(), c.lines) << c.name;
  }
}

TEST_F(CrtcTest, VsyncLastsVSWidthLinesOnType0And16OnType1) {
  struct Case {
    int type;
    int r3;
    int lines;
  };
  for (const Case c : {Case{0, 0x0E, 16}, Case{0, 0x8E, 8}, Case{0, 0x3E, 3}, Case{1, 0x8E, 16}, Case{1, 0x0E, 16}}) {
    crtc = Crtc{};
    crtc.setType(c.type);
    firmwareCrtc();
    setRegister(3, c.r3);
    for (int f = 0; f < 2; ++f) runFrame();
    int vsyncLines = 0;
    runFrame([&](int) { vsyncLines += crtc.vsyncActive(); });
    EXPECT_EQ(vsyncLines, c.lines) << "type " << c.type << " R3 " << c.r3;
  }
}

// Where the line's columns go, for a displayed line, as recorded in the list.
struct Layout {
  int left, data, right, skip;
};

TEST_F(CrtcTest, HorizontalRegistersPlaceThePictureOnTheLine) {
  struct Case {
    int hdisp, hspos;
    bool allBorder;
    Layout expected;
  };
  const Case cases[] = {
      {40, 46, false, {5, 40, 5, 0}},   // the firmware's values
      {0, 46, true, {}},                // no characters: all border
      {40, 40, false, {11, 39, 0, 0}},  // HSPos not above HDisp: HSPos - 1 characters
      {40, 1, false, {50, 0, 0, 0}},    // ... none at all
      {10, 70, false, {0, 0, 50, 0}},   // right of the line: only right border
      {48, 52, false, {0, 47, 3, 1}},   // too wide: the first character is cut off
  };
  for (const Case& c : cases) {
    crtc = Crtc{};
    firmwareCrtc();
    setRegister(1, c.hdisp);
    setRegister(2, c.hspos);
    // Character n of the screen holds bytes 2n and 2n + 1 = n.
    for (int n = 0; n < 0x400; ++n) memoryMap.ram[0xC000 + 2 * n] = static_cast<uint8_t>(n);
    for (int f = 0; f < 3; ++f) runFrame();
    const auto rows = listRows();
    const auto& row = rows[71 - 32];  // VDU line 71: row 0, raster 0
    const std::string name = std::to_string(c.hdisp) + "/" + std::to_string(c.hspos);
    if (c.allBorder) {
      ASSERT_EQ(row.size(), 1u) << name;
      EXPECT_EQ(row[0].kind, 'B');
      EXPECT_EQ(row[0].value, 2 * 50);
      continue;
    }
    // The list holds the columns in order (runs in half-columns); the layout
    // table tells left from right.
    int data = 0, skip = -1, border = 0;
    for (const auto& item : row) {
      if (item.kind == 'D') {
        data = item.value;
        skip = item.bytes[0];
      } else if (item.kind == 'B') {
        border += item.value;
      }
    }
    EXPECT_EQ(data, c.expected.data) << name;
    EXPECT_EQ(border, 2 * (c.expected.left + c.expected.right)) << name;
    if (data) {
      EXPECT_EQ(skip, c.expected.skip) << name;
    }
    EXPECT_EQ(displayList.lineLayout[71].left, 2 * c.expected.left) << name;
    EXPECT_EQ(displayList.lineLayout[71].leftPlusData, 2 * (c.expected.left + c.expected.data)) << name;
    EXPECT_EQ(displayList.lineLayout[71].right, 2 * c.expected.right) << name;
  }
}

TEST_F(CrtcTest, ALineCrossingItsTwoKilobyteBlockWrapsOrMovesToTheNextPage) {
  // A byte pattern that tells every address of the 576 KB apart enough.
  auto tag = [](std::size_t a) { return static_cast<uint8_t>(a * 7 + (a >> 8) * 13 + (a >> 14)); };
  for (std::size_t a = 0; a < static_cast<std::size_t>(MemoryMap::ramSize); ++a) memoryMap.ram[a] = tag(a);

  struct Case {
    uint16_t start;            // R12:R13
    std::size_t firstByte;     // address of the line's first byte (raster 0)
    std::size_t continuation;  // where the 17th character comes from
  };
  const Case cases[] = {
      {0x03F0, 0x07E0, 0x0000},   // page 0, wraps to the block's start
      {0x0FF0, 0x07E0, 0x4000},   // MAaddr & 0x0C00 == 0x0C00: next page
      {0x33F0, 0xC7E0, 0xC000},   // page 3, wrap
      {0x3FF0, 0xC7E0, 0x10000},  // page 3, next page: the RAM past 64 KB
  };
  for (const Case& c : cases) {
    crtc = Crtc{};
    firmwareCrtc();
    setRegister(12, c.start >> 8);
    setRegister(13, c.start & 0xFF);
    for (int f = 0; f < 3; ++f) runFrame();
    const auto rows = listRows();
    for (int ra : {0, 3}) {
      const auto& row = rows[71 + ra - 32];
      ASSERT_EQ(row.size(), 3u);
      const auto& data = row[1];
      ASSERT_EQ(data.kind, 'D');
      ASSERT_EQ(data.value, 40);
      for (int k = 0; k < 40; ++k) {
        const std::size_t base = k < 16 ? c.firstByte + 2 * k : c.continuation + 2 * (k - 16);
        const std::size_t at = base + 0x800 * ra;
        EXPECT_EQ(data.bytes[2 * k], tag(at)) << std::hex << c.start << " ra " << ra << " k " << k;
        EXPECT_EQ(data.bytes[2 * k + 1], tag(at + 1)) << std::hex << c.start << " ra " << ra << " k " << k;
      }
    }
  }
}

TEST_F(CrtcTest, RowsAdvanceByHDispUnlessHTotalIsBelowIt) {
  for (int n = 0; n < 0x400; ++n) memoryMap.ram[0xC000 + 2 * n] = static_cast<uint8_t>(n);
  struct Case {
    int htotal;
    int secondRowFirstChar;
  };
  for (const Case c : {Case{63, 40}, Case{39, 0}}) {
    crtc = Crtc{};
    firmwareCrtc();
    setRegister(0, c.htotal);
    for (int f = 0; f < 3; ++f) runFrame();
    const auto rows = listRows();
    const auto& row = rows[71 + 8 - 32];  // row 1, raster 0
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[1].bytes[0], c.secondRowFirstChar) << c.htotal;
  }
}

TEST_F(CrtcTest, TraceIsSwitchedOnByTheEnvironmentForABudgetOfLines) {
  TempDir dir;
  const std::string logPath = dir.file("trace.log");
  setenv("ZUNO_TRACE", "4", 1);
  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  unsetenv("ZUNO_TRACE");
  ASSERT_TRUE(trace);
  EXPECT_TRUE(trace->active);
  EXPECT_EQ(trace->budget, 4u);

  // A machine built with the trace hands it to its CRTC and Gate Array.
  CpcConfig config;
  config.trace = trace.get();
  Cpc traced(config);
  Log::open(logPath.c_str());
  traced.crtc.selectRegister(13);
  traced.crtc.writeRegister(0x12);
  for (int i = 0; i < 10; ++i) traced.lineStep();
  Log::close();
  EXPECT_FALSE(trace->active);

  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find("set register 12 = 18\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  VDU line 0 : VC = 0, RA = 0, SC = 0, GAcnt = 1, irq = 0\n"), std::string::npos) << log;
  std::size_t summaries = 0;
  for (std::size_t at = log.find("  VDU line"); at != std::string::npos; at = log.find("  VDU line", at + 1))
    ++summaries;
  EXPECT_EQ(summaries, 4u);

  struct Case {
    const char* value;
    bool on;
    uint32_t budget;
  };
  for (const Case c : {Case{"0", true, 0}, Case{"abc", false, 0}, Case{"", false, 0}, Case{"12x", false, 0}}) {
    setenv("ZUNO_TRACE", c.value, 1);
    const std::unique_ptr<Trace> t = traceFromEnvironment();
    EXPECT_EQ(t != nullptr && t->active, c.on) << c.value;
    if (t) {
      EXPECT_EQ(t->budget, c.budget) << c.value;
    }
  }
  unsetenv("ZUNO_TRACE");
}

}  // namespace
