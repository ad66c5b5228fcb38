// Video within the scan line: colour changes where the Gate Array receives
// them, the mode latched at the horizontal sync, the picture placed by the
// sync the monitor sees, and the border cache of rows with two border colours.
#include <cstring>
#include <string>

#include "video_fixture.h"

namespace {

// Hardware colours.
constexpr uint8_t blue = 4;
constexpr uint8_t yellow = 10;
constexpr uint8_t white = 11;
constexpr uint8_t red = 12;
constexpr uint8_t black = 20;

class ScanLineTest : public VideoTest {
protected:
  // The Z80 sees RAM everywhere (both ROMs off).
  void ramOnly() {
    memoryMap.lowerRomOff = 4;
    memoryMap.upperRomOff = 8;
    memoryMap.mapRam();
    memoryMap.mapRoms();
    cpc.refreshPages();
  }

  void load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memoryMap.ram[address++] = b;
  }

  void setBorder(int colour) {
    selectPen(0x10);
    setInk(colour);
  }

  // A frame of line steps and Z80 runs; at the start of VDU line `jumpAt`
  // the Z80 is sent to `jumpTo` with the line's full budget, so that its
  // first instruction starts at unit 0.
  void runFrameWithZ80(int jumpAt = -1, uint16_t jumpTo = 0) {
    while (!crtc.endOfFrame()) {
      const int vdu = static_cast<int>(crtc.vduLine());
      cpc.lineStep();
      if (vdu == jumpAt) {
        cpc.z80.PC = jumpTo;
        cpc.cycleCarry = 0;
      }
      cpc.runLine();
    }
    frameEnd();
  }

  // The PC x of the first and one past the last pixel of a row's first line
  // that is not the border colour.
  std::pair<int, int> pictureSpan(int vdu, uint8_t border) const {
    int first = -1, end = -1;
    for (int x = 0; x < 800; ++x)
      if (pixel(x, screenLineOf(vdu)) != border) {
        if (first < 0) first = x;
        end = x + 1;
      }
    return {first, end};
  }
};

// Units of the line, from its first instruction at unit 0 (OUT (C),r takes
// 4 units and writes in its last):
//   0-3   out (c),l    select pen 0            ED 69
//   4-16  13 x nop                             00
//   17-20 out (c),e    pen 0 bright yellow     ED 59     -> unit 20
//   21-26 6 x nop
//   27-30 out (c),h    pen 0 black             ED 61     -> unit 30
//   31-34 out (c),d    select the border       ED 51
//   35-38 4 x nop
//   39-42 out (c),a    border bright red       ED 79     -> unit 42
//   43-57 15 x nop
//   58-61 out (c),c    border blue             ED 49     -> unit 61
//   idle: jr idle                              18 FE
// (assembled with pasmo, org &0100; B = &7F, C = &44, D = &10, E = &4A,
// H = &54, L = &00, A = &4C)
const std::vector<uint8_t> colourChanges = {
    0xed, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xed, 0x59, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xed, 0x61, 0xed, 0x51, 0x00, 0x00, 0x00, 0x00, 0xed, 0x79, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xed, 0x49, 0x18, 0xfe};

