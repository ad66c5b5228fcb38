// The CPC's I/O port decoder, the machine's side of every IN and OUT.
//
// The CPC selects its devices by single lines of the 16-bit port address, not
// by whole port numbers, so one address can reach several devices at once.
// IN A,(n) and OUT (n),A put A on the high byte; the (C) forms put B there.
//
//   device            selected when         function (by)
//   CRTC              A14 = 0               A9 A8: 00 select, 01 write, 11 read,
//                                           10 status (type 1 only)
//   Gate Array        A15 = 0, A14 = 1      value bits 7-6 (write only)
//   upper ROM select  A13 = 0               (write only)
//   PPI               A11 = 0               A9 A8: port A, B, C, control
//   FDC               A10 = 0, A7 = 0       A8 A0: 0x motor, 10 status, 11 data
//                                           (664, 6128, 464 with the DDI-1), at
//                                           the unit of the access
//
// Unselected reads give 0xFF; unselected writes are dropped.
//
// The PPI's pins on the CPC:
//   port A  the sound chip's data bus: register 14 is the keyboard row
//   port B  7 cassette in  6 printer busy (0)  5 expansion (1)  4 50 Hz (1)
//           3-1 distributor (111)  0 VSync
//   port C  7 BDIR  6 BC1  5 cassette write  4 cassette motor  3-0 keyboard row
//           BDIR/BC1: 00 inactive, 01 read, 10 write, 11 latch address
// After every write to the PPI the machine looks at what port C drives.
// Port B bit 7 and port C bits 4-5 are the tape deck's (tape_deck.h).
#include "machine/cpc.h"

uint8_t Cpc::portIn(uint16_t port) {
  const uint8_t high = port >> 8;
  if ((high & 0x43) == 0x03) return crtc.readRegister();
  if ((high & 0x43) == 0x02 && crtc.type() == 1) return crtc.readStatus();
  if ((high & 0x43) == 0x02 && crtc.type() == 3) return crtc.readRegister();
  if ((port & 0x0800) == 0) {
    switch (high & 3) {
      case 0: return ppi.readPortA(psg.readRegister(psg.selectedRegister(), keyboard.readRow()));
      case 1:
        if (cassetteLines)
          cassetteIn = tapeDeck.readLevel(lineStart + static_cast<uint64_t>(ioUnitInLine > 0 ? ioUnitInLine : 0));
        return ppi.readPortB(portBPins());
      case 2: return ppi.readPortC(0xFF);  // nothing outside drives port C
      default: break;                      // A9 A8 = 11 selects no PPI port: the FDC rules decide
    }
  }
  if (!diskInterface || (port & 0x0480)) return 0xFF;
  if ((port & 0x0100) == 0) return 0xFF;
  const uint64_t time = lineStart + static_cast<uint64_t>(ioUnitInLine > 0 ? ioUnitInLine : 0);
  return (port & 1) ? fdc.readData(time) : fdc.readStatus(time);
}

void Cpc::portOut(uint16_t port, uint8_t value) {
  const uint8_t high = port >> 8;
  if ((port & 0x4000) == 0) {
    switch (high & 3) {
      case 0:
        crtc.selectRegister(value);
        if (plus) asic.crtcSelectWritten(value);
        break;
      case 1: crtc.writeRegister(value); break;
      default: break;
    }
  }
  if ((port & 0xC000) == 0x4000) gateArrayWrite(value);
  if ((port & 0x2000) == 0) {
    memory.selectUpperRom(value);
    refreshPages();
  }
  if ((port & 0x0800) == 0) {
    switch (high & 3) {
      case 0: ppi.writePortA(value); break;
      case 1: ppi.writePortB(value); break;  // reaches nothing: the CPC's port B pins are inputs
      case 2: ppi.writePortC(value); break;
      default: ppi.writeControl(value); break;
    }
    if ((high & 3) != 1) ppiOutputs();
  }
  if (diskInterface && (port & 0x0480) == 0) {
    const uint64_t time = lineStart + static_cast<uint64_t>(ioUnitInLine > 0 ? ioUnitInLine : 0);
    if ((port & 0x0100) == 0) fdc.writeMotor(value, time);
    else if (port & 1) fdc.writeData(value, time);
  }
}

void Cpc::gateArrayWrite(uint8_t value) {
  switch (value >> 6) {
    case 0: gateArray.selectPen(value & 0x3F); break;
    case 1: {
      // The colour shows from the character at which the write arrives.
      const int index = gateArray.setInk(value & 0x3F);
      if (plus) {
        asic.setInk(index, gateArray.ink(index));
        displayList.recordPlusColour(index, asic.colour(index), ioUnitInLine);
      } else if (index == GateArray::border) {
        displayList.recordBorderColour(gateArray.ink(index), ioUnitInLine);
      } else {
        displayList.recordPenColour(index, gateArray.ink(index), ioUnitInLine);
      }
      break;
    }
    case 2: {
      if (plus && (value & 0x20) && asic.unlocked()) {
        // RMR2: the lower ROM's cartridge page and place, the register page.
        asic.writeRmr2(value);
        plusMapping();
        break;
      }
      memory.setRomEnables(value);
      refreshPages();
      // The mode is latched at the next horizontal sync: this line's, unless
      // the write comes at or after it (or in the next line).
      const int lineLength = crtc.HTotal() + 1;
      const int syncUnit = crtc.HSPos() < lineLength ? crtc.HSPos() : lineLength;
      displayList.recordMode(value & 3, ioUnitInLine >= syncUnit);
      gateArray.setModeAndRom(value);
      if (plus) plusInterruptLine();
      break;
    }
    default:
      // The 464 and 664 have no banking hardware behind this function.
      if (ramBanking) {
        memory.setRamConfig(value);
        refreshPages();
      }
      break;
  }
}

uint8_t Cpc::portBPins() const {
  return static_cast<uint8_t>(0x3E | (crtc.vsyncActive() ? 0x01 : 0) | (cassetteIn ? 0x80 : 0));
}

// The lines port C drives, after any write to the PPI: the keyboard row,
// the cassette motor and write line (at the unit of the write) and, while
// port A drives the sound chip's bus, its function lines.
void Cpc::ppiOutputs() {
  keyboard.selectRow(ppi.portCOutput() & 0x0F);
  if (cassetteLines)
    tapeDeck.portC(ppi.portCOutput(), lineStart + static_cast<uint64_t>(ioUnitInLine > 0 ? ioUnitInLine : 0));
  if (!ppi.portAInput()) psgBus();
}

// What the sound chip does with its BDIR/BC1 lines while PPI port A drives
// its bus. Reads need no action: the chip's register drives the bus whenever
// port A is an input, so the read function code itself is never looked at.
void Cpc::psgBus() {
  const uint8_t function = ppi.portCOutput() & 0xC0;
  if (function == 0x80) {  // write
    soundUpTo(lineStart + static_cast<uint64_t>(ioUnitInLine > 0 ? ioUnitInLine : 0));
    psg.writeRegister(psg.selectedRegister(), ppi.portALatch());
  } else if (function == 0xC0) {  // latch address
    psg.selectRegister(ppi.portALatch());
  }
}
