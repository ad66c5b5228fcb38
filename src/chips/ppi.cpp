/*
 * Decodes a control byte into new port directions or a one-bit change to port C's latch.
 */
#include "ppi.h"

void Ppi::writeControl(uint8_t value) {
  if (value & 0x80) {
    aInput = (value & 0x10) != 0;
    cUpperInput = (value & 0x08) != 0;
    bInput = (value & 0x02) != 0;
    cLowerInput = (value & 0x01) != 0;
    if (keepLatches) return;
    latchA = 0;
    latchB = 0;
    latchC = 0;
    return;
  }
  // Value 0x0F sets bit 7; 0x0E clears it.
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
  if (value & 1) latchC |= bit;
  else latchC &= static_cast<uint8_t>(~bit);
}
