// The main-page instructions that DD and FD turn into IX and IY forms, written
// once over the register they work on (useHL, useIX, useIY). The main page
// instantiates them on HL; the DD and FD pages on IX and IY, where H and L
// as operands become the index halves, (HL) becomes (IX+d) with d read right
// after the opcode, and an (IX+d) form takes 2 units more than its (HL) form
// (the prefix's own unit is counted by the prefix). Internal to src/z80.
//
// Each handler adds the units of its instruction beyond the opcode fetch.
#pragma once

#include <utility>

#include "z80_ops.h"

namespace z80ops {
inline namespace Z80_HANDLER_SET {

// LD r,r' (40-7F except 76). With a memory operand the register side is
// always plain H or L, also under DD and FD.
template <int X, int Dst, int Src>
void ldRegReg(Z80& z80) {
  if constexpr (Dst == 6) {
    const uint16_t address = memoryOperand<X>(z80);
    const uint8_t value = reg8<useHL, Src>(z80);
    write8(z80, address, value);
    noteOperand<X>(z80, value);
    addUnits(z80, 1 + indexedExtra<X>);
  } else if constexpr (Src == 6) {
    reg8<useHL, Dst>(z80) = read8(z80, memoryOperand<X>(z80));
    addUnits(z80, 1 + indexedExtra<X>);
  } else {
    reg8<X, Dst>(z80) = reg8<X, Src>(z80);
  }
}

// ADD ADC SUB SBC AND XOR OR CP with an operand code (80-BF).
template <int X, int Op, int Src>
void aluReg(Z80& z80) {
  if constexpr (Src == 6) {
    alu<Op>(z80, read8(z80, memoryOperand<X>(z80)));
    addUnits(z80, 1 + indexedExtra<X>);
  } else {
    alu<Op>(z80, reg8<X, Src>(z80));
  }
}

// INC r, DEC r (04 05 0C 0D ... 3C 3D), INC (HL), DEC (HL) (34 35).
template <int X, int Code, bool Decrement>
void incDecReg(Z80& z80) {
  if constexpr (Code == 6) {
    const uint16_t address = memoryOperand<X>(z80);
    const uint8_t m = read8(z80, address);
    const uint8_t value = Decrement ? dec8(z80, m) : inc8(z80, m);
    write8(z80, address, value);
    noteOperand<X>(z80, value);
    addUnits(z80, 2 + indexedExtra<X>);
  } else {
    uint8_t& r = reg8<X, Code>(z80);
    r = Decrement ? dec8(z80, r) : inc8(z80, r);
  }
}

// LD r,n (06 0E ... 3E) and LD (HL),n (36); the displacement precedes n.
template <int X, int Code>
void ldRegImmediate(Z80& z80) {
  if constexpr (Code == 6) {
    const uint16_t address = memoryOperand<X>(z80);
    const uint8_t value = fetch8(z80);
    write8(z80, address, value);
    noteOperand<X>(z80, value);
    addUnits(z80, 2 + indexedExtra<X>);
  } else {
    reg8<X, Code>(z80) = fetch8(z80);
    addUnits(z80, 1);
  }
}

// LD ss,nn (01 11 21 31).
template <int X, int Ss>
void ldPairImmediate(Z80& z80) {
  reg16ss<X, Ss>(z80) = fetch16(z80);
  addUnits(z80, 2);
}

// INC ss, DEC ss (03 13 23 33, 0B 1B 2B 3B): no flags.
template <int X, int Ss, bool Decrement>
void incDecPair(Z80& z80) {
  uint16_t& r = reg16ss<X, Ss>(z80);
  r = static_cast<uint16_t>(Decrement ? r - 1 : r + 1);
  addUnits(z80, 1);
}

// ADD HL,ss (09 19 29 39).
template <int X, int Ss>
void addPair(Z80& z80) {
  uint16_t& d = indexPair<X>(z80);
  d = add16(z80, d, reg16ss<X, Ss>(z80));
  addUnits(z80, 2);
}

// LD (nn),HL (22) and LD HL,(nn) (2A).
template <int X>
void storePair(Z80& z80) {
  write16(z80, fetch16(z80), indexPair<X>(z80));
  addUnits(z80, 4);
}

template <int X>
void loadPair(Z80& z80) {
  indexPair<X>(z80) = read16(z80, fetch16(z80));
  addUnits(z80, 4);
}

// POP qq, PUSH qq (C1 D1 E1 F1, C5 D5 E5 F5): BC DE HL AF.
template <int X, int Qq>
inline uint16_t& reg16qq(Z80& z80) {
  if constexpr (Qq == 3) return z80.AF;
  else return reg16ss<X, Qq>(z80);
}

template <int X, int Qq>
void popPair(Z80& z80) {
  reg16qq<X, Qq>(z80) = pop(z80);
  addUnits(z80, 2);
}

template <int X, int Qq>
void pushPair(Z80& z80) {
  push(z80, reg16qq<X, Qq>(z80));
  addUnits(z80, 3);
}

// EX (SP),HL (E3), JP (HL) (E9), LD SP,HL (F9).
template <int X>
void exchangeStackTop(Z80& z80) {
  uint16_t& r = indexPair<X>(z80);
  const uint16_t top = read16(z80, z80.SP);
  writeStack16(z80, z80.SP, r);
  r = top;
  addUnits(z80, 5);
}

template <int X>
void jumpPair(Z80& z80) {
  z80.PC = indexPair<X>(z80);
}

template <int X>
void loadStackPointer(Z80& z80) {
  z80.SP = indexPair<X>(z80);
  addUnits(z80, 1);
}

// Instantiation over all opcodes of a group: calls f.template operator()<I>()
// for I = 0 .. N-1.
template <int N, typename F>
inline void forEachOpcode(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f.template operator()<I>(), ...); }
  (std::make_integer_sequence<int, N>{});
}

