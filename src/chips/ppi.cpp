#include "chips/ppi.h"

void Ppi::writePortC(uint8_t value) {
  keyboardRow = value & 0x0F;
  psgFunction = value & 0xC0;
}

void Ppi::writeControl(uint8_t value) {
  if (value & 0x80) {
    // Mode word: only port A's direction is taken; it clears no latch.
    portAInput = (value & 0x10) != 0;
    return;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
  uint8_t portC = readPortC();
  if (value & 1) portC |= bit;
  else portC &= static_cast<uint8_t>(~bit);
  writePortC(portC);
}
