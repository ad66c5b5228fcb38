// The run loop: budgets and overshoot, interrupts in modes 0/1/2, HALT and R,
// the EI delay, reset and init, prefix chains, and the instructions whose
// repetitions are steps of the run loop.
#include <algorithm>

#include "z80_fixture.h"

namespace {

using Z80Run = Z80Fixture;

constexpr uint16_t code = 0x4000;

TEST_F(Z80Run, BudgetOfZeroOrLessStillRunsOneInstruction) {
  load(code, {0x00, 0x06, 0x42, 0x00});
  z80.PC = code;
  EXPECT_EQ(-1, z80.run(0));
  EXPECT_EQ(code + 1, z80.PC);
  EXPECT_EQ(-7, z80.run(-5));  // LD B,n: 2 units
  EXPECT_EQ(0x42, z80.B);
  EXPECT_EQ(code + 3, z80.PC);
}

TEST_F(Z80Run, RunsWholeInstructionsAndReturnsTheOvershoot) {
  load(code, {0x00, 0x00, 0xCD, 0x00, 0x50});  // NOP, NOP, CALL 0x5000
  z80.PC = code;
  z80.SP = 0xF000;
  EXPECT_EQ(-4, z80.run(3));  // 1 + 1, then the 5-unit CALL with 1 unit left
  EXPECT_EQ(0x5000, z80.PC);
}

TEST_F(Z80Run, SlicesWithCarriedOvershootAddUpToTheInstructionTimes) {
  // DJNZ $ with B = 0 jumps 255 times (4 units) and falls through once (3):
  // handed out in slices of 10 units with the overshoot carried, exactly that
  // many units end on the instruction after it.
  load(code, {0x10, 0xFE, 0x76});
  z80.PC = code;
  z80.B = 0;
  int32_t carry = 0;
  int32_t remaining = 255 * 4 + 3;
  int lines = 0;
  while (remaining > 0) {
    const int32_t line = std::min<int32_t>(10, remaining);
    carry = z80.run(line + carry);
    remaining -= line;
    ++lines;
  }
  EXPECT_EQ(0, carry);
  EXPECT_EQ(code + 2, z80.PC);
  EXPECT_EQ(0, z80.B);
  EXPECT_EQ(0, z80.halted);
  EXPECT_EQ(103, lines);
}

TEST_F(Z80Run, HaltBurnsTheSliceAndCountsItInR) {
  load(code, {0x76});
  z80.PC = code;
  z80.R = 0x10;
  EXPECT_EQ(-1, z80.run(50));
  EXPECT_EQ(0x10 + 51, z80.R);  // 1 for the fetch, 50 for the units left
  EXPECT_EQ(1, z80.halted);
  EXPECT_EQ(code, z80.PC);  // stays on the HALT opcode
  // Halted, each slice fetches the HALT again and consumes all of it.
  EXPECT_EQ(-1, z80.run(64 - 1));
  EXPECT_EQ(0x10 + 51 + 64, z80.R);
  EXPECT_EQ(code, z80.PC);
}

TEST_F(Z80Run, HaltR7IsKeptAndRWraps) {
  load(code, {0x76});
  z80.PC = code;
  z80.R = 0xF0;
  z80.R7 = 0x80;
  z80.run(0x20);
  EXPECT_EQ(static_cast<uint8_t>(0xF0 + 0x21), z80.R);
  EXPECT_EQ(0x80, z80.R7);
}

TEST_F(Z80Run, InterruptWhileHaltedResumesAfterTheHalt) {
  load(code, {0x76});
  z80.PC = code;
  z80.SP = 0xF000;
  z80.IFF = 1;
  z80.IM = 1;
  z80.run(10);
  ASSERT_EQ(1, z80.halted);
  const uint8_t r = z80.R;
  interruptRequest(true);
  EXPECT_EQ(1 - 4, z80.run(1));
  EXPECT_EQ(0, z80.halted);
  EXPECT_EQ(0x0038, z80.PC);
  EXPECT_EQ(code + 1, peek16(0xEFFE));
  EXPECT_EQ(0xEFFE, z80.SP);
  EXPECT_EQ(0, z80.IFF);
  EXPECT_EQ(0, gateArray.irq());
  EXPECT_EQ(r, z80.R);  // taking an interrupt fetches nothing
}

TEST_F(Z80Run, InterruptNeedsTheLineAndIff) {
  load(code, {0x00, 0x00});
  z80.PC = code;
  z80.IFF = 0;
  interruptRequest(true);
  step();
  EXPECT_EQ(code + 1, z80.PC) << "IFF clear: no interrupt";
  EXPECT_EQ(1, gateArray.irq()) << "the line waits";
  interruptRequest(false);
  z80.IFF = 1;
  step();
  EXPECT_EQ(code + 2, z80.PC) << "no request: no interrupt";
}

TEST_F(Z80Run, EiLetsOneInstructionRunBeforeTheInterrupt) {
  load(code, {0xFB, 0xFB, 0x00, 0x00});  // EI, EI, NOP, NOP
  z80.PC = code;
  z80.SP = 0xF000;
  z80.IM = 1;
  interruptRequest(true);
  EXPECT_EQ(1, step());  // EI
  EXPECT_EQ(1, step());  // EI again: still held off
  EXPECT_EQ(code + 2, z80.PC);
  EXPECT_EQ(1, step());  // the NOP after the last EI
  EXPECT_EQ(code + 3, z80.PC);
  EXPECT_EQ(4, step());  // now the interrupt
  EXPECT_EQ(0x0038, z80.PC);
  EXPECT_EQ(code + 3, peek16(0xEFFE));
}

TEST_F(Z80Run, DiKeepsInterruptsOffAfterEi) {
  load(code, {0xFB, 0xF3, 0x00});  // EI, DI, NOP
  z80.PC = code;
  interruptRequest(true);
  step();
  step();
  step();
  EXPECT_EQ(code + 3, z80.PC);
  EXPECT_EQ(1, gateArray.irq());
}

TEST_F(Z80Run, InterruptModes) {
  struct ModeCase {
    int im;
    uint8_t i;
    uint16_t vectorLow, vectorHigh;  // where the vector's bytes are read
    uint16_t target;
    int units;
  };
  const ModeCase cases[] = {
      {0, 0x00, 0, 0, 0x0038, 4},
      {1, 0x12, 0, 0, 0x0038, 4},
      {2, 0x12, 0x12FF, 0x1300, 0x5634, 5},
      {2, 0xFF, 0xFFFF, 0x0000, 0x5634, 5},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "IM " << c.im << ", I = " << int(c.i));
    std::fill(ram(), ram() + 0x10000, 0);
    if (c.im == 2) {
      ram()[c.vectorLow] = 0x34;
      ram()[c.vectorHigh] = 0x56;
    }
    z80.PC = 0x4321;
    z80.SP = 0x8000;
    z80.IM = static_cast<uint8_t>(c.im);
    z80.I = c.i;
    z80.IFF = 1;
    z80.eiDelay = 0;
    interruptRequest(true);
    EXPECT_EQ(c.units, step());
    EXPECT_EQ(c.target, z80.PC);
    EXPECT_EQ(0x7FFE, z80.SP);
    EXPECT_EQ(0x4321, peek16(0x7FFE));
    EXPECT_EQ(0, z80.IFF);
    EXPECT_EQ(0, gateArray.irq());
  }
}

