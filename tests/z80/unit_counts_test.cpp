// Every opcode of every page, run once, against the CPC instruction times in
// units (1 us) and the R increments. The tables are written from the
// published per-page timings, not from the code: conditional instructions are
// listed as taken (jump, call, return, repeat) and checked not taken apart.
#include "z80_fixture.h"

namespace {

// 0: a prefix, timed on its own page.
constexpr uint8_t mainUnits[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 3, 2, 2, 1, 1, 2, 1, 1, 3, 2, 2, 1, 1, 2, 1,  // 00
    4, 3, 2, 2, 1, 1, 2, 1, 3, 3, 2, 2, 1, 1, 2, 1,  // 10
    3, 3, 5, 2, 1, 1, 2, 1, 3, 3, 5, 2, 1, 1, 2, 1,  // 20
    3, 3, 4, 2, 3, 3, 3, 1, 3, 3, 4, 2, 1, 1, 2, 1,  // 30
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 40
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 50
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 60
    2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1,  // 70
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 80
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 90
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // A0
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // B0
    4, 3, 3, 3, 5, 4, 2, 4, 4, 3, 3, 0, 5, 5, 2, 4,  // C0
    4, 3, 3, 3, 5, 4, 2, 4, 4, 1, 3, 3, 5, 0, 2, 4,  // D0
    4, 3, 3, 6, 5, 4, 2, 4, 4, 1, 3, 1, 5, 0, 2, 4,  // E0
    4, 3, 3, 1, 5, 4, 2, 4, 4, 2, 3, 1, 5, 0, 2, 4,  // F0
};

constexpr uint8_t cbUnits[256] = {
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 00 RLC RRC
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 10 RL RR
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 20 SLA SRA
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 30 SLL SRL
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 40 BIT
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 50
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 60
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 70
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 80 RES
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 90
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // A0
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // B0
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // C0 SET
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // D0
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // E0
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // F0
};

constexpr uint8_t edUnits[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 00
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 10
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 20
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 30
    4, 4, 4, 6, 2, 4, 2, 3, 4, 4, 4, 6, 2, 4, 2, 3,  // 40
    4, 4, 4, 6, 2, 4, 2, 3, 4, 4, 4, 6, 2, 4, 2, 3,  // 50
    4, 4, 4, 6, 2, 4, 2, 5, 4, 4, 4, 6, 2, 4, 2, 5,  // 60
    4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 6, 2, 4, 2, 2,  // 70
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 80
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 90
    5, 4, 5, 5, 2, 2, 2, 2, 5, 4, 5, 5, 2, 2, 2, 2,  // A0
    6, 5, 7, 7, 2, 2, 2, 2, 6, 5, 7, 7, 2, 2, 2, 2,  // B0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // C0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // D0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // E0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // F0
};

// DD op followed by zero bytes: the index forms, and the main-page time plus
// 1 elsewhere. DD CB 00 00 is RLC (IX+0),B; DD ED 00 an ED no-operation;
// DD DD and DD FD are the 1-unit step of a redundant prefix.
constexpr uint8_t ddUnits[256] = {
    2, 4, 3, 3, 2, 2, 3, 2, 2, 4, 3, 3, 2, 2, 3, 2,  // 00
    5, 4, 3, 3, 2, 2, 3, 2, 4, 4, 3, 3, 2, 2, 3, 2,  // 10
    4, 4, 6, 3, 2, 2, 3, 2, 4, 4, 6, 3, 2, 2, 3, 2,  // 20
    4, 4, 5, 3, 6, 6, 6, 2, 4, 4, 5, 3, 2, 2, 3, 2,  // 30
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // 40
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // 50
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // 60
    5, 5, 5, 5, 5, 5, 2, 5, 2, 2, 2, 2, 2, 2, 5, 2,  // 70
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // 80
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // 90
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // A0
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2,  // B0
    5, 4, 4, 4, 6, 5, 3, 5, 5, 4, 4, 7, 6, 6, 3, 5,  // C0
    5, 4, 4, 4, 6, 5, 3, 5, 5, 2, 4, 4, 6, 1, 3, 5,  // D0
    5, 4, 4, 7, 6, 5, 3, 5, 5, 2, 4, 2, 6, 3, 3, 5,  // E0
    5, 4, 4, 2, 6, 5, 3, 5, 5, 3, 4, 2, 6, 1, 3, 5,  // F0
};

// R increments of a DD op: 2, but 3 through DD ED and 1 for a redundant prefix.
int ddIncrements(int op) { return op == 0xED ? 3 : (op == 0xDD || op == 0xFD) ? 1 : 2; }

// DD CB d op: 6 for BIT, 7 for everything else.
int ddcbUnits(int op) { return (op & 0xC0) == 0x40 ? 6 : 7; }

// Conditional instructions and their time when the condition fails (or the
// repetition ends). Main page: JR cc, DJNZ, RET cc, JP cc, CALL cc.
int mainUnitsNotTaken(int op) {
  if (op == 0x10) return 3;
  if ((op & 0xE7) == 0x20) return 2;  // JR cc
  if ((op & 0xC7) == 0xC0) return 2;  // RET cc
  if ((op & 0xC7) == 0xC2) return 3;  // JP cc
  if ((op & 0xC7) == 0xC4) return 3;  // CALL cc
  return 0;
}

// Flags that make condition cc true (or false): NZ Z NC C PO PE P M.
uint8_t flagsFor(int cc, bool holds) {
  static constexpr uint8_t flag[8] = {0x40, 0x40, 0x01, 0x01, 0x04, 0x04, 0x80, 0x80};
  const bool setWhenTrue = cc & 1;
  return setWhenTrue == holds ? flag[cc] : 0;
}

int conditionOf(int op) { return (op & 0xE7) == 0x20 ? (op >> 3) & 3 : (op >> 3) & 7; }

constexpr uint16_t code = 0x4000;

class Z80UnitCounts : public Z80Fixture {
public:
  void prepare(std::initializer_list<uint8_t> bytes, uint8_t f = 0);
  int timedStep();
  int increments();
  template <uint8_t Prefix>
  void checkIndexPage();
};

// A quiet machine state: ports that select no device (A = 0xFF for the (n)
// forms, B = 0xFF for the (C) forms, also after a decrement), pointers into
// free RAM, B and BC large so that DJNZ and the block instructions repeat.
void Z80UnitCounts::prepare(std::initializer_list<uint8_t> bytes, uint8_t f) {
  std::fill(ram(), ram() + 0x10000, 0);
  load(code, bytes);
  freshZ80();
  z80.PC = code;
  z80.AF = static_cast<uint16_t>(0xFF00 | f);
  z80.BC = 0xFF02;
  z80.DE = 0x8000;
  z80.HL = 0x9000;
  z80.IX = 0xA000;
  z80.IY = 0xA000;
  z80.SP = 0xF000;
  interruptRequest(false);
}

// Runs one step with a budget of 1 and returns its units; for HALT its own
// unit, without the 1 unit of slice it burns.
int Z80UnitCounts::timedStep() {
  const int units = step();
  return z80.halted ? units - 1 : units;
}

// The R increments of the step just run (HALT: without the burnt unit).
int Z80UnitCounts::increments() { return z80.halted ? z80.R - 1 : z80.R; }

TEST_F(Z80UnitCounts, MainPage) {
  for (int op = 0; op < 256; ++op) {
    if (mainUnits[op] == 0) continue;
    SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op);
    const int notTaken = mainUnitsNotTaken(op);
    prepare({static_cast<uint8_t>(op)}, notTaken ? flagsFor(conditionOf(op), true) : 0);
    EXPECT_EQ(mainUnits[op], timedStep());
    EXPECT_EQ(1, increments());
    if (notTaken) {
      prepare({static_cast<uint8_t>(op)}, op == 0x10 ? 0 : flagsFor(conditionOf(op), false));
      if (op == 0x10) z80.B = 1;
      EXPECT_EQ(notTaken, timedStep()) << "not taken";
    }
  }
}

