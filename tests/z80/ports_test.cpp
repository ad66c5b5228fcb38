// The port address each I/O instruction puts on the bus, seen through the
// real port decoder and devices: the Gate Array's RAM configuration and the
// upper ROM select (writes) and the CRTC's register read-back (reads); and
// the unit of the scan line at which each access reaches the machine.
#include "z80_fixture.h"

namespace {

class Z80Ports : public Z80Fixture {
protected:
  void SetUp() override {
    Z80Fixture::SetUp();
    z80.PC = code;  // page 0 stays on block 0 whatever the RAM configuration
  }
  // The byte the CRTC gives back through 0xBFxx.
  void crtcHolds(uint8_t value) {
    crtc.selectRegister(13);
    crtc.restoreRegister(13, value);
  }
  static constexpr uint16_t code = 0x0100;
};

TEST_F(Z80Ports, OutImmediatePutsAOnTheHighByte) {
  memoryMap.romPresent[15] = true;
  load(code, {0xD3, 0xFF});  // OUT (0xFF),A with A = 0xDF: port 0xDFFF, ROM select
  z80.A = 0xDF;
  EXPECT_EQ(3, step());
  EXPECT_EQ(15, memoryMap.upperRomSlot);
}

TEST_F(Z80Ports, InImmediatePutsAOnTheHighByte) {
  crtcHolds(0x30);
  load(code, {0xDB, 0xFF});  // IN A,(0xFF) with A = 0xBF: port 0xBFFF
  z80.A = 0xBF;
  z80.F = 0xFF;
  EXPECT_EQ(3, step());
  EXPECT_EQ(0x30, z80.A);
  EXPECT_EQ(0xFF, z80.F);
}

TEST_F(Z80Ports, OutThroughCPutsBOnTheHighByte) {
  load(code, {0xED, 0x51});  // OUT (C),D to 0x7F00: RAM configuration
  z80.BC = 0x7F00;
  z80.D = 0xC5;
  EXPECT_EQ(4, step());
  EXPECT_EQ(5, memoryMap.ramConfig);
}

TEST_F(Z80Ports, OutCZeroWritesZero) {
  memoryMap.romPresent[7] = true;
  memoryMap.selectUpperRom(7);
  load(code, {0xED, 0x71});  // OUT (C),0 to 0xDFFF: ROM select 0
  z80.BC = 0xDFFF;
  z80.A = 7;
  EXPECT_EQ(4, step());
  EXPECT_EQ(0, memoryMap.upperRomSlot);
}

TEST_F(Z80Ports, InThroughCSetsParityFlags) {
  struct InCase {
    uint8_t op;
    uint8_t value;
    uint8_t fIn;
    uint8_t a, fOut;
  };
  const InCase cases[] = {
      {0x78, 0x03, 0x00, 0x03, 0x04},  // IN A,(C): even parity
      {0x78, 0x80, 0x00, 0x80, 0x80},  // sign, odd parity
      {0x78, 0x00, 0x01, 0x00, 0x45},  // zero keeps C
      {0x70, 0x01, 0xFF, 0x11, 0x29},  // IN (C): flags only, A stays; H N cleared
  };
  for (const InCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << int(c.value));
    crtcHolds(c.value);
    load(code, {0xED, c.op});
    z80.PC = code;
    z80.BC = 0xBF00;
    z80.A = 0x11;
    z80.F = c.fIn;
    EXPECT_EQ(4, step());
    EXPECT_EQ(c.a, z80.A);
    EXPECT_EQ(c.fOut, z80.F);
    EXPECT_EQ(0xBF00, z80.BC);
  }
}

TEST_F(Z80Ports, IniReadsWithBBeforeItsDecrement) {
  crtcHolds(0x5A);
  load(code, {0xED, 0xA2});
  z80.BC = 0xBF10;
  z80.HL = 0x8000;
  z80.F = 0xFF;
  EXPECT_EQ(5, step());
  EXPECT_EQ(0x5A, peek(0x8000));
  EXPECT_EQ(0xBE, z80.B);
  EXPECT_EQ(0x8001, z80.HL);
  // S Z from B = 0xBE, N = bit 7 of 0x5A, 0x5A + (C + 1) = 0x6B: no H or C,
  // P/V the even parity of 3 XOR 0xBE; bits 5 and 3 kept.
  EXPECT_EQ(0xAC, z80.F);
}