TEST_F(Z80Run, InterruptPushWrapsAroundTheStack) {
  z80.PC = 0x1234;
  z80.SP = 0x0001;
  z80.IFF = 1;
  z80.IM = 1;
  interruptRequest(true);
  step();
  EXPECT_EQ(0x34, peek(0xFFFF));
  EXPECT_EQ(0x12, peek(0x0000));
  EXPECT_EQ(0xFFFF, z80.SP);
}

// The machine's reset: the Z80's part, and the interrupt request the machine
// drops with it.
TEST_F(Z80Run, ResetKeepsTheRegisters) {
  z80.AF = 0x1234;
  z80.BC = 0x5678;
  z80.HL = 0x9ABC;
  z80.IX = 0x1111;
  z80.SP = 0x2222;
  z80.I = 0x33;
  z80.R = 0x44;
  z80.PC = 0x5555;
  z80.IFF = 1;
  z80.IM = 2;
  z80.halted = 1;
  z80.eiDelay = 1;
  interruptRequest(true);
  cpc.reset();
  EXPECT_EQ(0, z80.PC);
  EXPECT_EQ(0, z80.IFF);
  EXPECT_EQ(0, z80.IM);
  EXPECT_EQ(0, z80.halted);
  EXPECT_EQ(0, z80.eiDelay);
  EXPECT_EQ(0, gateArray.irq());
  EXPECT_EQ(0x1234, z80.AF);
  EXPECT_EQ(0x5678, z80.BC);
  EXPECT_EQ(0x9ABC, z80.HL);
  EXPECT_EQ(0x1111, z80.IX);
  EXPECT_EQ(0x2222, z80.SP);
  EXPECT_EQ(0x33, z80.I);
  EXPECT_EQ(0x44, z80.R);
}

