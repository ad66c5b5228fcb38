/*
 * Keeps the Plus hardware's state in a 16 KB register page and a few private fields beside it. Z80
 * writes arrive through write, which stores what will be read back and tells the caller which
 * palette entry to refresh. As lines pass, lineTick and dmaLine raise interrupt flags, and
 * acknowledge later picks one by priority. The DCSR byte in the page is only a copy, so code that
 * changes dcsr or rasterFlag calls refreshDcsrByte afterwards. The lock is merely recorded: write
 * and setInk do not test it.
 */
#include "asic.h"

#include <cstring>

namespace {

// The unlock sequence after its first two bytes (a byte other than 0, then 0).
constexpr uint8_t unlockBytes[15] = {0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62, 0x39,
                                     0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE};

// The ASIC's 12-bit values of the classic hardware colours 0-31 (0xGRB):
// each classic level 0, 1/2, 1 becomes 0, 6, 15.
constexpr uint16_t classic12[32] = {
    0x666, 0x666, 0xF06, 0xFF6, 0x006, 0x0F6, 0x606, 0x6F6, 0x0F6, 0xFF6, 0xFF0, 0xFFF, 0x0F0, 0x0FF, 0x6F0, 0x6FF,
    0x006, 0xF06, 0xF00, 0xF0F, 0x000, 0x00F, 0x600, 0x60F, 0x066, 0xF66, 0xF60, 0xF6F, 0x060, 0x06F, 0x660, 0x66F,
};

constexpr uint16_t spriteAttributes = 0x2000;
constexpr uint16_t palette = 0x2400;
constexpr uint16_t pri = 0x2800;
constexpr uint16_t ivrOffset = 0x2805;
constexpr uint16_t analogue = 0x2808;
constexpr uint16_t dma = 0x2C00;
constexpr uint16_t dcsrOffset = 0x2C0F;

}  // namespace

void Asic::powerOn() {
  std::memset(registerPage, 0, sizeof registerPage);
  for (int n = 0; n < 8; ++n) registerPage[analogue + n] = 0x3F;
  isUnlocked = false;
  unlockStep = 0;
  rmr2 = 0;
  // reset leaves IVR alone, so power-on has to clear the field here; the page's copy went with the
  // memset.
  ivr = 0;
  reset();
}

void Asic::reset() {
  isUnlocked = false;
  unlockStep = 0;
  rmr2 = 0;
  rasterFlag = false;
  dcsr = 0;
  for (DmaChannel& c : channels) c = {};
  // Clears &2800-&2804 and stops short of IVR at &2805, which therefore survives a reset together
  // with its field.
  registerPage[pri] = 0;
  registerPage[pri + 1] = 0;
  registerPage[pri + 2] = 0;
  registerPage[pri + 3] = 0;
  registerPage[pri + 4] = 0;
  refreshDcsrByte();
}

// The detector's steps: 0 waits for a byte other than 0, 1 for the 0 after
// it, 2-16 for the rest of the sequence (the last one decides).
void Asic::crtcSelectWritten(uint8_t value) {
  if (unlockStep >= 2) {
    const uint8_t expected = unlockBytes[unlockStep - 2];
    if (unlockStep == 16) {
      isUnlocked = value == expected;
      // The last byte may also be the first of a new sequence: after EE the detector stands at
      // step 1, and a 0 coming next takes it to step 2.
      unlockStep = value ? 1 : 0;
      return;
    }
    if (value == expected) {
      ++unlockStep;
      return;
    }
    // Out of step: this byte may begin the sequence again.
    unlockStep = 0;
  }
  // A wrong byte falls through to here. At step 3, which expects 77, a 12 ends at step 1 and a 0
  // at step 0. Further bytes other than 0 stay at step 1.
  if (unlockStep == 0) {
    if (value != 0) unlockStep = 1;
  } else if (value == 0) {
    unlockStep = 2;
  }
}

