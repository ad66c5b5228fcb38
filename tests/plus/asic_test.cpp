// The ASIC of the CPC Plus: its unlock detector and DMA channels on the chip
// alone, and on the machine the cartridge's mapping, the register page, the
// raster interrupt and the DMA feeding the sound chip, driven by small
// cartridges that pasmo assembles (they run from the cartridge's page 0
// without any firmware).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "chips/asic.h"
#include "debug/assemble.h"
#include "debug/debug_view.h"
#include "machine/cpc.h"
#include "plus/plus_support.h"
#include "sound/sound_helpers.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes unlockSequence = {0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                              0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE};

TEST(AsicChip, TheUnlockSequenceUnlocksAndAWrongLastByteLocks) {
  struct Case {
    const char* what;
    std::vector<Bytes> writes;  // written in order
    bool unlocked;
  };
  Bytes wrongLast = unlockSequence;
  wrongLast[16] = 0xA5;
  Bytes wrongMiddle = unlockSequence;
  wrongMiddle[8] = 0x00;
  Bytes noZero = unlockSequence;
  noZero[1] = 0x01;
  const Case cases[] = {
      {"the sequence", {unlockSequence}, true},
      {"CRTC register numbers before it", {{12, 13, 1, 0, 7}, unlockSequence}, true},
      {"CRTC register numbers after it", {unlockSequence, {0, 1, 2, 12, 13}}, true},
      {"another last byte", {wrongLast}, false},
      {"the sequence, then one with another last byte", {unlockSequence, wrongLast}, false},
      {"a wrong byte in the middle", {wrongMiddle}, false},
      {"a wrong byte in the middle keeps the unlocked state", {unlockSequence, wrongMiddle}, true},
      {"no 0 after the first byte", {noZero}, false},
      {"a locked chip unlocked again", {wrongLast, unlockSequence}, true},
  };
  for (const Case& c : cases) {
    Asic asic;
    for (const Bytes& bytes : c.writes)
      for (uint8_t b : bytes) asic.crtcSelectWritten(b);
    EXPECT_EQ(c.unlocked, asic.unlocked()) << c.what;
  }
}

// The DMA channels on a list in RAM, one line at a time: which sound chip
// writes each line gives.
struct DmaRun {
  std::vector<std::string> lines;  // per line: "R=V" writes of channel 0, or "-"
  uint8_t dcsr = 0;
};

DmaRun runDma(const std::vector<uint16_t>& list, uint8_t prescaler, int lines) {
  std::vector<uint8_t> ram(0x10000, 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ram[0x4000 + 2 * i] = static_cast<uint8_t>(list[i]);
    ram[0x4000 + 2 * i + 1] = static_cast<uint8_t>(list[i] >> 8);
  }
  Asic asic;
  asic.write(0x2C00, 0x00);
  asic.write(0x2C01, 0x40);
  asic.write(0x2C02, prescaler);
  asic.write(0x2C0F, 0x01);
  DmaRun run;
  for (int line = 0; line < lines; ++line) {
    Asic::SoundWrite writes[Asic::dmaChannels];
    const int n = asic.dmaLine(ram.data(), writes);
    std::string text = n ? "" : "-";
    for (int k = 0; k < n; ++k) text += std::to_string(writes[k].reg) + "=" + std::to_string(writes[k].value);
    run.lines.push_back(text);
  }
  run.dcsr = asic.dcsrValue();
  return run;
}

