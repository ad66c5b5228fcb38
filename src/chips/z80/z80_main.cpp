// The main (unprefixed) page: 256 opcodes, among them the four prefixes.
// Units are the CPC's times in microseconds; each handler adds what its
// instruction takes beyond the 1 unit of the opcode fetch.
#include <initializer_list>

#include "z80_hl_ops.h"

namespace z80ops {
inline namespace Z80_HANDLER_SET {
namespace {

void nop(Z80&) {}

// LD (BC),A  LD (DE),A  LD A,(BC)  LD A,(DE)  LD (nn),A  LD A,(nn)
void storeAtBC(Z80& z80) {
  write8(z80, z80.BC, z80.A);
  addUnits(z80, 1);
}
void storeAtDE(Z80& z80) {
  write8(z80, z80.DE, z80.A);
  addUnits(z80, 1);
}
void loadFromBC(Z80& z80) {
  z80.A = read8(z80, z80.BC);
  addUnits(z80, 1);
}
void loadFromDE(Z80& z80) {
  z80.A = read8(z80, z80.DE);
  addUnits(z80, 1);
}
void storeAtAddress(Z80& z80) {
  write8(z80, fetch16(z80), z80.A);
  addUnits(z80, 3);
}
void loadFromAddress(Z80& z80) {
  z80.A = read8(z80, fetch16(z80));
  addUnits(z80, 3);
}

void rotateLeftCircularA(Z80& z80) { rlca(z80); }
void rotateRightCircularA(Z80& z80) { rrca(z80); }
void rotateLeftA(Z80& z80) { rla(z80); }
void rotateRightA(Z80& z80) { rra(z80); }
void decimalAdjust(Z80& z80) { daa(z80); }
void complement(Z80& z80) { cpl(z80); }
void setCarry(Z80& z80) { scf(z80); }
void complementCarry(Z80& z80) { ccf(z80); }

void exchangeAF(Z80& z80) {
  const uint16_t t = z80.AF;
  z80.AF = z80.AF2;
  z80.AF2 = t;
}

void exchangeAll(Z80& z80) {
  uint16_t t = z80.BC;
  z80.BC = z80.BC2;
  z80.BC2 = t;
  t = z80.DE;
  z80.DE = z80.DE2;
  z80.DE2 = t;
  t = z80.HL;
  z80.HL = z80.HL2;
  z80.HL2 = t;
}

void exchangeDEHL(Z80& z80) {
  const uint16_t t = z80.DE;
  z80.DE = z80.HL;
  z80.HL = t;
}

// ---- jumps, calls, returns ----

inline void jumpRelative(Z80& z80, uint8_t e) { z80.PC = static_cast<uint16_t>(z80.PC + static_cast<int8_t>(e)); }

void djnz(Z80& z80) {
  const uint8_t e = fetch8(z80);
  z80.B = static_cast<uint8_t>(z80.B - 1);
  if (z80.B) {
    jumpRelative(z80, e);
    addUnits(z80, 3);
  } else {
    addUnits(z80, 2);
  }
}

void jr(Z80& z80) {
  jumpRelative(z80, fetch8(z80));
  addUnits(z80, 2);
}

template <int Cc>
void jrIf(Z80& z80) {
  const uint8_t e = fetch8(z80);
  if (condition<Cc>(z80)) {
    jumpRelative(z80, e);
    addUnits(z80, 2);
  } else {
    addUnits(z80, 1);
  }
}

void jp(Z80& z80) {
  z80.PC = fetch16(z80);
  addUnits(z80, 2);
}

template <int Cc>
void jpIf(Z80& z80) {
  const uint16_t target = fetch16(z80);
  if (condition<Cc>(z80)) z80.PC = target;
  addUnits(z80, 2);
}

void call(Z80& z80) {
  const uint16_t target = fetch16(z80);
  push(z80, z80.PC);
  z80.PC = target;
  addUnits(z80, 4);
}

template <int Cc>
void callIf(Z80& z80) {
  const uint16_t target = fetch16(z80);
  if (condition<Cc>(z80)) {
    push(z80, z80.PC);
    z80.PC = target;
    addUnits(z80, 4);
  } else {
    addUnits(z80, 2);
  }
}

void ret(Z80& z80) {
  z80.PC = pop(z80);
  addUnits(z80, 2);
}

template <int Cc>
void retIf(Z80& z80) {
  if (condition<Cc>(z80)) {
    z80.PC = pop(z80);
    addUnits(z80, 3);
  } else {
    addUnits(z80, 1);
  }
}

template <int P>
void restart(Z80& z80) {
  push(z80, z80.PC);
  z80.PC = P;
  addUnits(z80, 3);
}

// ---- accumulator with an immediate operand (C6 CE ... FE) ----

template <int Op>
void aluImmediate(Z80& z80) {
  alu<Op>(z80, fetch8(z80));
  addUnits(z80, 1);
}

// ---- ports: A on the high byte of the address ----

void outImmediate(Z80& z80) {
  const uint8_t n = fetch8(z80);
  z80.out(static_cast<uint16_t>(z80.A << 8 | n), z80.A, z80io::outImmediate);
  addUnits(z80, 2);
}

void inImmediate(Z80& z80) {
  const uint8_t n = fetch8(z80);
  z80.A = z80.in(static_cast<uint16_t>(z80.A << 8 | n), z80io::inImmediate);
  addUnits(z80, 2);
}

// ---- processor control ----

// HALT stays on its own opcode and burns the rest of the slice, counting
// one R increment per unit as the chip does with the NOPs it executes.
void halt(Z80& z80) {
  z80.PC = static_cast<uint16_t>(z80.PC - 1);
  z80.halted = 1;
  z80.R = static_cast<uint8_t>(z80.R + static_cast<uint8_t>(z80.budget));
  z80.budget = 0;
}

void disableInterrupts(Z80& z80) { z80.IFF = 0; }

void enableInterrupts(Z80& z80) {
  z80.IFF = 1;
  z80.eiDelay = 1;
}

// ---- prefixes ----

void prefixCB(Z80& z80) { tables().cb[fetchPrefixed(z80)](z80); }
void prefixED(Z80& z80) { tables().ed[fetchPrefixed(z80)](z80); }
void prefixDD(Z80& z80) { tables().dd[fetchPrefixed(z80)](z80); }
void prefixFD(Z80& z80) { tables().fd[fetchPrefixed(z80)](z80); }

}  // namespace

void fillTables() {
  Z80::Tables& all = tables();
  for (Z80::Handler* table : {all.main, all.cb, all.ed, all.dd, all.fd, all.ddcb, all.fdcb})
    for (int op = 0; op < 256; ++op) table[op] = &emptyHandler;
  fillMainTable();
  fillCbTable();
  fillEdTable();
  fillIndexTables();
}

void fillMainTable() {
  Z80::Handler* t = tables().main;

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

}  // namespace Z80_HANDLER_SET
}  // namespace z80ops
