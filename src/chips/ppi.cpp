#include "chips/ppi.h"

#include "chips/keyboard.h"
#include "chips/psg.h"
#include "chips/crtc.h"

Ppi ppi;
Psg psg;

namespace {
constexpr uint8_t functionWrite = 0x80;
constexpr uint8_t functionLatch = 0xC0;
}  // namespace

void Ppi::init() { keyboard.install(); }

void Ppi::shutdown() {}

void Ppi::soundChipAction() {
  // Reads need no action: the chip's register drives the bus whenever port A
  // is an input, so the read function code itself is never looked at.
  if (psgFunction == functionWrite) psg.writeRegister(psg.selected, portALatch);
  else if (psgFunction == functionLatch) psg.selected = portALatch;
}

uint8_t Ppi::readPortA() { return portAInput ? psg.readRegister(psg.selected, keyboard.readRow()) : portALatch; }

uint8_t Ppi::readPortB() { return crtc.vsyncActive ? 0x3F : 0x3E; }

uint8_t Ppi::readPortC() { return static_cast<uint8_t>(psgFunction | keyboardRow); }

void Ppi::writePortA(uint8_t value) {
  portALatch = value;
  if (!portAInput) soundChipAction();
}

void Ppi::writePortC(uint8_t value) {
  keyboardRow = value & 0x0F;
  psgFunction = value & 0xC0;
  keyboard.selectRow(keyboardRow);
  if (!portAInput) soundChipAction();
}

void Ppi::writeControl(uint8_t value) {
  if (value & 0x80) {
    // Mode word: only port A's direction is taken; it clears no latch.
    portAInput = (value & 0x10) != 0;
    if (!portAInput) soundChipAction();
    return;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
  uint8_t portC = readPortC();
  if (value & 1) portC |= bit;
  else portC &= static_cast<uint8_t>(~bit);
  writePortC(portC);
}
