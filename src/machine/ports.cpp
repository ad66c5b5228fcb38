#include "machine/ports.h"

#include "machine/memory_map.h"
#include "chips/fdc.h"
#include "chips/ppi.h"
#include "chips/crtc.h"
#include "chips/gate_array.h"

namespace Ports {

uint8_t in(uint16_t port) {
  const uint8_t high = port >> 8;
  if ((high & 0x43) == 0x03) return crtc.readRegister();
  if ((port & 0x0800) == 0) {
    switch (high & 3) {
      case 0: return ppi.readPortA();
      case 1: return ppi.readPortB();
      case 2: return ppi.readPortC();
      default: break;  // A9 A8 = 11 selects no PPI port: the FDC rules decide
    }
  }
  if (port & 0x0480) return 0xFF;
  if ((port & 0x0100) == 0) return 0xFF;
  return (port & 1) ? fdc.readData() : fdc.readStatus();
}

void out(uint16_t port, uint8_t value) {
  const uint8_t high = port >> 8;
  if ((port & 0x4000) == 0) {
    switch (high & 3) {
      case 0: crtc.selectRegister(value); break;
      case 1: crtc.writeRegister(value); break;
      default: break;
    }
  }
  if ((port & 0xC000) == 0x4000) {
    switch (value >> 6) {
      case 0: gateArray.selectPen(value & 0x3F); break;
      case 1: gateArray.setInk(value & 0x3F); break;
      case 2: gateArray.setModeAndRom(value); break;
      default: memoryMap.setRamConfig(value); break;
    }
  }
  if ((port & 0x2000) == 0) memoryMap.selectUpperRom(value);
  if ((port & 0x0800) == 0) {
    switch (high & 3) {
      case 0: ppi.writePortA(value); break;
      case 1: break;  // port B is an input
      case 2: ppi.writePortC(value); break;
      default: ppi.writeControl(value); break;
    }
  }
  if ((port & 0x0480) == 0) {
    if ((port & 0x0100) == 0) fdc.writeMotor(value);
    else if (port & 1) fdc.writeData(value);
  }
}

}  // namespace Ports
