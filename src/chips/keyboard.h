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
// The front end rebuilds the matrix from the PC keyboard once per 50 Hz
// tick (releaseAll, then press for every key held), so the emulated machine
// sees a stable snapshot between ticks. The matrix remembers which rows were
// read since the front end last took them (takeRowsRead), so that a key
// pressed and released between two scans can be held until the firmware has
// seen it.
//
// State, private: the matrix, the selected row and the rows read. Outside
// see it through row() and selectedRow(); a snapshot keeps the selected row
// (state(), the keys being the PC's).
#pragma once

#include <cstdint>

class Keyboard {
public:
  // Port C bits 0-3: the row the next read returns.
  void selectRow(uint8_t row) { selected = row & 0x0F; }
  uint8_t readRow() {
    rowsRead = static_cast<uint16_t>(rowsRead | 1u << selected);
    return matrix[selected];
  }
  void releaseAll() {
    for (uint8_t& row : matrix) row = 0xFF;
  }
  // Holds down, or lets go of, the key at row 0-9, bit 0-7.
  void press(int row, int bit) { matrix[row & 15] &= static_cast<uint8_t>(~(1u << (bit & 7))); }
  void release(int row, int bit) { matrix[row & 15] |= static_cast<uint8_t>(1u << (bit & 7)); }
  // The rows read since the last call (bit n: row n), for the front end.
  uint16_t takeRowsRead() {
    const uint16_t read = rowsRead;
    rowsRead = 0;
    return read;
  }

  // Row 0-15 as the matrix holds it (a bit is 0 while its key is held).
  uint8_t row(int index) const { return matrix[index & 15]; }
  uint8_t selectedRow() const { return selected; }

  // What a snapshot keeps: the selected row (the keys are the PC's, held
  // anew). io(field) for each field; read back, the row is kept in 0-15.
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    selected &= 0x0F;
  }

private:
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.selected);
  }

  uint8_t matrix[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t selected = 0;
  uint16_t rowsRead = 0;  // bit n: row n was read since the front end last took them
};
