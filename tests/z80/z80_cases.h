// Table-driven instruction cases: code at PC, registers and memory before,
// the registers and memory expected after, the units and R increments.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "z80_fixture.h"

// -1: the default before (see below); after, "unchanged" (PC: just past the
// code; R: R before plus the case's increments).
struct Regs {
  int af = -1, bc = -1, de = -1, hl = -1, ix = -1, iy = -1, sp = -1, pc = -1;
  int af2 = -1, bc2 = -1, de2 = -1, hl2 = -1;
  int i = -1, r = -1, r7 = -1, iff = -1, im = -1, halted = -1;
};

using Memory = std::vector<std::pair<int, int>>;  // address, byte

struct Case {
  const char* name;
  std::vector<uint8_t> code;
  Regs in;
  Memory memoryIn;
  Regs out;
  Memory memoryOut;
  int units;
  int rIncrements;
  int steps = 1;
};

constexpr uint16_t defaultPC = 0x4000;
constexpr uint16_t defaultSP = 0xF000;

inline int orDefault(int value, int fallback) { return value < 0 ? fallback : value; }

// The processor's state as text, for readable failures.
inline std::string describeState(const Z80& z80) {
  char text[256];
  std::snprintf(text, sizeof text,
                "AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X "
                "AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X R7=%02X IFF=%d IM=%d halted=%d",
                z80.AF, z80.BC, z80.DE, z80.HL, z80.IX, z80.IY, z80.SP, z80.PC, z80.AF2, z80.BC2, z80.DE2, z80.HL2,
                z80.I, z80.R, z80.R7, z80.IFF, z80.IM, z80.halted);
  return text;
}

inline void setState(Z80& z80, const Regs& s) {
  z80.AF = static_cast<uint16_t>(s.af);
  z80.BC = static_cast<uint16_t>(s.bc);
  z80.DE = static_cast<uint16_t>(s.de);
  z80.HL = static_cast<uint16_t>(s.hl);
  z80.IX = static_cast<uint16_t>(s.ix);
  z80.IY = static_cast<uint16_t>(s.iy);
  z80.SP = static_cast<uint16_t>(s.sp);
  z80.PC = static_cast<uint16_t>(s.pc);
  z80.AF2 = static_cast<uint16_t>(s.af2);
  z80.BC2 = static_cast<uint16_t>(s.bc2);
  z80.DE2 = static_cast<uint16_t>(s.de2);
  z80.HL2 = static_cast<uint16_t>(s.hl2);
  z80.I = static_cast<uint8_t>(s.i);
  z80.R = static_cast<uint8_t>(s.r);
  z80.R7 = static_cast<uint8_t>(s.r7);
  z80.IFF = static_cast<uint8_t>(s.iff);
  z80.IM = static_cast<uint8_t>(s.im);
  z80.halted = static_cast<uint8_t>(s.halted);
}

// Every field filled: the defaults before a case.
inline Regs completeInput(const Regs& in) {
  Regs s;
  s.af = orDefault(in.af, 0);
  s.bc = orDefault(in.bc, 0);
  s.de = orDefault(in.de, 0);
  s.hl = orDefault(in.hl, 0);
  s.ix = orDefault(in.ix, 0);
  s.iy = orDefault(in.iy, 0);
  s.sp = orDefault(in.sp, defaultSP);
  s.pc = orDefault(in.pc, defaultPC);
  s.af2 = orDefault(in.af2, 0);
  s.bc2 = orDefault(in.bc2, 0);
  s.de2 = orDefault(in.de2, 0);
  s.hl2 = orDefault(in.hl2, 0);
  s.i = orDefault(in.i, 0);
  s.r = orDefault(in.r, 0);
  s.r7 = orDefault(in.r7, 0);
  s.iff = orDefault(in.iff, 0);
  s.im = orDefault(in.im, 0);
  s.halted = orDefault(in.halted, 0);
  return s;
}

class Z80CaseFixture : public Z80Fixture {
public:
  void runCase(const Case& c);
};

// Runs one case on a fresh processor and 64 KB of cleared RAM.
inline void Z80CaseFixture::runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  std::fill(memoryMap.ram, memoryMap.ram + 0x10000, 0);
  interruptRequest(false);
  const Regs in = completeInput(c.in);
  for (auto [address, value] : c.memoryIn) memoryMap.ram[address & 0xFFFF] = static_cast<uint8_t>(value);
  for (std::size_t k = 0; k < c.code.size(); ++k) memoryMap.ram[(in.pc + k) & 0xFFFF] = c.code[k];
  setState(z80, in);

  int units = 0;
  for (int n = 0; n < c.steps; ++n) units += 1 - z80.run(1);

  Regs want = in;
  auto apply = [](int& field, int value) {
    if (value >= 0) field = value;
  };
  want.pc = static_cast<uint16_t>(in.pc + c.code.size());
  want.r = (in.r + c.rIncrements) & 0xFF;
  apply(want.af, c.out.af);
  apply(want.bc, c.out.bc);
  apply(want.de, c.out.de);
  apply(want.hl, c.out.hl);
  apply(want.ix, c.out.ix);
  apply(want.iy, c.out.iy);
  apply(want.sp, c.out.sp);
  apply(want.pc, c.out.pc);
  apply(want.af2, c.out.af2);
  apply(want.bc2, c.out.bc2);
  apply(want.de2, c.out.de2);
  apply(want.hl2, c.out.hl2);
  apply(want.i, c.out.i);
  apply(want.r, c.out.r);
  apply(want.r7, c.out.r7);
  apply(want.iff, c.out.iff);
  apply(want.im, c.out.im);
  apply(want.halted, c.out.halted);

  const std::string actual = describeState(z80);
  setState(z80, want);
  EXPECT_EQ(describeState(z80), actual);
  EXPECT_EQ(c.units, units) << "units";
  for (auto [address, value] : c.memoryOut)
    EXPECT_EQ(value, memoryMap.ram[address & 0xFFFF]) << "byte at " << std::hex << address;
}

// The FD twin of a DD case: the first DD of the code becomes FD and IX's
// values move to IY.
inline Case mirrorToIY(const Case& c) {
  Case m = c;
  for (uint8_t& b : m.code)
    if (b == 0xDD) {
      b = 0xFD;
      break;
    }
  std::swap(m.in.ix, m.in.iy);
  std::swap(m.out.ix, m.out.iy);
  return m;
}