int Asic::write(uint16_t offset, uint8_t value) {
  offset &= pageSize - 1;
  if (offset < 0x1000) {
    registerPage[offset] = value & 0x0F;
    return -1;
  }
  if (offset >= spriteAttributes && offset < spriteAttributes + 0x80) {
    const int field = offset & 7;
    if (field >= 4) {
      // The magnification, as each of its four places reads it.
      const uint16_t base = static_cast<uint16_t>(offset & ~3);
      // A write to &2006 gives base &2004, so &2004-&2007 all read back the same four bits.
      for (int k = 0; k < 4; ++k) registerPage[base + k] = value & 15;
    } else {
      // X and Y, 16 bits as written: negative positions show partly.
      registerPage[offset] = value;
    }
    return -1;
  }
  if (offset >= palette && offset < palette + 2 * paletteEntries) {
    registerPage[offset] = (offset & 1) ? value & 0x0F : value;
    // Either byte of a pair names its entry: &2421 gives &21 >> 1 = 16, the border.
    return (offset - palette) >> 1;
  }
  if (offset >= pri && offset < pri + 8) {
    if (offset == ivrOffset) {
      ivr = value;
      registerPage[offset] = value;
    } else if (offset < ivrOffset) {
      registerPage[offset] = value;
    }
    return -1;
  }
  if (offset >= dma && offset < dma + 12) {
    const int n = (offset - dma) >> 2;
    switch (offset & 3) {
      case 0:
        // Bit 0 is dropped to keep instruction addresses even; the high byte already set is kept.
        channels[n].address = static_cast<uint16_t>((channels[n].address & 0xFF00) | (value & 0xFE));
        registerPage[offset] = value & 0xFE;
        break;
      case 1:
        channels[n].address = static_cast<uint16_t>((channels[n].address & 0x00FF) | value << 8);
        registerPage[offset] = value;
        break;
      case 2: registerPage[offset] = value; break;
      default: break;
    }
    return -1;
  }
  if (offset == dcsrOffset) {
    // Bits 2-0 enable the channels; a 1 in bits 6-4 clears that interrupt.
    const uint8_t enabled = value & 7;
    // Only a channel going from off to on loses its old wait. One that is already running keeps
    // its PAUSE when DCSR is rewritten, so this must run before dcsr changes.
    for (int n = 0; n < dmaChannels; ++n)
      if ((enabled & (1 << n)) && !(dcsr & (1 << n))) {
        channels[n].pause = 0;
        channels[n].prescale = 0;
      }
    // With dcsr &41, writing &42 clears channel 0's interrupt, stops channel 0 and starts channel
    // 1, leaving &02. The raster flag is not affected.
    dcsr = static_cast<uint8_t>((dcsr & 0x70 & ~(value & 0x70)) | enabled);
    refreshDcsrByte();
    return -1;
  }
  return -1;
}

void Asic::refreshDcsrByte() { registerPage[dcsrOffset] = static_cast<uint8_t>(dcsr | (rasterFlag ? 0x80 : 0)); }

// Unlike write, this stores at every offset and does not copy magnifications. A byte for DCSR
// changes the page only; restoreDcsr sets the channels' enable and interrupt bits.
void Asic::restorePageByte(uint16_t offset, uint8_t value) {
  offset &= pageSize - 1;
  if (offset < 0x1000) value &= 0x0F;
  else if (offset >= palette && offset < palette + 2 * paletteEntries && (offset & 1)) value &= 0x0F;
  registerPage[offset] = value;
  if (offset == ivrOffset) ivr = value;
  if (offset >= dma && offset < dma + 12 && (offset & 3) < 2) {
    DmaChannel& c = channels[(offset - dma) >> 2];
    if (offset & 1) c.address = static_cast<uint16_t>((c.address & 0x00FF) | value << 8);
    else c.address = static_cast<uint16_t>((c.address & 0xFF00) | (value & 0xFE));
  }
}

uint16_t Asic::colour(int entry) const {
  const uint16_t at = static_cast<uint16_t>(palette + 2 * (entry & 31));
  return static_cast<uint16_t>((registerPage[at + 1] & 0x0F) << 8 | registerPage[at]);
}

