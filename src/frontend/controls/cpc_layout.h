// The CPC keyboard as the PC's keys lay it out: each PC key presses the CPC
// key at the same place on the keyboard rather than the one of the same
// legend, given as a position in the CPC keyboard matrix (chips/keyboard.h).
#pragma once

#include "frontend/host/pc_keys.h"

// The CPC key a PC key presses: row 0-9 and bit 0-7 of the matrix; false
// for a key that presses none (the emulator's own keys, for instance).
bool cpcKeyOf(PcKey key, int& row, int& bit);
// The PC key that presses the CPC key at row / bit (the first in the
// table where several do); PcKey::None outside the matrix.
PcKey pcKeyForMatrix(int row, int bit);
