// The main (unprefixed) page: 256 opcodes, among them the four prefixes.
// Units are the CPC's times in microseconds; each handler adds what its
// instruction takes beyond the 1 unit of the opcode fetch.
#include "chips/z80/z80_hl_ops.h"

namespace z80ops {
namespace {

void nop() {}

// LD (BC),A  LD (DE),A  LD A,(BC)  LD A,(DE)  LD (nn),A  LD A,(nn)
void storeAtBC() { Z80::write8(z80.BC, z80.A); addUnits(1); }
void storeAtDE() { Z80::write8(z80.DE, z80.A); addUnits(1); }
void loadFromBC() { z80.A = Z80::read8(z80.BC); addUnits(1); }
void loadFromDE() { z80.A = Z80::read8(z80.DE); addUnits(1); }
void storeAtAddress() { Z80::write8(fetch16(), z80.A); addUnits(3); }
void loadFromAddress() { z80.A = Z80::read8(fetch16()); addUnits(3); }

void rotateLeftCircularA() { rlca(); }
void rotateRightCircularA() { rrca(); }
void rotateLeftA() { rla(); }
void rotateRightA() { rra(); }
void decimalAdjust() { daa(); }
void complement() { cpl(); }
void setCarry() { scf(); }
void complementCarry() { ccf(); }

void exchangeAF() {
  const uint16_t t = z80.AF;
  z80.AF = z80.AF2;
  z80.AF2 = t;
}

void exchangeAll() {
  uint16_t t = z80.BC; z80.BC = z80.BC2; z80.BC2 = t;
  t = z80.DE; z80.DE = z80.DE2; z80.DE2 = t;
  t = z80.HL; z80.HL = z80.HL2; z80.HL2 = t;
}

void exchangeDEHL() {
  const uint16_t t = z80.DE;
  z80.DE = z80.HL;
  z80.HL = t;
}

// ---- jumps, calls, returns ----

inline void jumpRelative(uint8_t e) { z80.PC = static_cast<uint16_t>(z80.PC + static_cast<int8_t>(e)); }

void djnz() {
  const uint8_t e = fetch8();
  z80.B = static_cast<uint8_t>(z80.B - 1);
  if (z80.B) {
    jumpRelative(e);
    addUnits(3);
  } else {
    addUnits(2);
  }
}

void jr() {
  jumpRelative(fetch8());
  addUnits(2);
}

template <int Cc>
void jrIf() {
  const uint8_t e = fetch8();
  if (condition<Cc>()) {
    jumpRelative(e);
    addUnits(2);
  } else {
    addUnits(1);
  }
}

void jp() {
  z80.PC = fetch16();
  addUnits(2);
}

template <int Cc>
void jpIf() {
  const uint16_t target = fetch16();
  if (condition<Cc>()) z80.PC = target;
  addUnits(2);
}

void call() {
  const uint16_t target = fetch16();
  push(z80.PC);
  z80.PC = target;
  addUnits(4);
}

template <int Cc>
void callIf() {
  const uint16_t target = fetch16();
  if (condition<Cc>()) {
    push(z80.PC);
    z80.PC = target;
    addUnits(4);
  } else {
    addUnits(2);
  }
}

void ret() {
  z80.PC = pop();
  addUnits(2);
}

template <int Cc>
void retIf() {
  if (condition<Cc>()) {
    z80.PC = pop();
    addUnits(3);
  } else {
    addUnits(1);
  }
}

template <int P>
void restart() {
  push(z80.PC);
  z80.PC = P;
  addUnits(3);
}

// ---- accumulator with an immediate operand (C6 CE ... FE) ----

template <int Op>
void aluImmediate() {
  alu<Op>(fetch8());
  addUnits(1);
}

// ---- ports: A on the high byte of the address ----

void outImmediate() {
  const uint8_t n = fetch8();
  Z80::out(static_cast<uint16_t>(z80.A << 8 | n), z80.A);
  addUnits(2);
}

void inImmediate() {
  const uint8_t n = fetch8();
  z80.A = Z80::in(static_cast<uint16_t>(z80.A << 8 | n));
  addUnits(2);
}

// ---- processor control ----

// HALT stays on its own opcode and burns the rest of the slice, counting
// one R increment per unit as the chip does with the NOPs it executes.
void halt() {
  z80.PC = static_cast<uint16_t>(z80.PC - 1);
  z80.halted = 1;
  z80.R = static_cast<uint8_t>(z80.R + static_cast<uint8_t>(z80.budget));
  z80.budget = 0;
}

void disableInterrupts() { z80.IFF = 0; }

void enableInterrupts() {
  z80.IFF = 1;
  z80.eiDelay = 1;
}

// ---- prefixes ----

void prefixCB() { Z80::cbTable[fetchPrefixed()](); }
void prefixED() { Z80::edTable[fetchPrefixed()](); }
void prefixDD() { Z80::ddTable[fetchPrefixed()](); }
void prefixFD() { Z80::fdTable[fetchPrefixed()](); }

}  // namespace

void fillMainTable() {
  Z80::Handler* t = Z80::mainTable;

  fillHlGroups<useHL>(t);  // LD r,r', ALU r, INC/DEC/LD r, the HL pair forms
  t[0x76] = &halt;

  t[0x00] = &nop;
  t[0x02] = &storeAtBC;
  t[0x12] = &storeAtDE;
  t[0x0A] = &loadFromBC;
  t[0x1A] = &loadFromDE;
  t[0x32] = &storeAtAddress;
  t[0x3A] = &loadFromAddress;
  t[0x07] = &rotateLeftCircularA;
  t[0x0F] = &rotateRightCircularA;
  t[0x17] = &rotateLeftA;
  t[0x1F] = &rotateRightA;
  t[0x27] = &decimalAdjust;
  t[0x2F] = &complement;
  t[0x37] = &setCarry;
  t[0x3F] = &complementCarry;
  t[0x08] = &exchangeAF;
  t[0xD9] = &exchangeAll;
  t[0xEB] = &exchangeDEHL;

  t[0x10] = &djnz;
  t[0x18] = &jr;
  t[0xC3] = &jp;
  t[0xCD] = &call;
  t[0xC9] = &ret;
  forEachOpcode<4>([&]<int Cc>() { t[0x20 | Cc << 3] = &jrIf<Cc>; });
  forEachOpcode<8>([&]<int Cc>() {
    t[0xC0 | Cc << 3] = &retIf<Cc>;
    t[0xC2 | Cc << 3] = &jpIf<Cc>;
    t[0xC4 | Cc << 3] = &callIf<Cc>;
    t[0xC6 | Cc << 3] = &aluImmediate<Cc>;
    t[0xC7 | Cc << 3] = &restart<Cc << 3>;
  });

  t[0xD3] = &outImmediate;
  t[0xDB] = &inImmediate;
  t[0xF3] = &disableInterrupts;
  t[0xFB] = &enableInterrupts;

  t[0xCB] = &prefixCB;
  t[0xED] = &prefixED;
  t[0xDD] = &prefixDD;
  t[0xFD] = &prefixFD;
}

}  // namespace z80ops
