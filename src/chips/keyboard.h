// Keyboard: the CPC keyboard matrix, rebuilt from the PC keyboard every tick.
//
// The CPC keyboard is 10 rows of 8 keys (row 9 also carries the joystick).
// The firmware selects a row with PPI port C bits 0-3 and reads it through
// sound-chip register 14; a bit is 0 while its key is held. Rows 10-15 can be
// selected too and always read 0xFF.
//
//   row  bit 0     1        2      3      4      5       6       7
//    0   Up        Right    Down   f9     f6     f3      Enter   f.
//    1   Left      Copy     f7     f8     f5     f1      f2      f0
//    2   Clr       [ {      Return ] }    f4     Shift   \ `     Control
//    3   ^ £       - =      @ |    P      ; +    : *     / ?     . >
//    4   0 _       9 )      O      I      L      K       M       , <
//    5   8 (       7 '      U      Y      H      J       N       Space
//    6   6 &       5 %      R      T      G      F       B       V
//    7   4 $       3 #      E      W      S      D       C       X
//    8   1 !       2 "      Esc    Q      Tab    A       CapsLk  Z
//    9   Joy up    Joy dn   Joy lt Joy rt Fire 2 Fire 1  spare   Del
//
// Each CPC key comes from one physical PC key (keyMap in keyboard.cpp), by
// position rather than legend: the keypad gives the CPC function keys, left
// Alt is Copy, the grey Delete is Clr and Backspace is Del; Scroll Lock, End,
// Insert, Page Up, Home, Page Down and Print Screen are the joystick. Right
// Shift, the backquote key and right Ctrl also press Shift, Esc and Control.
//
// The matrix changes only in scan(), once per 50 Hz tick, so the emulated
// machine sees a stable snapshot between ticks; a key pressed and released
// between two scans is never seen.
#pragma once

#include <cstdint>

#include "frontend/host.h"

class Keyboard {
public:
  // Start-up: takes over the PC keyboard (the lock keys stop switching the
  // lights, which belong to the disk motor) and logs "KEYBOARD: initialized".
  void install();
  // Port C bits 0-3: the row the next read returns.
  void selectRow(uint8_t row);
  uint8_t readRow();
  // Rebuilds the matrix from the PC key state.
  void scan();

  uint8_t matrix[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t selectedRow = 0;
};

// The PC key that presses the CPC key at row / bit of the matrix (rows 0-9),
// as the scan maps it; PcKey::None outside the matrix.
PcKey pcKeyForMatrix(int row, int bit);

extern Keyboard keyboard;
