// Ppi: the 8255 PPI (programmable peripheral interface), the CPC's link to
// the sound chip, the keyboard, the CRTC's vertical sync, the cassette and a
// few fixed configuration lines.
//
// The chip is three 8-bit ports and a control register. It keeps a latch
// for each port and the direction the last mode word gave each part; what
// its pins mean is the machine's business (machine/ports.cpp), which gives
// the levels on the input pins when a port is read and looks at the output
// latches after every write.
//
// Wiring on the CPC (ports decoded on A11 = 0, A9 A8 selecting the port):
//   0xF4xx  port A   data bus of the AY-3-8912 sound chip (in or out)
//   0xF5xx  port B   input: VSync, cassette in, printer busy, fixed links
//   0xF6xx  port C   output: keyboard row, cassette motor and write line,
//                    the sound chip's BDIR/BC1 lines
//   0xF7xx  control  mode word, or bit set/reset of port C
//
// Control word:
//   bit 7 = 1  mode word: 4 port A input, 3 port C upper half input,
//              1 port B input, 0 port C lower half input (bits 6-5 and 2,
//              the modes 1 and 2, are not emulated); every output latch
//              is reset to 0, as the 8255 does (the PPI inside the Plus's
//              ASIC keeps them: keepLatchesOnMode)
//   bit 7 = 0  port C bit (v >> 1) & 7 := v & 1 (in the latch, whatever the
//              half's direction)
//
// A port or half set as an input reads the levels on its pins; one set as an
// output reads back its latch. Not emulated: the 8255's strobed modes 1 and
// 2. All state starts at 0 (port A an output, B an input, C an output, as
// the firmware sets it) and survives a machine reset.
//
// State, private: the three latches and the four directions. The machine
// sees them through the reads, portCOutput, controlWord and the latch
// accessors; a snapshot restores the latches through the writes and keeps
// port A's direction through state().
#pragma once

#include <cstdint>

class Ppi {
public:
  // Each read is given the levels on the port's pins.
  uint8_t readPortA(uint8_t pins) const { return aInput ? pins : latchA; }
  uint8_t readPortB(uint8_t pins) const { return bInput ? pins : latchB; }
  uint8_t readPortC(uint8_t pins) const {
    const uint8_t inputs = static_cast<uint8_t>((cUpperInput ? 0xF0 : 0) | (cLowerInput ? 0x0F : 0));
    return static_cast<uint8_t>((pins & inputs) | (latchC & ~inputs));
  }
  void writePortA(uint8_t value) { latchA = value; }
  void writePortB(uint8_t value) { latchB = value; }
  void writePortC(uint8_t value) { latchC = value; }
  void writeControl(uint8_t value);
  // The Plus's ASIC: a mode word sets the directions but keeps the output
  // latches (the wiring, not saved).
  void keepLatchesOnMode(bool keep) { keepLatches = keep; }

  // What port C drives on its pins: the latch where the half is an output,
  // 0 where it is an input (the CPC's lines there then stay inactive).
  uint8_t portCOutput() const {
    const uint8_t outputs = static_cast<uint8_t>((cUpperInput ? 0 : 0xF0) | (cLowerInput ? 0 : 0x0F));
    return static_cast<uint8_t>(latchC & outputs);
  }
  // The last mode word as the control register holds it (bit 7 set).
  uint8_t controlWord() const {
    return static_cast<uint8_t>(0x80 | (aInput ? 0x10 : 0) | (cUpperInput ? 0x08 : 0) | (bInput ? 0x02 : 0) |
                                (cLowerInput ? 0x01 : 0));
  }
  // Port A's direction and the output latches of ports A and C.
  bool portAInput() const { return aInput; }
  uint8_t portALatch() const { return latchA; }
  uint8_t portCLatch() const { return latchC; }

  // What a snapshot keeps besides the latches and the mode word, which it
  // restores through the ports: port A's direction (it decides who drives
  // the sound chip's bus). Io is called with each field (see Crtc::state).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
  }

private:
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.aInput);
  }

  bool aInput = false;
  bool bInput = true;
  bool cUpperInput = false;
  bool cLowerInput = false;
  bool keepLatches = false;
  uint8_t latchA = 0;
  uint8_t latchB = 0;
  uint8_t latchC = 0;
};