TEST(AsicChip, DmaInstructionsTakeALineEachAndPauseRepeatLoopIntStopAsTheyShould) {
  struct Case {
    const char* what;
    std::vector<uint16_t> list;
    uint8_t prescaler;
    std::vector<std::string> lines;
    uint8_t dcsr;  // after the lines
  };
  const Case cases[] = {
      {"loads, one a line, then STOP", {0x0712, 0x0834, 0x4020}, 0, {"7=18", "8=52", "-", "-"}, 0x00},
      {"PAUSE 2 waits two lines", {0x0101, 0x1002, 0x0102, 0x4020}, 0, {"1=1", "-", "-", "-", "1=2", "-"}, 0x00},
      {"PAUSE 1 with prescaler 2 waits three lines",
       {0x0101, 0x1001, 0x0102, 0x4020},
       2,
       {"1=1", "-", "-", "-", "-", "1=2", "-"},
       0x00},
      {"REPEAT 3 plays its loop three times",
       {0x2003, 0x0105, 0x4001, 0x0106, 0x4020},
       0,
       {"-", "1=5", "-", "1=5", "-", "1=5", "-", "1=6", "-", "-"},
       0x00},
      {"INT raises channel 0's interrupt and the channel runs on", {0x4010, 0x0109}, 0, {"-", "1=9", "0=0"}, 0x41},
      {"INT and STOP in one word", {0x4030, 0x0109}, 0, {"-", "-"}, 0x40},
      {"PAUSE 0 is no pause", {0x1000, 0x0107, 0x4020}, 0, {"-", "1=7", "-"}, 0x00},
  };
  for (const Case& c : cases) {
    const DmaRun run = runDma(c.list, c.prescaler, static_cast<int>(c.lines.size()));
    EXPECT_EQ(c.lines, run.lines) << c.what;
    EXPECT_EQ(c.dcsr, run.dcsr & 0x77) << c.what;
  }
}

// ---------------------------------------------------------------------------
// A Plus machine running a cartridge made here.

// What every test cartridge here starts with: the common start (with
// `unlock`), then `relock`, which sends the sequence with a wrong last byte.
const std::string prelude = std::string(cartridgeStart) + R"(
afterCrtc:
        jp start
relock: ld hl,sequence
        ld bc,0BC00h
        ld e,16
rel:    ld a,(hl)
        out (c),a
        inc hl
        dec e
        jr nz,rel
        xor a
        out (c),a
        ret
)";

struct PlusRig {
  std::unique_ptr<Cpc> cpc;
  std::string error;

  // The program (prelude + source, which defines start and handler) as
  // page 0; the other pages hold their own number in every byte.
  explicit PlusRig(const std::string& source) {
    TempDir dir;
    const Assembled program = assemble(dir, prelude + source, "cart");
    if (!program.error.empty()) {
      error = program.error;
      return;
    }
    CpcConfig config;
    config.model = CpcModel::cpc6128plus;
    config.cartridge[0] = program.bytes;
    for (int page = 1; page < CpcConfig::cartridgePages; ++page)
      config.cartridge[page].assign(0x4000, static_cast<uint8_t>(page));
    cpc = std::make_unique<Cpc>(config);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) cpc->emulateFrame();
  }
  uint8_t ram(uint16_t address) const { return cpc->memory.ram[address]; }
};

#define REQUIRE_RIG(rig)                     \
  do {                                       \
    ASSERT_TRUE((rig).error.empty()) << (rig).error; \
  } while (0)

TEST(AsicMachine, LockedItIsAClassicCpcAndUnlockedTheRegisterPageTakesThePalette) {
  PlusRig rig(R"(
start:  ld bc,7F00h
        ld a,0B8h       ; locked: the classic mode and ROM function
        out (c),a
        ld a,55h
        ld (6400h),a    ; RAM
        call unlock
        ld bc,7F00h
        ld a,0B8h       ; unlocked: RMR2, the register page at 4000h
        out (c),a
        ld a,0A5h
        ld (6400h),a    ; pen 0: red A, blue 5
        ld a,03h
        ld (6401h),a    ; green 3
        ld a,(6400h)
        ld (8000h),a    ; the register page reads back
        ld a,0A0h       ; RMR2 0: the register page goes
        out (c),a
        ld a,(6400h)
        ld (8001h),a    ; RAM again
        call relock
        ld bc,7F00h
        ld a,0B8h       ; locked again: the classic function
        out (c),a
        ld a,66h
        ld (6401h),a    ; RAM
        ld a,1
        ld (8002h),a
done:   jr done
handler: ret
)");
  REQUIRE_RIG(rig);
  rig.frames(3);
  EXPECT_EQ(1, rig.ram(0x8002)) << "the program ran to its end";
  EXPECT_EQ(0x3A5, rig.cpc->asic.colour(0));
  EXPECT_EQ(0xA5, rig.ram(0x8000));
  EXPECT_EQ(0x55, rig.ram(0x8001));
  EXPECT_EQ(0x55, rig.ram(0x6400)) << "the palette write did not reach the RAM under the register page";
  EXPECT_EQ(0x66, rig.ram(0x6401));
  EXPECT_FALSE(rig.cpc->asic.unlocked());
}