// Whether an operand code has its own form under DD and FD: only H, L and
// (HL) (codes 4, 5, 6) do. On the main page every code counts.
template <int X>
constexpr bool ownForm(int code) {
  return X == useHL || code == 4 || code == 5 || code == 6;
}

// Stores the handlers of the opcodes DD and FD change (X = useIX, useIY), or
// of the whole groups on the main page (X = useHL).
template <int X>
void fillHlGroups(Z80::Handler* table) {
  forEachOpcode<64>([&]<int I>() {
    constexpr int dst = I >> 3, src = I & 7;
    if constexpr (!(dst == 6 && src == 6) && (ownForm<X>(dst) || ownForm<X>(src)))
      table[0x40 + I] = &ldRegReg<X, dst, src>;
  });
  forEachOpcode<64>([&]<int I>() {
    constexpr int op = I >> 3, src = I & 7;
    if constexpr (ownForm<X>(src)) table[0x80 + I] = &aluReg<X, op, src>;
  });
  forEachOpcode<8>([&]<int Y>() {
    if constexpr (ownForm<X>(Y)) {
      table[Y << 3 | 4] = &incDecReg<X, Y, false>;
      table[Y << 3 | 5] = &incDecReg<X, Y, true>;
      table[Y << 3 | 6] = &ldRegImmediate<X, Y>;
    }
  });

  // 16-bit forms: only the HL entries have IX and IY forms.
  forEachOpcode<4>([&]<int Ss>() {
    if constexpr (X == useHL || Ss == 2) {
      table[Ss << 4 | 0x01] = &ldPairImmediate<X, Ss>;
      table[Ss << 4 | 0x03] = &incDecPair<X, Ss, false>;
      table[Ss << 4 | 0x0B] = &incDecPair<X, Ss, true>;
      table[Ss << 4 | 0xC1] = &popPair<X, Ss>;
      table[Ss << 4 | 0xC5] = &pushPair<X, Ss>;
    }
    table[Ss << 4 | 0x09] = &addPair<X, Ss>;  // ADD IX,BC/DE/IX/SP all exist
  });
  table[0x22] = &storePair<X>;
  table[0x2A] = &loadPair<X>;
  table[0xE3] = &exchangeStackTop<X>;
  table[0xE9] = &jumpPair<X>;
  table[0xF9] = &loadStackPointer<X>;
}

}  // namespace Z80_HANDLER_SET
}  // namespace z80ops
