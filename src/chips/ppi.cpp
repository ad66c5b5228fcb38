#include "ppi.h"

void Ppi::writeControl(uint8_t value) {
  if (value & 0x80) {
    portAInput = (value & 0x10) != 0;
    portCUpperInput = (value & 0x08) != 0;
    portBInput = (value & 0x02) != 0;
    portCLowerInput = (value & 0x01) != 0;
    portALatch = 0;
    portBLatch = 0;
    portCLatch = 0;
    return;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
  if (value & 1) portCLatch |= bit;
  else portCLatch &= static_cast<uint8_t>(~bit);
}