TEST(AsicMachine, Rmr2AndTheRomSelectReachTheCartridgesPages) {
  PlusRig rig("start: jr start\nhandler: ret\n");
  REQUIRE_RIG(rig);
  Cpc& cpc = *rig.cpc;
  for (uint8_t b : unlockSequence) cpc.portOut(0xBC00, b);
  ASSERT_TRUE(cpc.asic.unlocked());
  struct Case {
    const char* what;
    uint16_t port;
    uint8_t value;
    uint16_t address;
    uint8_t page;  // the page whose bytes show there (0: the program's)
  };
  const Case cases[] = {
      {"lower ROM page 1 at 4000h", 0x7F00, 0xA9, 0x4000, 1},
      {"... and RAM at 0000h", 0x7F00, 0xA9, 0x0000, 0xFF},
      {"lower ROM page 2 at 8000h", 0x7F00, 0xB2, 0x8000, 2},
      {"lower ROM page 7 at 0000h", 0x7F00, 0xA7, 0x0000, 7},
      {"the register page at 4000h, page 0 at 0000h", 0x7F00, 0xB8, 0x0000, 0},
      {"upper ROM 0 is page 1", 0xDF00, 0x00, 0xC000, 1},
      {"upper ROM 7 is page 3", 0xDF00, 0x07, 0xC000, 3},
      {"upper ROM 5 is page 1 (none there)", 0xDF00, 0x05, 0xC000, 1},
      {"upper ROM 85h is page 5", 0xDF00, 0x85, 0xC000, 5},
      {"upper ROM 9Fh is page 31", 0xDF00, 0x9F, 0xC000, 31},
  };
  cpc.memory.ram[0x0000] = 0xFF;  // RAM under the lower ROM
  for (const Case& c : cases) {
    // Both ROMs enabled (mode 1), then the case's write.
    cpc.portOut(0x7F00, 0x81);
    cpc.portOut(c.port, c.value);
    const uint8_t seen = cpc.memory.peek(c.address);
    if (c.page == 0) EXPECT_EQ(0xF3, seen) << c.what << " (the program's first byte, DI)";
    else EXPECT_EQ(c.page, seen) << c.what;
  }
  // The register page reads the ASIC: the analogue inputs read as nothing connected.
  cpc.portOut(0x7F00, 0xB8);
  EXPECT_EQ(0x3F, cpc.memory.peek(0x6808));
}

TEST(AsicMachine, TheRasterInterruptComesAtItsLineWithTheAsicsVector) {
  // PRI = 100; interrupt mode 2 with I = 80h and IVR = 50h: the raster's
  // vector is 56h. The handler counts at 9000h.
  PlusRig rig(R"(
start:  call unlock
        ld bc,7F00h
        ld a,0B8h
        out (c),a
        ld a,100
        ld (6800h),a
        ld a,50h
        ld (6805h),a
        ld hl,raster
        ld (8056h),hl
        ld a,80h
        ld i,a
        im 2
        ei
idle:   jr idle
raster: push af
        ld a,(9000h)
        inc a
        ld (9000h),a
        pop af
        ei
        reti
handler: ret
)");
  REQUIRE_RIG(rig);
  Cpc& cpc = *rig.cpc;
  rig.frames(2);
  const uint8_t before = rig.ram(0x9000);
  std::vector<int> lines;
  for (int n = 0; n < 3 * 312; ++n) {
    const uint8_t count = rig.ram(0x9000);
    // The line about to run, as its line step will count it.
    const int line = Asic::lineNumber(cpc.crtc.VC(), cpc.crtc.RA());
    cpc.lineStep();
    cpc.runLine();
    if (cpc.crtc.endOfFrame()) cpc.endFrame();
    if (rig.ram(0x9000) != count) lines.push_back(line);
  }
  EXPECT_GE(before, 1) << "the handler the ASIC's vector names ran";
  EXPECT_EQ((std::vector<int>{100, 100, 100}), lines) << "one interrupt a frame, at line 100, none of the Gate Array's";
}