uint16_t Asic::hardwareColour12(uint8_t hardwareColour) { return classic12[hardwareColour & 31]; }

void Asic::setInk(int entry, uint8_t hardwareColour) {
  const uint16_t c = hardwareColour12(hardwareColour);
  const uint16_t at = static_cast<uint16_t>(palette + 2 * (entry & 31));
  registerPage[at] = static_cast<uint8_t>(c & 0xFF);
  registerPage[at + 1] = static_cast<uint8_t>(c >> 8);
}

void Asic::lineTick(uint8_t line) {
  const uint8_t target = registerPage[pri];
  if (target != 0 && line == target) {
    rasterFlag = true;
    refreshDcsrByte();
  }
}

int Asic::dmaLine(const uint8_t* ram, SoundWrite writes[dmaChannels]) {
  int count = 0;
  for (int n = 0; n < dmaChannels; ++n) {
    if (!(dcsr & (1 << n))) continue;
    DmaChannel& c = channels[n];
    if (c.pause) {
      // A PAUSE waits its count of steps of prescaler + 1 lines.
      if (c.prescale) {
        --c.prescale;
      } else {
        --c.pause;
        c.prescale = registerPage[dma + 4 * n + 2];
      }
      continue;
    }
    const uint16_t word = static_cast<uint16_t>(ram[c.address] | ram[static_cast<uint16_t>(c.address + 1)] << 8);
    c.address = static_cast<uint16_t>(c.address + 2);
    switch (word >> 12) {
      case 0:
        writes[count++] = {static_cast<uint8_t>((word >> 8) & 15), static_cast<uint8_t>(word)};
        break;
      case 1:
        // PAUSE 2 with prescaler 1 waits four lines: each step uses one line to count prescale
        // down and one to count pause down. The prescaler is read again at each step, so a new
        // value applies from the next one.
        c.pause = word & 0x0FFF;
        c.prescale = registerPage[dma + 4 * n + 2];
        break;
      case 2:
        c.loopCount = word & 0x0FFF;
        c.loopStart = c.address;
        break;
      case 4:
        if ((word & 0x0001) && c.loopCount != 0) {
          // REPEAT 3 plays the body three times: LOOP jumps back at counts 2 and 1 and falls
          // through at 0. A count of 0 never jumps.
          if (--c.loopCount != 0) c.address = c.loopStart;
        }
        if (word & 0x0010) dcsr |= static_cast<uint8_t>(0x40 >> n);
        // The address has already moved past this word, so enabling the channel again resumes
        // after the STOP.
        if (word & 0x0020) dcsr &= static_cast<uint8_t>(~(1 << n));
        break;
      default: break;  // other codes do nothing
    }
    registerPage[dma + 4 * n] = static_cast<uint8_t>(c.address);
    registerPage[dma + 4 * n + 1] = static_cast<uint8_t>(c.address >> 8);
  }
  refreshDcsrByte();
  return count;
}

uint8_t Asic::acknowledge(bool gateArray) {
  uint8_t source = 3;  // the raster (or the Gate Array's interrupt)
  // The raster goes first, then channels 0, 1 and 2. Only one source is taken a call, so lower
  // ones stay pending.
  if (rasterFlag || gateArray) {
    rasterFlag = false;
  } else if (dcsr & 0x40) {
    source = 2;
    if (!(ivr & 1)) dcsr &= static_cast<uint8_t>(~0x40);
  } else if (dcsr & 0x20) {
    source = 1;
    if (!(ivr & 1)) dcsr &= static_cast<uint8_t>(~0x20);
  } else if (dcsr & 0x10) {
    source = 0;
    if (!(ivr & 1)) dcsr &= static_cast<uint8_t>(~0x10);
  }
  refreshDcsrByte();
  // IVR &51 with channel 0 as source gives &50 | 2 << 1 = &54; bit 0 is always returned as 0.
  return static_cast<uint8_t>((ivr & 0xF8) | source << 1);
}
