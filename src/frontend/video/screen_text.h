// Screen text: the CPC screen read back as characters.
//
// Reads the screen memory the way the CRTC lays it out (start address, HDisp
// characters per line, VDisp rows, raster lines 0-7 of each row, the 2 KB
// block wrap) in the screen mode given (the one the renderer last applied), and matches every
// character cell (8x8 pixels: 4 bytes in mode 0, 2 in mode 1, 1 in mode 2)
// against the firmware's character set in the lower ROM (8 bytes per
// character from &3800), in either polarity and whatever its two pens are.
// A cell that matches no printable character reads as a space when it is one
// colour, else as '?'. Used by zuno-batch and the tests; it changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Cpc;

// One line per character row, trailing blanks trimmed.
std::vector<std::string> screenTextLines(const Cpc& cpc, uint8_t screenMode);
// The same lines joined, each ended by '\n'.
std::string screenText(const Cpc& cpc, uint8_t screenMode);
