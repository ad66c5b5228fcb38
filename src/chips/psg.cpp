#include "chips/psg.h"

#include "chips/keyboard.h"

Psg psg;

void Psg::writeRegister(uint8_t index, uint8_t value) {
  if (index > 13) return;
  registers[index] = value;
}

uint8_t Psg::readRegister(uint8_t index) {
  if (index == 14) return keyboard.readRow();
  if (index > 15) return 0xFF;
  return registers[index];
}
