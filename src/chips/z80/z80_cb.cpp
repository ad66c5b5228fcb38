// The CB page: rotates and shifts, BIT, RES and SET on B C D E H L (HL) A.
// The opcode splits into group (bits 7-6), selector y (bits 5-3) and operand
// code z (bits 2-0). Fetch and prefix are 2 units; (HL) adds 2 (BIT: 1).
#include "z80_hl_ops.h"

namespace z80ops {
inline namespace Z80_HANDLER_SET {
namespace {

template <int Group, int Y>
inline uint8_t bitOperation(Z80& z80, uint8_t v) {
  if constexpr (Group == 0) return rotateShift<Y>(z80, v);
  else if constexpr (Group == 2) return static_cast<uint8_t>(v & ~(1 << Y));
  else return static_cast<uint8_t>(v | 1 << Y);
}

template <int Op>
void cbInstruction(Z80& z80) {
  constexpr int group = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
  if constexpr (z == 6) {
    const uint16_t address = z80.HL;
    const uint8_t m = read8(z80, address);
    if constexpr (group == 1) {
      testBit<y>(z80, m);
      addUnits(z80, 1);
    } else {
      write8(z80, address, bitOperation<group, y>(z80, m));
      addUnits(z80, 2);
    }
  } else {
    uint8_t& r = reg8<useHL, z>(z80);
    if constexpr (group == 1) testBit<y>(z80, r);
    else r = bitOperation<group, y>(z80, r);
  }
}

}  // namespace

void fillCbTable() {
  forEachOpcode<256>([]<int Op>() { tables().cb[Op] = &cbInstruction<Op>; });
}

}  // namespace Z80_HANDLER_SET
}  // namespace z80ops