// (The "Z80: alive" line of the log is written by the front end's start-up.)
TEST_F(Z80Run, InitClearsR) {
  z80.R = 0x55;
  z80.R7 = 0x80;
  z80.init();
  EXPECT_EQ(0, z80.R);
  EXPECT_EQ(0, z80.R7);
}

TEST_F(Z80Run, RedundantPrefixIsAStepOfItsOwn) {
  load(code, {0xDD, 0xDD, 0x00});
  z80.PC = code;
  EXPECT_EQ(0, z80.run(1));  // the first DD alone
  EXPECT_EQ(code + 1, z80.PC);
  EXPECT_EQ(1, z80.R);
  EXPECT_EQ(-1, z80.run(1));  // DD 00
  EXPECT_EQ(code + 3, z80.PC);
  EXPECT_EQ(3, z80.R);

  // In one slice the chain costs what one DD DD 00 instruction would.
  z80.PC = code;
  z80.R = 0;
  EXPECT_EQ(0, z80.run(3));
  EXPECT_EQ(code + 3, z80.PC);
  EXPECT_EQ(3, z80.R);
}

TEST_F(Z80Run, LastPrefixWins) {
  load(code, {0xDD, 0xFD, 0x21, 0x34, 0x12});  // LD IY,0x1234
  z80.PC = code;
  EXPECT_EQ(0, z80.run(1 + 4));
  EXPECT_EQ(0x1234, z80.IY);
  EXPECT_EQ(0x0000, z80.IX);
  EXPECT_EQ(3, z80.R);
}

TEST_F(Z80Run, NoInterruptInsideAPrefixChain) {
  load(code, {0xFD, 0xDD, 0x00, 0x00});
  z80.PC = code;
  z80.SP = 0xF000;
  z80.IFF = 1;
  z80.IM = 1;
  interruptRequest(true);
  // The interrupt is due before the chain; take it, come back, then start.
  step();
  ASSERT_EQ(0x0038, z80.PC);
  z80.PC = code;
  z80.IFF = 1;
  interruptRequest(false);
  EXPECT_EQ(1, step());  // FD
  interruptRequest(true);
  EXPECT_EQ(2, step());  // DD 00: the interrupt waits for the chain's end
  EXPECT_EQ(code + 3, z80.PC);
  EXPECT_EQ(4, step());
  EXPECT_EQ(0x0038, z80.PC);
  EXPECT_EQ(code + 3, peek16(z80.SP));
}

TEST_F(Z80Run, MemoryFullOfPrefixesStillReturns) {
  for (uint8_t fill : {0xDD, 0xFD}) {
    std::fill(ram(), ram() + 0x10000, fill);
    z80.PC = 0;
    z80.R = 0;
    EXPECT_EQ(0, z80.run(64));
    EXPECT_EQ(64, z80.PC);
    EXPECT_EQ(64, z80.R);
  }
  for (int a = 0; a < 0x10000; ++a) ram()[a] = (a & 1) ? 0xDD : 0xFD;
  z80.PC = 0xFFF0;
  EXPECT_EQ(0, z80.run(0x20));
  EXPECT_EQ(0x0010, z80.PC);
}

TEST_F(Z80Run, LdirWithBcZeroMoves64K) {
  for (int a = 0; a < 0x10000; ++a) ram()[a] = static_cast<uint8_t>(a * 7);
  load(code, {0xED, 0xB0, 0x76});
  z80.PC = code;
  z80.BC = 0;
  z80.HL = 0x8000;
  z80.DE = 0x8000;  // onto itself: every byte, the code included, stays
  EXPECT_EQ(0, z80.run(65535 * 6 + 5));
  EXPECT_EQ(code + 2, z80.PC);
  EXPECT_EQ(0, z80.BC);
  EXPECT_EQ(0x8000, z80.HL);
  EXPECT_EQ(0x8000, z80.DE);
  EXPECT_EQ(0, z80.R);  // 2 x 65536 increments
  EXPECT_EQ(0, z80.F & 0x04);
}

TEST_F(Z80Run, InterruptBetweenBlockRepetitions) {
  load(code, {0xED, 0xB0});
  z80.PC = code;
  z80.BC = 10;
  z80.HL = 0x8000;
  z80.DE = 0x9000;
  z80.SP = 0xF000;
  z80.IFF = 1;
  z80.IM = 1;
  EXPECT_EQ(6, step());
  interruptRequest(true);
  EXPECT_EQ(4, step());
  EXPECT_EQ(0x0038, z80.PC);
  EXPECT_EQ(code, peek16(0xEFFE));  // LDIR resumes where it was
  EXPECT_EQ(9, z80.BC);
}

}  // namespace
