// Asic: the CPC Plus's ASIC, the chip of the 464 Plus, the 6128 Plus and the
// GX4000 that holds the Gate Array, the CRTC and the PPI of the classic CPC
// and adds to them 16 hardware sprites, a palette of 4,096 colours, a split
// screen, soft scrolling, a programmable raster interrupt and three DMA
// channels that feed the sound chip.
//
// How the Plus wires it (the machine does, machine/cpc.h):
//   lock       locked at power-on, the machine a classic CPC; every byte the
//              Z80 writes to the CRTC's select port (&BCxx) goes through the
//              unlock detector (crtcSelectWritten): a byte other than 0, then
//              0, then the 15 bytes FF 77 B3 51 A8 D4 62 39 9C 46 2B 15 8A CD
//              and then EE unlocks; another byte in that last place locks it
//              again. A wrong byte earlier only starts the detector again.
//   RMR2       Gate Array writes &A0-&BF while unlocked (writeRmr2):
//                bits 2-0  the cartridge page (0-7) the lower ROM reads
//                bits 4-3  00 lower ROM at &0000, 01 at &4000, 10 at &8000,
//                          11 at &0000 and this register page at &4000-&7FFF
//              (while locked these values are the classic mode/ROM function)
//   page       the register page: 16 KB the Z80 reads straight from page()
//              while it is mapped; its writes come here (write), which keeps
//              the page's bytes as the Z80 reads them back
//   interrupt  the raster interrupt and the DMA interrupts join the Gate
//              Array's; in interrupt mode 2 the vector comes from IVR
//   DMA        at each scan line the machine runs the channels (dmaLine),
//              which read their instructions from the base 64 KB of RAM
//              and hand the sound chip the register writes they make
//
// The register page (offsets from &4000, the Z80's address minus &4000):
//   &0000-&0FFF  sprite pixels: sprite s at &0000 + 256 s, 16 rows of 16
//                pixels, one pixel a byte in bits 3-0 (0 transparent)
//   &2000-&207F  sprite s at &2000 + 8 s: +0/+1 X (low, high), +2/+3 Y,
//                +4 magnification: bits 3-2 X, bits 1-0 Y (0 hidden, 1 x1,
//                2 x2, 3 x4); +5..+7 repeat +4. X counts mode 2 pixels from
//                the display's left edge, Y scan lines from its first line
//   &2400-&243F  the palette, 32 entries of 2 bytes: byte 0 bits 7-4 red,
//                bits 3-0 blue; byte 1 bits 3-0 green. Entries 0-15 the
//                pens, 16 the border, 17-31 the sprite colours 1-15
//   &2800  PRI   the scan line of the raster interrupt (0: the Gate Array's
//                interrupts every 52 lines, as on a classic CPC)
//   &2801  SPLT  the scan line after which the split screen starts (0: none)
//   &2802  SSA   the split screen's video address, high byte (&2803 low)
//   &2804  SSCR  bit 7 extended border (the first character of each line
//                shows the border), bits 6-4 vertical scroll (raster lines
//                added to the row's), bits 3-0 horizontal delay (mode 2 pixels)
//   &2805  IVR   bits 7-3 the interrupt vector; bits 2-1 set by the ASIC to
//                the source (00 DMA 2, 01 DMA 1, 10 DMA 0, 11 raster); bit 0
//                written 1: DMA interrupts are cleared only through DCSR
//   &2808-&280F  the analogue inputs (read only; 0x3F with nothing connected)
//   &2C00 + 4n   DMA channel n (0-2): +0/+1 the instruction address (even),
//                +2 the prescaler (PAUSE counts lines times prescaler + 1)
//   &2C0F  DCSR  write: bits 2-0 enable channels 2-0; 1 in bits 6-4 clears
//                the interrupt of channel 0, 1, 2. Read: bits 2-0 enabled,
//                bit 6 / 5 / 4 channel 0 / 1 / 2 interrupt, bit 7 raster
//
// Scan lines are counted as the ASIC counts them: 0 at the line where the
// CRTC's row and raster counters are both 0, then one a line (lineNumber
// gives the 8 bits PRI and SPLT are compared with).
//
// DMA instructions (16-bit words, low byte first):
//   0RDD  LOAD  sound chip register R := DD
//   1nnn  PAUSE: the channel waits n times prescaler + 1 lines before its
//         next instruction (0: none)
//   2nnn  REPEAT n: the loop counter, and the loop starts after this word
//   4000  NOP; bits may be combined: 4001 LOOP (while the counter, counted
//         down, is not 0, back to the loop's start), 4010 INT (the channel's
//         interrupt), 4020 STOP (the channel ends; its enable bit clears)
// Each enabled channel executes one instruction a scan line, channel 0
// first.
//
// Not emulated: the analogue inputs' values (they read as nothing
// connected), the light pen, and the ASIC's own timing within a line (the
// machine places colour changes at the unit of the write).
//
// State, private: the lock and its detector, RMR2, the register page's
// bytes, the DMA channels' counters and the interrupt flags.
#pragma once

