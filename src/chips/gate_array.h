// GateArray: the CPC's Gate Array, as far as the video and interrupts go.
//
// The Gate Array turns the bytes the CRTC addresses into pixels, holds the 16
// pens and the border colour, the screen mode and the ROM enables, and counts
// scan lines for the raster interrupt. The Z80 writes it through port &7Fxx;
// bits 7-6 of the byte choose the function (the port decoder dispatches):
//
//   function  bits          effect
//   0 pen     4-0           select pen 0-15; 16-31 select the border
//   1 ink     4-0           colour of the selected pen or border (bit 5 ignored)
//   2 mode    1-0 mode      screen mode (3 is drawn as 0)
//             2 / 3         1 disables the lower / upper ROM (memory map)
//             4             1 resets the interrupt counter and clears irq
//   3 RAM     5-0           RAM configuration: the memory map's
//
// Colours and modes are not held here: each change goes into the display list
// at the moment the Z80 makes it, and the renderer applies it there, so it
// shows from the next scan line. The raster interrupt: lineTick() runs once
// per scan line (first thing in the CRTC's line step); irq rises every 52
// lines, resynchronised one line after VSync starts, six times in the
// firmware's 312-line frame. The Z80 clears irq when it takes the interrupt.
#pragma once

#include <cstdint>

class GateArray {
public:
  void selectPen(uint8_t value);
  void setInk(uint8_t value);
  void setModeAndRom(uint8_t value);
  void lineTick();

  uint8_t selectedPen = 0;       // 0-15 a pen, 16-31 the border
  uint8_t GAcnt = 0;             // scan lines since the last interrupt or reset, 0-51
  bool requestNextLine = false;  // raise irq at the next line tick
  uint8_t irq = 0;               // interrupt request line to the Z80
  bool vsyncSeen = false;        // the CRTC's VSync at the previous line tick
};

extern GateArray gateArray;