TEST_F(Z80UnitCounts, CbPage) {
  for (int op = 0; op < 256; ++op) {
    SCOPED_TRACE(testing::Message() << "CB " << std::hex << op);
    prepare({0xCB, static_cast<uint8_t>(op)});
    EXPECT_EQ(cbUnits[op], timedStep());
    EXPECT_EQ(2, increments());
  }
}

TEST_F(Z80UnitCounts, EdPage) {
  for (int op = 0; op < 256; ++op) {
    SCOPED_TRACE(testing::Message() << "ED " << std::hex << op);
    prepare({0xED, static_cast<uint8_t>(op)});
    z80.A = 0x01;  // differs from the zeroed memory: CPIR repeats
    EXPECT_EQ(edUnits[op], timedStep());
    if (op != 0x4F) {  // LD R,A loads R
      EXPECT_EQ(2, increments());
    }
  }
  // The repeating forms on their last step: BC = 1, or B = 1 for the I/O forms.
  const struct {
    uint8_t op;
    uint16_t bc;
    int units;
  } last[] = {{0xB0, 0x0001, 5}, {0xB8, 0x0001, 5}, {0xB1, 0x0001, 4}, {0xB9, 0x0001, 4},
              {0xB2, 0x01FF, 6}, {0xBA, 0x01FF, 6}, {0xB3, 0x01FF, 6}, {0xBB, 0x01FF, 6}};
  for (auto [op, bc, units] : last) {
    SCOPED_TRACE(testing::Message() << "last step of ED " << std::hex << int(op));
    prepare({0xED, op});
    z80.BC = bc;
    z80.A = 0x01;
    EXPECT_EQ(units, timedStep());
    EXPECT_EQ(code + 2, z80.PC);
  }
}

template <uint8_t Prefix>
void Z80UnitCounts::checkIndexPage() {
  for (int op = 0; op < 256; ++op) {
    SCOPED_TRACE(testing::Message() << std::hex << int(Prefix) << " " << op);
    const int notTaken = mainUnitsNotTaken(op);
    prepare({Prefix, static_cast<uint8_t>(op)}, notTaken ? flagsFor(conditionOf(op), true) : 0);
    EXPECT_EQ(ddUnits[op], timedStep());
    EXPECT_EQ(ddIncrements(op), increments());
  }
  for (int op = 0; op < 256; ++op) {
    SCOPED_TRACE(testing::Message() << std::hex << int(Prefix) << " CB 05 " << op);
    prepare({Prefix, 0xCB, 0x05, static_cast<uint8_t>(op)});
    EXPECT_EQ(ddcbUnits(op), timedStep());
    EXPECT_EQ(2, increments());
    EXPECT_EQ(code + 4, z80.PC);
  }
}

TEST_F(Z80UnitCounts, DdAndDdCbPages) { checkIndexPage<0xDD>(); }

TEST_F(Z80UnitCounts, FdAndFdCbPages) { checkIndexPage<0xFD>(); }

}  // namespace