#include <cstdint>

class Asic {
public:
  static constexpr int pageSize = 0x4000;
  static constexpr int sprites = 16;
  static constexpr int paletteEntries = 32;
  static constexpr int borderEntry = 16;
  static constexpr int dmaChannels = 3;

  Asic() { powerOn(); }
  // Locked, RMR2 0, the registers and palette cleared, the DMA stopped, no
  // interrupt; the analogue inputs read as nothing connected.
  void powerOn();
  // The reset button: the lock, RMR2, the DMA and the raster interrupt as
  // at power-on; sprites and palette keep their values.
  void reset();

  // The unlock detector: a byte written to the CRTC's select port.
  void crtcSelectWritten(uint8_t value);
  bool unlocked() const { return isUnlocked; }

  // RMR2 (bits 4-0 of a Gate Array write &A0-&BF while unlocked).
  void writeRmr2(uint8_t value) { rmr2 = value & 0x1F; }
  uint8_t rmr2Value() const { return rmr2; }
  uint8_t lowerRomPage() const { return rmr2 & 7; }
  // Where the lower ROM is read: page 0, 1 or 2 of the Z80's memory.
  int lowerRomPlace() const { return (rmr2 >> 3) == 3 ? 0 : rmr2 >> 3; }
  bool registersMapped() const { return (rmr2 >> 3) == 3; }

  // The register page as the Z80 reads it.
  const uint8_t* page() const { return registerPage; }
  // A Z80 write at an offset of the register page (0-&3FFF). Returns the
  // palette entry the write changed (0-31), or -1.
  int write(uint16_t offset, uint8_t value);

  // The palette: 12-bit colours 0xGRB (green bits 11-8, red 7-4, blue 3-0).
  uint16_t colour(int entry) const;
  // A classic ink write (Gate Array function 1) sets the entry (a pen, or
  // the border) to the 12-bit value of hardware colour 0-31.
  void setInk(int entry, uint8_t hardwareColour);
  static uint16_t hardwareColour12(uint8_t hardwareColour);

  // The sprites and the video registers.
  int16_t spriteX(int s) const { return word(0x2000 + 8 * (s & 15)); }
  int16_t spriteY(int s) const { return word(0x2002 + 8 * (s & 15)); }
  uint8_t spriteMagnification(int s) const { return registerPage[0x2004 + 8 * (s & 15)] & 15; }
  // Sprite s's 256 pixels, row by row (one pixel a byte, 0-15).
  const uint8_t* spritePixels(int s) const { return registerPage + 256 * (s & 15); }
  uint8_t rasterInterruptLine() const { return registerPage[0x2800]; }
  uint8_t splitLine() const { return registerPage[0x2801]; }
  uint16_t splitAddress() const { return static_cast<uint16_t>(registerPage[0x2802] << 8 | registerPage[0x2803]); }
  uint8_t softScroll() const { return registerPage[0x2804]; }
  bool extendedBorder() const { return softScroll() & 0x80; }
  uint8_t verticalScroll() const { return (softScroll() >> 4) & 7; }
  uint8_t horizontalDelay() const { return softScroll() & 15; }

