// Crtc: the 6845 CRT controller.
//
// On the CPC the 6845 generates the video addresses and the sync signals; the
// Gate Array turns the addressed bytes into pixels and passes the syncs on to
// the monitor. The Z80 reaches it through three ports: &BCxx selects a
// register, &BDxx writes it, &BFxx reads it back; &BExx reads the status
// register of the type 1 chip.
//
// Emulated line by line, not character by character: once per scan line the
// machine calls beginLine(), looks at the counters (the display list lays the
// line out from them), then advanceCounters() and endLine(). Together they
// move the vertical counters (row VC, raster RA, adjust SC), the vertical
// display enable and VSync. The horizontal registers place the picture on
// the PC line through the horizontal sync (HSPos and its width, which the
// Gate Array passes on to the monitor) and, through HTotal, size the Z80's
// time per line. A frame runs from one VSync start to the next, at most 350
// line steps. The cursor, interlace and skew are not emulated, and no light
// pen is connected; their registers are only stored.
//
// Three chip types, as fitted to different CPCs; they differ where programs
// can see it:
//   type 0 (HD6845S/UM6845)  reads back R12-R17, 0 for the others; no status
//                            register; HSync width 0 gives no sync; VSync
//                            lasts VSWidth lines (0 = 16)
//   type 1 (UM6845R)         reads back R14-R17, 0 for the others (R12 and R13
//                            too); status register: bit 5 vertical blanking
//                            (outside the displayed rows), bit 6 light-pen
//                            strobe; HSync width 0 means 16; VSync always 16
//                            lines
//   type 3 (in the Plus's    reads back R12-R17, 0 for the others; &BExx
//   ASIC)                    reads as &BFxx (no status register of its own);
//                            HSync width 0 means 16; VSync lasts VSWidth
//                            lines (0 = 16)
//
// Registers (slot = register number, except that 12 and 13 swap slots, so
// slots 12-13 read as one little-endian word give R12 * 256 + R13):
//   R0  HTotal     Z80 units per line - 1; MAaddr advances only if >= HDisp
//   R1  HDisp      displayed characters per line
//   R2  HSPos      character at which the horizontal sync starts
//   R3  HSWidth    bits 3-0: horizontal sync characters; VSWidth bits 7-4:
//                  VSync lines (type 0; 0 = 16)
//   R4  VTotal     last character row (7 bits)
//   R5  VAdj       vertical-adjust lines (5 bits)
//   R6  VDisp      displayed character rows (7 bits)
//   R7  VSPos      row at which VSync starts (7 bits)
//   R9  MaxRAaddr  last raster line of a row (5 bits)
//   R12/R13        MAstartAddr, screen start address (14 bits)
//   R8, R10, R11, R14-R31  stored only (R14-R17 also read back)
//
// Device trace: when the machine hands it a trace (trace.h), the CRTC writes
// its events there.
//
// State, private: the 32 registers (by slot), the selection, the chip type,
// and the counters above (vduLine, VC, RA, SC, MAaddr, the display enable,
// VSync and its count, vertical adjust, the frame's end), which the machine
// and the display list read through accessors. A snapshot sets registers and
// vertical counters through the restore operations and keeps the rest in
// state().
#pragma once

#include <cstdint>

#include "trace.h"

class Crtc {
public:
  static constexpr int maxLines = 350;  // line steps after which a frame ends anyway
  static constexpr int columns = 50;    // 16-pixel columns on an 800-pixel PC line

  void selectRegister(uint8_t value);
  void writeRegister(uint8_t value);
  // The selected register as the chip type reads it back (0 where it cannot).
  uint8_t readRegister();
  // The type 1 status register; types 0 and 3 have none (the machine does
  // not ask it: type 3 answers there as at the register read port).
  uint8_t readStatus() const;
  // A scan line in three steps: VSync length, vertical adjust and the start
  // of a row; then the raster and row counters; then the line count and the
  // frame's end (VSync, or 350 lines without one).
  void beginLine();
  void advanceCounters();
  void endLine();

