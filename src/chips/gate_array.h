// GateArray: the CPC's Gate Array, as far as the video and interrupts go.
//
// The Gate Array turns the bytes the CRTC addresses into pixels, holds the 16
// pens and the border colour, the screen mode and the ROM enables, and counts
// scan lines for the raster interrupt. The Z80 writes it through port &7Fxx;
// bits 7-6 of the byte choose the function (the machine's port decoder
// dispatches):
//
//   function  bits          effect
//   0 pen     4-0           select pen 0-15; 16-31 select the border
//   1 ink     4-0           colour of the selected pen or border (bit 5 ignored)
//   2 mode    1-0 mode      screen mode (3 is drawn as 0)
//             2 / 3         1 disables the lower / upper ROM (the machine
//                           passes them to the memory map)
//             4             1 resets the interrupt counter and clears irq
//   3 RAM     5-0           RAM configuration: the memory map's
//
// The inks and the mode are held here as last written; the machine also
// records each change in the display list at the character of the scan line
// at which the Gate Array receives it, and the renderer applies it there: an
// ink or border change shows from that character on. The Gate Array takes a
// new mode only at the next horizontal sync, so a mode change shows from the
// next line whose picture follows that sync.
// The horizontal sync: the Gate Array passes the CRTC's HSync on to the
// monitor 2 characters after it starts and cuts it after at most 4; a CRTC
// sync of 2 characters or less gives the monitor none (monitorSyncLength).
// The raster interrupt: lineTick() runs once per scan line, before the CRTC's
// line step, with the CRTC's VSync; irq rises every 52 lines,
// resynchronised one line after VSync starts, six times in the firmware's
// 312-line frame. The Z80's acknowledge clears irq.
//
// State, private: the selected pen, the 17 inks, the mode, the interrupt
// counter (GAcnt), the request and its pending next-line request, the
// VSync seen at the last tick. Accessors show them to the machine, the
// renderer (inks, mode) and the debugger; a snapshot sets pens, mode and the
// interrupt through the restore operations and keeps the rest in state().
#pragma once

#include <cstdint>

#include "trace.h"

class GateArray {
public:
  static constexpr int border = 16;  // index of the border in the inks

  void selectPen(uint8_t value);
  // Stores the colour of the selected pen or the border; returns its index
  // (0-15, or border).
  int setInk(uint8_t value);
  // The mode bits and the interrupt counter reset; returns the mode.
  uint8_t setModeAndRom(uint8_t value);
  void lineTick(bool vsync);
  void acknowledge() { request = 0; }

  // The monitor's horizontal sync for a CRTC sync of crtcWidth characters:
  // it starts syncDelay characters after the CRTC's and lasts the returned
  // number of characters (0: no sync reaches the monitor).
  static constexpr int syncDelay = 2;
  static constexpr int maxSyncLength = 4;
  static constexpr int monitorSyncLength(int crtcWidth) {
    const int length = crtcWidth - syncDelay;
    return length <= 0 ? 0 : length > maxSyncLength ? maxSyncLength : length;
  }

  uint8_t selectedPen() const { return pen; }  // 0-15 a pen, 16-31 the border
  // Hardware colours 0-31 of pens 0-15 and the border (index 16).
  const uint8_t* inks() const { return colours; }
  uint8_t ink(int index) const { return colours[index]; }
  uint8_t mode() const { return screenMode; }    // 0-3 as last written
  uint8_t lineCount() const { return counter; }  // scan lines since the last interrupt or reset, 0-51
  uint8_t irq() const { return request; }
  // The interrupt request line, for the Z80 to sample.
  const uint8_t* interruptLine() const { return &request; }
  // An interrupt is to be raised at the next line tick.
  bool requestPending() const { return requestNextLine; }

  // The device trace, or none.
  void setTrace(Trace* t) { trace = t; }

  // What a snapshot records in fields of their own, set without side
  // effects: a pen's (or the border's) colour, the mode, and the interrupt
  // counter with the request (a count above 51 starts again at 0).
  void restoreInk(int index, uint8_t colour) { colours[index] = colour & 0x1F; }
  void restoreMode(uint8_t value) { screenMode = value & 3; }
  void restoreInterrupt(uint8_t lineCount, bool irq) {
    counter = lineCount <= 51 ? lineCount : 0;
    request = irq ? 1 : 0;
  }

  // The rest of the state a snapshot keeps: io(field) for each, in a fixed
  // order (a const Gate Array to save it, a mutable one to read it back).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    screenMode &= 3;
  }

private:
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.requestNextLine);
    io(self.vsyncSeen);
    io(self.screenMode);
  }

  uint8_t pen = 0;
  uint8_t colours[17] = {};
  uint8_t screenMode = 0;
  uint8_t counter = 0;           // GAcnt
  bool requestNextLine = false;  // raise the request at the next line tick
  uint8_t request = 0;           // the interrupt request line to the Z80
  bool vsyncSeen = false;        // the CRTC's VSync at the previous line tick

  Trace* trace = nullptr;  // not saved: the machine's wiring
};
