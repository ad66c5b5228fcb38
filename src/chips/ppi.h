// Ppi: the 8255 PPI, the CPC's link to the sound chip, the keyboard, the
// CRTC's vertical sync and a few fixed configuration lines.
//
// Wiring on the CPC (ports decoded on A11 = 0, A9 A8 selecting the port):
//   0xF4xx  port A   data bus of the AY-3-8912 sound chip (in or out)
//   0xF5xx  port B   input: VSync and fixed links (read only)
//   0xF6xx  port C   output: keyboard row and the sound chip's BDIR/BC1 lines
//   0xF7xx  control  mode word, or bit set/reset of port C
//
// Port B bits:   7 cassette in (0)  6 printer busy (0)  5 expansion (1)
//                4 50 Hz (1)  3-1 distributor 7 (111)  0 VSync
// Port C bits:   7 BDIR  6 BC1   5 cassette write  4 tape motor   3-0 row
//                BDIR/BC1: 00 inactive, 01 read, 10 write, 11 latch address
// Control word:  bit 7 = 1: mode word, only bit 4 (port A is an input) counts
//                bit 7 = 0: port C bit (v >> 1) & 7 := v & 1
//
// Emulated: port A's direction and latch, the keyboard row, the sound chip's
// function lines and what they do to its register file (psg.h). Not emulated:
// the 8255's modes 1 and 2, port B or C direction changes, the cassette and
// printer lines (port C bits 4 and 5 are not stored and read 0). All state
// starts at 0 and survives a machine reset.
#pragma once

#include <cstdint>

class Ppi {
public:
  // Start-up: installs the keyboard. Shutdown releases nothing.
  void init();
  void shutdown();

  uint8_t readPortA();
  uint8_t readPortB();
  uint8_t readPortC();
  void writePortA(uint8_t value);
  void writePortC(uint8_t value);
  void writeControl(uint8_t value);

  bool portAInput = false;   // the last mode word had bit 4 set
  uint8_t portALatch = 0;    // last byte written to port A, whatever its direction
  uint8_t keyboardRow = 0;   // port C bits 0-3
  uint8_t psgFunction = 0;   // port C bits 6-7 in place: 0x00, 0x40 read, 0x80 write, 0xC0 latch

private:
  // What the sound chip does with its BDIR/BC1 lines while port A drives it.
  void soundChipAction();
};

extern Ppi ppi;
// The sound chip the PPI drives, until the machine owns both.
class Psg;
extern Psg psg;