TEST(AsicMachine, ADmaListPlaysAToneAndRaisesItsInterrupt) {
  // Channel 0: tone A at period 62 (1 MHz / 16 / 62 = 1008 Hz) at full
  // volume, PAUSE 10 steps of 256 lines (0.16 s), INT, silence, STOP. IVR
  // bit 0 keeps the DMA interrupt's flag for the program to see.
  PlusRig rig(R"(
start:  ld hl,list
        ld de,9100h
        ld bc,listEnd-list
        ldir
        call unlock
        ld bc,7F00h
        ld a,0B8h
        out (c),a
        ld a,51h
        ld (6805h),a
        ld hl,9100h
        ld (6C00h),hl
        ld a,255
        ld (6C02h),a
        ld a,1
        ld (6C0Fh),a
idle:   jr idle
list:   dw 073Eh, 080Fh, 003Eh, 0100h, 100Ah, 4010h, 0800h, 4020h
listEnd:
handler: ret
)");
  REQUIRE_RIG(rig);
  Cpc& cpc = *rig.cpc;
  cpc.psg.setSoundOutput(sound::rate, false);
  std::vector<double> left;
  for (int frame = 0; frame < 20; ++frame) {
    rig.frames(1);
    for (std::size_t i = 0; i < cpc.psg.sampleFrames(); ++i) left.push_back(cpc.psg.samples()[2 * i]);
    cpc.psg.clearSamples();
  }
  EXPECT_EQ(0, cpc.psg.registerValue(8)) << "the list's end silenced the tone";
  EXPECT_EQ(0x40, cpc.asic.dcsrValue() & 0x47) << "channel 0's interrupt raised, the channel stopped";
  EXPECT_TRUE(cpc.asic.interruptRequest());
  // The tone: about 0.16 s of it, at 1008 Hz.
  std::vector<double> tone;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (left[i] != left.front()) tone.push_back(left[i]);
  ASSERT_GT(tone.size(), static_cast<std::size_t>(sound::rate / 10));
  double mean = 0;
  for (double v : tone) mean += v;
  mean /= static_cast<double>(tone.size());
  for (double& v : tone) v -= mean;
  EXPECT_NEAR(1008.0, sound::crossingFrequency(tone), 15.0);
}

}  // namespace

namespace {

TEST(AsicMachine, TheDebuggersViewShowsTheAsicOnlyWhileUnlocked) {
  PlusRig rig("start: jr start\nhandler: ret\n");
  REQUIRE_RIG(rig);
  Cpc& cpc = *rig.cpc;
  auto chips = [&] {
    std::string all;
    for (const std::string& line : debugView(cpc, cpc.z80.PC, 0).chips) all += line + "\n";
    return all;
  };
  EXPECT_EQ(std::string::npos, chips().find("ASIC")) << chips();
  for (uint8_t b : unlockSequence) cpc.portOut(0xBC00, b);
  cpc.portOut(0x7F00, 0xB8);
  const std::string text = chips();
  EXPECT_NE(std::string::npos, text.find("ASIC RMR2 18")) << text;
  EXPECT_NE(std::string::npos, text.find("CRTC type 3")) << text;
  for (const std::string& line : debugView(cpc, cpc.z80.PC, 0).chips) EXPECT_LE(line.size(), DebugView::columns);
}

}  // namespace
