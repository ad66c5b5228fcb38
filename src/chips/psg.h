// Psg: the register file of the AY-3-8912 sound chip.
//
// On the CPC the chip's data bus hangs on PPI port A and its BDIR/BC1 lines on
// PPI port C bits 7 and 6 (ppi.h); the chip's I/O port A (register 14) reads
// the keyboard row that PPI port C selects. No sound is produced: the
// registers hold what the firmware writes and nothing else happens.
//
//   0-1  tone A fine/coarse     6  noise period     8-10  volume A/B/C
//   2-3  tone B fine/coarse     7  mixer/I-O enable 11-12 envelope period
//   4-5  tone C fine/coarse                         13    envelope shape
//   14   I/O port A: the keyboard row (read only here)
//   15   I/O port B: not wired on the CPC (reads 0)
//
// Registers keep all 8 bits as written (the chip itself drops some). The
// selected register takes the whole byte latched, not only 4 bits; a selected
// number above 15 reads 0xFF, the value of a floating bus. All state starts at
// 0 and survives a machine reset.
#pragma once

#include <cstdint>

class Psg {
public:
  // Indexes above 13 are ignored: registers 14 and 15 cannot be written.
  void writeRegister(uint8_t index, uint8_t value);
  // Register 14 reads the chip's I/O port A (ioPortA): on the CPC the
  // keyboard row selected through PPI port C.
  uint8_t readRegister(uint8_t index, uint8_t ioPortA) const;

  uint8_t selected = 0;         // register number, latched from PPI port A
  uint8_t registers[16] = {};
};