TEST_F(Z80Ports, IndToBZeroSetsZ) {
  load(code, {0xED, 0xAA});
  z80.BC = 0x01FF;  // port 0x01FF
  z80.HL = 0x8000;
  z80.F = 0x00;
  EXPECT_EQ(5, step());
  EXPECT_EQ(0x00, z80.B);
  EXPECT_EQ(0x7FFF, z80.HL);
  EXPECT_EQ(0x40, z80.F & 0xC0);  // Z set, S clear: B has reached 0
}

TEST_F(Z80Ports, OutiWritesWithTheDecrementedB) {
  load(code, {0xED, 0xA3});
  ram()[0x8000] = 0xC4;
  z80.BC = 0x8000;  // B = 0x80 becomes 0x7F: port 0x7F00, RAM configuration 4
  z80.HL = 0x8000;
  z80.F = 0x40;
  EXPECT_EQ(5, step());
  EXPECT_EQ(4, memoryMap.ramConfig);
  EXPECT_EQ(0x7F, z80.B);
  EXPECT_EQ(0x8001, z80.HL);
  EXPECT_EQ(0, z80.F & 0x40);
}

TEST_F(Z80Ports, OtirRepeatsWhileBIsNotZero) {
  load(code, {0xED, 0xB3});
  ram()[0x8000] = 0xC6;
  z80.BC = 0x8000;
  z80.HL = 0x8000;
  z80.F = 0x40;
  EXPECT_EQ(7, step());
  EXPECT_EQ(6, memoryMap.ramConfig);
  EXPECT_EQ(code, z80.PC);
  EXPECT_EQ(0, z80.F & 0x40);
}

// The machine times each access from the start of the line's run: the
// units of the instructions before it plus the unit of the instruction at
// which its I/O cycle falls (an OUT (n),A writes in its third unit, OUT (C),r
// in its fourth, OTIR in its fifth after the memory read).
TEST_F(Z80Ports, AccessReportsTheUnitOfItsIoCycle) {
  struct UnitCase {
    const char* name;
    std::vector<uint8_t> io;  // after two NOPs
    uint16_t bc;
    int unitInLine;
  };
  // A = 0xFF and B = 0xFF on the port: no device is selected.
  const UnitCase cases[] = {
      {"OUT (n),A", {0xD3, 0xFF}, 0xFFFF, 2 + 2},
      {"IN A,(n)", {0xDB, 0xFF}, 0xFFFF, 2 + 2},
      {"OUT (C),r", {0xED, 0x79}, 0xFFFF, 2 + 3},
      {"OUT (C),0", {0xED, 0x71}, 0xFFFF, 2 + 3},
      {"IN r,(C)", {0xED, 0x78}, 0xFFFF, 2 + 3},
      {"INI", {0xED, 0xA2}, 0xFFFF, 2 + 3},
      {"INIR", {0xED, 0xB2}, 0xFFFF, 2 + 3},
      {"OUTI", {0xED, 0xA3}, 0x00FF, 2 + 4},  // B is decremented before the write
      {"OTIR", {0xED, 0xB3}, 0x00FF, 2 + 4},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.name);
    load(code, {0x00, 0x00});
    load(code + 2, c.io);
    z80.PC = code;
    z80.A = 0xFF;
    z80.BC = c.bc;
    z80.HL = 0x8000;
    cpc.ioUnitInLine = -1;
    cpc.cycleCarry = 0;
    // A line of 3 units: the two NOPs, then the I/O instruction ends it.
    crtc.restoreRegister(0, 2);
    cpc.runLine();
    EXPECT_EQ(c.unitInLine, cpc.ioUnitInLine);
  }
}

}  // namespace