  // The ASIC's scan line count (8 bits) from the CRTC's row and raster
  // counters of the line beginning: the raster interrupt is raised at the
  // line PRI names; the machine places the split screen by it.
  static uint8_t lineNumber(uint8_t vc, uint8_t ra) { return static_cast<uint8_t>(vc << 3 | (ra & 7)); }
  // The line beginning, with its number: raises the raster interrupt when
  // PRI names it.
  void lineTick(uint8_t line);

  // The DMA channels' instructions at one scan line: each sound chip
  // register write they make goes into writes (at most one a channel);
  // returns how many. ram is the base 64 KB.
  struct SoundWrite {
    uint8_t reg;
    uint8_t value;
  };
  int dmaLine(const uint8_t* ram, SoundWrite writes[dmaChannels]);
  bool dmaActive() const { return (dcsr & 7) != 0; }

  // Interrupts. The raster interrupt (while PRI is not 0) and the DMA
  // interrupts ask the Z80; the machine adds the Gate Array's (while PRI is
  // 0). interruptRequest is the ASIC's part of the line.
  bool interruptRequest() const { return rasterFlag || (dcsr & 0x70); }
  bool rasterInterruptOn() const { return registerPage[0x2800] != 0; }
  // The Z80 takes an interrupt: the highest source is cleared (the raster,
  // or a DMA channel's unless IVR bit 0 keeps it) and the byte the ASIC puts
  // on the data bus (IVR with the source in bits 2-1) returned. gateArray:
  // the Gate Array's own request was the one taken.
  uint8_t acknowledge(bool gateArray);

  // The register page's fields for a snapshot and the debugger.
  uint8_t dcsrValue() const { return dcsr; }
  uint8_t ivrValue() const { return ivr; }
  struct DmaChannel {
    uint16_t address = 0;     // the next instruction's address
    uint16_t loopStart = 0;   // where LOOP goes back to
    uint16_t loopCount = 0;   // REPEAT's counter
    uint16_t pause = 0;       // PAUSE steps left
    uint8_t prescale = 0;     // lines left of the step, beyond the one that ends it
  };
  const DmaChannel& dmaChannel(int n) const { return channels[n % dmaChannels]; }
  // A snapshot's values, set without side effects.
  void restorePageByte(uint16_t offset, uint8_t value);
  void restoreLock(bool unlockedNow) {
    isUnlocked = unlockedNow;
    unlockStep = 0;
  }
  void restoreDcsr(uint8_t value) {
    dcsr = value & 0xF7;
    refreshDcsrByte();
  }
  void restoreIvr(uint8_t value) { ivr = value; }
  void restoreDmaChannel(int n, const DmaChannel& channel) {
    channels[n % dmaChannels] = channel;
    channels[n % dmaChannels].address &= 0xFFFE;
  }

  // The rest of the state a snapshot keeps: io(field) for each, in a fixed
  // order (a const ASIC to save it, a mutable one to read it back).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    rmr2 &= 0x1F;
    if (unlockStep > 17) unlockStep = 0;
    dcsr &= 0xF7;
    for (DmaChannel& c : channels) c.address &= 0xFFFE;
    refreshDcsrByte();
  }

private:
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.isUnlocked);
    io(self.unlockStep);
    io(self.rmr2);
    io(self.rasterFlag);
    io(self.dcsr);
    io(self.ivr);
    for (auto& c : self.channels) {
      io(c.address);
      io(c.loopStart);
      io(c.loopCount);
      io(c.pause);
      io(c.prescale);
    }
  }
  void refreshDcsrByte();
  int16_t word(int offset) const {
    return static_cast<int16_t>(registerPage[offset] | registerPage[offset + 1] << 8);
  }

  bool isUnlocked = false;
  uint8_t unlockStep = 0;  // where the detector stands in the sequence
  uint8_t rmr2 = 0;
  bool rasterFlag = false;  // the raster interrupt is raised
  uint8_t dcsr = 0;         // bits 2-0 enabled channels, 6-4 their interrupts
  uint8_t ivr = 0;          // as last written
  DmaChannel channels[dmaChannels];
  uint8_t registerPage[pageSize] = {};
};