  uint8_t HTotal() const { return registers[0]; }
  uint8_t HDisp() const { return registers[1]; }
  uint8_t HSPos() const { return registers[2]; }
  uint8_t VSWidth() const { return registers[3] >> 4; }
  // Horizontal sync characters; 0 is no sync (type 0) or 16 (type 1).
  uint8_t HSWidth() const {
    const uint8_t width = registers[3] & 15;
    return width == 0 && chipType != 0 ? 16 : width;
  }
  uint8_t VTotal() const { return registers[4] & 0x7F; }
  uint8_t VAdj() const { return registers[5] & 0x1F; }
  uint8_t VDisp() const { return registers[6] & 0x7F; }
  uint8_t VSPos() const { return registers[7] & 0x7F; }
  uint8_t MaxRAaddr() const { return registers[9] & 0x1F; }
  // Slots 12 and 13 hold R13 and R12: the start address is their little-endian word.
  uint16_t MAstartAddr() const { return static_cast<uint16_t>((registers[13] << 8 | registers[12]) & 0x3FFF); }

  // The registers by number (R12 and R13 too), and the one selected.
  uint8_t registerValue(int r) const { return registers[slotOf(r & 0x1F)]; }
  uint8_t selectedRegister() const { return slotOf(selected); }
  uint8_t type() const { return chipType; }

  // The counters.
  uint32_t vduLine() const { return lines; }         // line steps since the frame began, 0-350
  uint8_t VC() const { return vc; }                  // character row, 7 bits
  uint8_t RA() const { return ra; }                  // raster line within the row, 5 bits
  uint8_t SC() const { return sc; }                  // vertical-adjust lines counted, 5 bits
  uint16_t MAaddr() const { return ma; }             // video address of the row's first character, 14 bits
  bool displayEnabled() const { return display; }    // between "begin VDisp" and "end VDisp"
  bool vsyncActive() const { return vsync; }         // read by PPI port B
  uint8_t vsyncCount() const { return vsyncLines; }  // VSync lines counted, 4 bits
  bool inVAdj() const { return adjusting; }          // vertical-adjust lines in progress
  // A frame has ended (VSync began, or 350 lines passed); the machine then
  // starts the next one, which clears it and the line count.
  bool endOfFrame() const { return frameEnded; }
  void nextFrame() {
    frameEnded = false;
    lines = 0;
  }

  // The wiring: the chip type (0, 1 or 3; another value is 0) and the device
  // trace, or none.
  void setType(int t) { chipType = t == 1 || t == 3 ? static_cast<uint8_t>(t) : 0; }
  void setTrace(Trace* t) { trace = t; }

  // What a snapshot records in fields of their own, set without tracing:
  // register r (0-31), and the vertical counters and sync (kept to their bits).
  void restoreRegister(int r, uint8_t value) { registers[slotOf(r & 0x1F)] = value; }
  void restoreCounters(uint8_t row, uint8_t raster, uint8_t adjust, uint8_t vsyncLineCount, bool vsyncOn,
                       bool inAdjust) {
    vc = row & 0x7F;
    ra = raster & 0x1F;
    sc = adjust & 0x1F;
    vsyncLines = vsyncLineCount & 15;
    vsync = vsyncOn;
    adjusting = inAdjust;
  }

  // The rest of the state a snapshot keeps: io(field) for each, in a fixed
  // order (a const CRTC to save it, a mutable one to read it back, which
  // keeps each field to its range).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    selected &= 0x1F;
    if (lines > maxLines - 1) lines = maxLines - 1;
    ma &= 0x3FFF;
  }

private:
  // R12 and R13 live in each other's slot; the other registers in their own.
  static constexpr uint8_t slotOf(int r) { return static_cast<uint8_t>(r == 12 ? 13 : r == 13 ? 12 : r); }

  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.registers);
    io(self.selected);
    io(self.lines);
    io(self.ma);
    io(self.display);
    io(self.frameEnded);
  }

  uint8_t registers[32] = {17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,  17,
                           255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t selected = 0;         // selected slot, 0-31
  uint8_t chipType = 0;         // 0, 1 or 3
  bool lightPenStrobe = false;  // type 1 status bit 6; nothing strobes it on this CPC (not saved)

  uint32_t lines = 0;
  uint8_t vc = 0;
  uint8_t ra = 0;
  uint8_t sc = 0;
  uint16_t ma = 0;
  bool display = false;
  bool vsync = false;
  uint8_t vsyncLines = 0;
  bool adjusting = false;
  bool frameEnded = false;  // set here, cleared by nextFrame

  Trace* trace = nullptr;  // not saved: the machine's wiring
};
