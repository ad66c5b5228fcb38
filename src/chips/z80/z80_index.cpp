// The index pages: DD op and FD op (IX and IY in place of HL), DD CB d op and
// FD CB d op (bit instructions on (IX+d), with the undocumented copy of the
// result into a register). IX and IY share every line of code: the handlers
// are instantiated over the index register (useIX, useIY).
#include "z80_hl_ops.h"

namespace z80ops {
inline namespace Z80_HANDLER_SET {
namespace {

// A DD or FD followed by another DD or FD: the first prefix is a step of its
// own (1 unit, one R increment) and the second is fetched again by the next
// step, where it takes effect (the last prefix wins). Units and R come out as
// for one long chain, but memory full of prefixes cannot hold the run loop
// beyond its budget. As inside a chain, no interrupt is taken before the
// next fetch: the EI delay holds it off for one step.
void redundantPrefix(Z80& z80) {
  z80.PC = static_cast<uint16_t>(z80.PC - 1);
  z80.R = static_cast<uint8_t>(z80.R - 1);
  z80.units = static_cast<uint8_t>(z80.units - 1);
  z80.eiDelay = 1;
}

template <int X>
Z80::Handler* bitPage() {
  return X == useIX ? tables().ddcb : tables().fdcb;
}

// DD CB d op with op's bits 7-3 = Op5: group (bits 7-6) and selector y.
// Rotates, shifts, RES and SET leave their result in the operand byte.
template <int X, int Op5>
void indexedBitInstruction(Z80& z80) {
  constexpr int group = Op5 >> 3, y = Op5 & 7;
  const uint16_t address = static_cast<uint16_t>(indexPair<X>(z80) + scratch<X>(z80).displacement);
  const uint8_t m = read8(z80, address);
  if constexpr (group == 1) {
    testBit<y>(z80, m);
    addUnits(z80, 1);
  } else {
    uint8_t result;
    if constexpr (group == 0) result = rotateShift<y>(z80, m);
    else if constexpr (group == 2) result = static_cast<uint8_t>(m & ~(1 << y));
    else result = static_cast<uint8_t>(m | 1 << y);
    scratch<X>(z80).operand = result;
    write8(z80, address, result);
    addUnits(z80, 2);
  }
}

// DD CB: the displacement comes before the sub-opcode. Only the DD and CB
// bytes count in R. Every form but BIT and the (IX+d)-only codes (bits 2-0 =
// 6) also copies the result into B C D E H L or A.
template <int X>
void indexedBitPrefix(Z80& z80) {
  const int8_t d = static_cast<int8_t>(z80.read8(z80.PC));
  const uint8_t op = z80.read8(static_cast<uint16_t>(z80.PC + 1));
  z80.PC = static_cast<uint16_t>(z80.PC + 2);
  addUnits(z80, 3);
  scratch<X>(z80).displacement = d;
  bitPage<X>()[op](z80);
  if ((op & 0xC0) == 0x40) return;
  const uint8_t result = scratch<X>(z80).operand;
  switch (op & 7) {
    case 0: z80.B = result; break;
    case 1: z80.C = result; break;
    case 2: z80.D = result; break;
    case 3: z80.E = result; break;
    case 4: z80.H = result; break;
    case 5: z80.L = result; break;
    case 7: z80.A = result; break;
    default: break;
  }
}

template <int X>
void fillIndexPages() {
  Z80::Handler* page = X == useIX ? tables().dd : tables().fd;
  fillHlGroups<X>(page);
  page[0xCB] = &indexedBitPrefix<X>;
  page[0xDD] = &redundantPrefix;
  page[0xFD] = &redundantPrefix;
  // Everything else runs the main-page instruction, 1 unit later.
  for (int op = 0; op < 256; ++op)
    if (page[op] == &emptyHandler) page[op] = tables().main[op];

  Z80::Handler* bits = bitPage<X>();
  forEachOpcode<32>([&]<int Op5>() {
    for (int z = 0; z < 8; ++z) bits[Op5 << 3 | z] = &indexedBitInstruction<X, Op5>;
  });
}

}  // namespace

void fillIndexTables() {
  fillIndexPages<useIX>();
  fillIndexPages<useIY>();
}

}  // namespace Z80_HANDLER_SET
}  // namespace z80ops