TEST_F(ScanLineTest, ColourChangesShowFromTheCharacterAtWhichThePortWriteArrives) {
  ramOnly();
  load(0x0100, colourChanges);
  load(0x0200, {0x18, 0xFE});  // idle: jr idle
  firmwareCrtc();
  std::memset(memoryMap.ram + 0xC000, 0, 0x4000);  // every pixel pen 0

  // With the firmware's values character c of a line is column c + 5 of its
  // row: the picture's 40 characters are columns 5-44 (x 80-719), the right
  // border columns 45-49 are characters 40-44, and the left border columns
  // 0-4 are characters 59-63 of the line before.
  auto rowOf100 = [](int x) -> uint8_t {
    if (x < 80) return blue;
    if (x < 720) return x >= 16 * 25 && x < 16 * 35 ? yellow : black;  // units 20-29
    return x < 16 * 47 ? blue : red;                                   // from unit 42
  };
  auto rowOf101 = [](int x) -> uint8_t {
    if (x < 16 * 2) return red;  // units 59 and 60 of line 100
    if (x < 80) return blue;     // from unit 61
    return x < 720 ? black : blue;
  };

  for (const int mode : {1, 2}) {
    Z80& z80 = cpc.z80;
    z80.IFF = 0;
    z80.PC = 0x0200;
    setBorder(blue);
    selectPen(0);
    setInk(black);
    setMode(0x0C | mode);  // both ROMs stay off
    for (int f = 0; f < 2; ++f) {
      runFrameWithZ80();
      renderer.present(false, true);
    }
    z80.B = 0x7F;
    z80.C = 0x44;
    z80.D = 0x10;
    z80.E = 0x4A;
    z80.H = 0x54;
    z80.L = 0x00;
    z80.A = 0x4C;
    runFrameWithZ80(100, 0x0100);
    renderer.present(true, true);

    for (int x = 0; x < 800; ++x) {
      ASSERT_EQ(pixel(x, screenLineOf(99)), x < 80 || x >= 720 ? blue : black) << "mode " << mode << " x " << x;
      ASSERT_EQ(pixel(x, screenLineOf(100)), rowOf100(x)) << "mode " << mode << " x " << x;
      ASSERT_EQ(pixel(x, screenLineOf(101)), rowOf101(x)) << "mode " << mode << " x " << x;
      ASSERT_EQ(pixel(x, screenLineOf(102)), x < 80 || x >= 720 ? blue : black) << "mode " << mode << " x " << x;
    }
  }
}

TEST_F(ScanLineTest, AModeChangeTakesEffectAtTheNextHorizontalSync) {
  firmwareCrtc();
  std::memset(memoryMap.ram + 0xC000, 0x80, 0x4000);  // mode 1: 2 PC pixels of pen 1; mode 2: 1
  selectPen(0);
  setInk(black);
  selectPen(1);
  setInk(white);
  struct Case {
    int unit;  // of VDU line 100 at which mode 1 is written
    int firstMode1Row;
  };
  // HSPos is 46: a write before it is latched at this line's sync and shows
  // from the next row; one at or after it (or in the next line, as a write
  // at unit 65 of an instruction that overran the line) waits for the next
  // line's sync.
  for (const Case c : {Case{10, 101}, Case{45, 101}, Case{46, 102}, Case{63, 102}, Case{65, 102}}) {
    setMode(2);
    for (int f = 0; f < 2; ++f) frame(false);
    frame(true, [&](int vdu) {
      if (vdu == 100) gateArrayOut(0x81, c.unit);
    });
    for (int vdu = 99; vdu <= 103; ++vdu)
      EXPECT_EQ(pixel(81, screenLineOf(vdu)), vdu >= c.firstMode1Row ? white : black)
          << "unit " << c.unit << " VDU line " << vdu;
  }
}

TEST_F(ScanLineTest, ARowWithTwoBorderColoursIsRepaintedWholeAtTheNextFrame) {
  firmwareCrtc();
  setBorder(blue);
  for (int f = 0; f < 3; ++f) frame(true);
  // Row 100 starts red and turns blue at unit 42, in its right border ...
  frame(true, [&](int vdu) {
    if (vdu == 99) setBorder(red);
    if (vdu == 100) {
      selectPen(0x10);
      gateArrayOut(0x40 | blue, 42);
    }
  });
  EXPECT_EQ(pixel(0, screenLineOf(100)), red);
  EXPECT_EQ(pixel(16 * 46, screenLineOf(100)), red);
  EXPECT_EQ(pixel(16 * 47, screenLineOf(100)), blue);
  // ... so the row's last border colour is blue, yet its left border is red:
  // the next frame, blue throughout, must paint it again.
  frame(true);
  for (int x : {0, 79, 720, 799}) EXPECT_EQ(pixel(x, screenLineOf(100)), blue) << x;
}

