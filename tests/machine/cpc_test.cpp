// The machine as a value: two machines in one process, and the line budget
// when a scan line is shorter than the processor's instructions.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "machine/cpc.h"

namespace {

// A machine without firmware whose 64 KB the Z80 sees as RAM, running the
// program loaded at 0x0100 from reset.
std::unique_ptr<Cpc> machineRunning(std::initializer_list<uint8_t> program) {
  auto cpc = std::make_unique<Cpc>();
  cpc->memory.lowerRomOff = 4;
  cpc->memory.upperRomOff = 8;
  cpc->memory.mapRam();
  cpc->memory.mapRoms();
  cpc->refreshPages();
  uint16_t address = 0x0100;
  for (uint8_t b : program) cpc->memory.ram[address++] = b;
  cpc->z80.PC = 0x0100;
  return cpc;
}

uint16_t word(const Cpc& cpc, uint16_t address) {
  return static_cast<uint16_t>(cpc.memory.ram[address] | cpc.memory.ram[address + 1] << 8);
}

// Sums 1..n into (0x8000) and halts.
std::unique_ptr<Cpc> summing(uint8_t n) {
  return machineRunning({
      0xF3,              // di
      0x21, 0, 0,        // ld hl,0
      0x06, n,           // ld b,n
      0x58,              // loop: ld e,b
      0x16, 0,           // ld d,0
      0x19,              // add hl,de
      0x10, 0xFA,        // djnz loop
      0x22, 0x00, 0x80,  // ld (0x8000),hl
      0x76,              // halt
  });
}

// Counts up in (0x8000) for ever, also writing the pen colours through the
// Gate Array's port so that two machines' chips would mix if they shared any.
std::unique_ptr<Cpc> counting() {
  return machineRunning({
      0xF3,              // di
      0x01, 0x00, 0x7F,  // ld bc,0x7F00
      0x2A, 0x00, 0x80,  // loop: ld hl,(0x8000)
      0x23,              // inc hl
      0x22, 0x00, 0x80,  // ld (0x8000),hl
      0x7D,              // ld a,l
      0xE6, 0x1F,        // and 0x1F
      0xF6, 0x40,        // or 0x40
      0xED, 0x79,        // out (c),a
      0x18, 0xF2,        // jr loop
  });
}

TEST(CpcTest, TwoMachinesSideBySideRunIndependently) {
  // Each program alone, for reference.
  auto sumAlone = summing(100);
  auto countAlone = counting();
  for (int f = 0; f < 20; ++f) {
    sumAlone->emulateFrame();
    countAlone->emulateFrame();
  }
  ASSERT_EQ(word(*sumAlone, 0x8000), 5050);

  // The same two programs interleaved frame by frame, plus a third machine
  // with a different sum: each ends exactly as it did alone.
  auto a = summing(100);
  auto b = counting();
  auto c = summing(10);
  for (int f = 0; f < 20; ++f) {
    a->emulateFrame();
    b->emulateFrame();
    c->emulateFrame();
  }
  EXPECT_EQ(word(*a, 0x8000), 5050);
  EXPECT_EQ(word(*c, 0x8000), 55);
  EXPECT_TRUE(a->z80.halted);
  EXPECT_EQ(word(*b, 0x8000), word(*countAlone, 0x8000));
  EXPECT_EQ(b->z80.PC, countAlone->z80.PC);
  EXPECT_EQ(b->gateArray.ink(0), countAlone->gateArray.ink(0));
  EXPECT_EQ(a->gateArray.ink(0), 0);  // the counter's colours stayed in its own machine
  EXPECT_GT(word(*b, 0x8000), 1000);
}

// A hostile program: R0 = 0 makes every scan line 1 unit long, R7 = 127
// keeps VSync away (350-line frames), then an endless LDIR of 6-unit steps.
// Each line whose budget is used up runs nothing and only pays off the debt,
// so the carry stays within one instruction, and the units the processor ran
// are exactly the units of the lines.
TEST(CpcTest, LinesShorterThanAnInstructionOnlyPayOffTheDebt) {
  const std::initializer_list<uint8_t> program = {
      0xF3,              // di
      0x01, 0x00, 0xBC,  // ld bc,0xBC00
      0xED, 0x49,        // out (c),c      select R0
      0x04,              // inc b
      0xED, 0x49,        // out (c),c      R0 = 0
      0x05,              // dec b
      0x0E, 0x07,        // ld c,7
      0xED, 0x49,        // out (c),c      select R7
      0x04,              // inc b
      0x0E, 0x7F,        // ld c,127
      0xED, 0x49,        // out (c),c      R7 = 127
      0x21, 0x00, 0x40,  // ld hl,0x4000
      0x11, 0x00, 0x40,  // ld de,0x4000
      0x01, 0x00, 0x00,  // ld bc,0
      0xED, 0xB0,        // loop: ldir
      0x18, 0xFC,        // jr loop
  };
  auto cpc = machineRunning(program);
  constexpr int frames = 3000;
  int64_t lineUnits = 0;
  for (int f = 0; f < frames; ++f) {
    while (!cpc->crtc.endOfFrame()) {
      cpc->lineStep();
      cpc->runLine();
      lineUnits += cpc->lineUnits;
    }
    cpc->displayList.recordFrameEnd(cpc->crtc.vduLine());
    cpc->crtc.nextFrame();
    ASSERT_LE(cpc->cycleCarry, 0) << "frame " << f;
    ASSERT_GT(cpc->cycleCarry, -7) << "frame " << f;  // LDIR's 6 units at most
  }
  EXPECT_EQ(cpc->crtc.registerValue(0), 0);
  EXPECT_GT(lineUnits, int64_t{frames} * 350);  // the first line ran before R0 was 0

  // The same program stepped alone for as many units as the lines gave
  // (less what the last instruction still owes) ends in the same state.
  auto alone = machineRunning(program);
  int64_t units = lineUnits - cpc->cycleCarry;
  while (units > 0) units -= 1 - alone->z80.run(1);
  EXPECT_EQ(units, 0);
  EXPECT_EQ(alone->z80.PC, cpc->z80.PC);
  EXPECT_EQ(alone->z80.BC, cpc->z80.BC);
  EXPECT_EQ(alone->z80.R, cpc->z80.R);
}

}  // namespace