TEST_F(ScanLineTest, TheHorizontalSyncTheMonitorSeesPlacesThePicture) {
  firmwareCrtc();
  std::memset(memoryMap.ram + 0xC000, 0xFF, 0x4000);  // mode 1: pen 3 everywhere
  setBorder(blue);
  selectPen(3);
  setInk(white);
  setMode(1);
  // The Gate Array passes the CRTC's sync on 2 characters after it starts
  // and cuts it after at most 4 (none from a sync of 2 or less); the monitor
  // centres on it. The firmware's HSPos 46 and width 14 give a sync of 4
  // from character 48 and the picture at x 80.
  struct Case {
    const char* name;
    int type;
    int r1, r2;
    int r3Before, r3;  // the placement before, and the value looked at
    int left;          // x of the picture's first pixel
  };
  const Case cases[] = {
      {"the firmware's values", 0, 40, 46, 0x8E, 0x8E, 80},
      {"R2 50: four characters left", 0, 40, 50, 0x8E, 0x8E, 16},
      {"R2 45: one character right", 0, 40, 45, 0x8E, 0x8E, 96},
      {"width 6 gives the same sync as 14", 0, 40, 46, 0x8E, 0x86, 80},
      {"width 5: a sync of 3, half a character earlier", 0, 40, 46, 0x8E, 0x85, 88},
      {"width 4: a sync of 2", 0, 40, 46, 0x8E, 0x84, 96},
      {"width 3: a sync of 1", 0, 40, 46, 0x8E, 0x83, 104},
      {"width 2: no sync, the placement stays", 0, 40, 46, 0x83, 0x82, 104},
      {"width 1: no sync", 0, 40, 46, 0x83, 0x81, 104},
      {"width 0 on type 0: no sync", 0, 40, 46, 0x83, 0x80, 104},
      {"width 0 on type 1: 16", 1, 40, 46, 0x83, 0x80, 80},
      {"width 1 on type 1: no sync", 1, 40, 46, 0x83, 0x81, 104},
      {"R1 48, R2 50, R3 &0D", 0, 48, 50, 0x8E, 0x0D, 16},
  };
  for (const Case& c : cases) {
    crtc.setType(c.type);
    setRegister(1, c.r1);
    setRegister(2, c.r2);
    setRegister(3, c.r3Before);
    for (int f = 0; f < 2; ++f) frame(false);
    setRegister(3, c.r3);
    for (int f = 0; f < 2; ++f) frame(true);
    const auto [left, end] = pictureSpan(100, blue);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(end, std::min(800, c.left + 16 * c.r1)) << c.name;
  }
}

TEST_F(ScanLineTest, AnyRegistersAndChangesAtAnyUnitKeepEveryRowWhole) {
  // Hostile values: every combination of extremes, and on every line a burst
  // of pen, border and mode writes at units from before the line to far past
  // its end. Every recorded row still covers the 100 half-columns of the PC
  // line exactly, and the renderer walks the list to its end.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % range);
  };
  std::memset(memoryMap.ram, 0x5A, 0x10000);
  for (const int r0 : {0, 63, 255})
    for (const int r1 : {0, 40, 255})
      for (const int r2 : {0, 46, 255})
        for (const int r3 : {0x00, 0x83, 0xFF}) {
          firmwareCrtc();
          setRegister(0, r0);
          setRegister(1, r1);
          setRegister(2, r2);
          setRegister(3, r3);
          for (int f = 0; f < 2; ++f)
            frame(f == 1, [&](int) {
              for (int k = 0; k < 40; ++k) {
                const int unit = next(320) - 10;
                switch (next(4)) {
                  case 0: gateArrayOut(next(32), unit); break;         // select a pen or the border
                  case 1: gateArrayOut(0x40 | next(32), unit); break;  // its colour
                  case 2: gateArrayOut(0x80 | next(4), unit); break;   // a mode, ROMs on
                  default:
                    gateArrayOut(0x10, unit);
                    gateArrayOut(0x40 | next(32), unit);
                    break;
                }
              }
            });
          const std::string name =
              std::to_string(r0) + "/" + std::to_string(r1) + "/" + std::to_string(r2) + "/" + std::to_string(r3);
          const auto rows = listRows();
          int recorded = 0;
          for (std::size_t k = 1; k < rows.size(); ++k) {
            int width = 0;
            for (const Item& item : rows[k])
              if (item.kind == 'B' || item.kind == 'K') width += item.value;
              else if (item.kind == 'D') width += 2 * item.value;
            if (width == 0) continue;
            ++recorded;
            ASSERT_EQ(width, 100) << name << " row " << k;
          }
          EXPECT_GT(recorded, 200) << name;
        }
}

}  // namespace
