// Small cartridges made here (pasmo assembles them, the test writes the CPR
// file) run by zuno-batch on a 6128 Plus, checked by what the user gets: the
// picture (sprites at each magnification, their priority and clipping, the
// raster interrupt's colour change at its line, the split screen, the soft
// scroll and the extended border) and the sound (a DMA list's tone in the
// WAV file). The cartridges run from page 0 with no firmware; the system
// cartridge's game is looked at too, for colours a classic CPC cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "debug/assemble.h"
#include "formats/bytes.h"
#include "plus/plus_support.h"
#include "sound/sound_helpers.h"
#include "support/image.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A CPR file of one page.
Bytes cprOf(const Bytes& page0) {
  Bytes body = {'A', 'M', 'S', '!', 'c', 'b', '0', '0'};
  appendLe32(body, static_cast<uint32_t>(page0.size()));
  body.insert(body.end(), page0.begin(), page0.end());
  if (page0.size() & 1) body.push_back(0);
  Bytes out = {'R', 'I', 'F', 'F'};
  appendLe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The start every cartridge here shares: the CRTC as the firmware sets it
// (40 x 25 characters, the screen at &C000), mode 1 with the upper ROM off,
// the ASIC unlocked with its register page at &4000, the border blue and
// pen 0 black; then the cartridge's own `start`. Interrupts go to `handler`.
const std::string prelude = std::string(cartridgeStart) + R"(
afterCrtc:
        ld bc,7F00h
        ld a,89h
        out (c),a
        call unlock
        ld bc,7F00h
        ld a,0B8h
        out (c),a
        ld hl,000Fh
        ld (6420h),hl   ; border: blue
        ld hl,0
        ld (6400h),hl   ; pen 0: black
        jp start
; fill: HL = the first byte, BC = the count, A = the value
fill:   ld (hl),a
        ld d,h
        ld e,l
        inc de
        dec bc
        ldir
        ret
)";

struct Cartridge {
  std::string path;
  std::string error;
};

Cartridge makeCartridge(const TempDir& dir, const std::string& source, const std::string& name) {
  Cartridge c;
  const Assembled program = assemble(dir, prelude + source, name);
  if (!program.error.empty()) {
    c.error = program.error;
    return c;
  }
  c.path = dir.file(name + ".cpr");
  dir.write(name + ".cpr", cprOf(program.bytes));
  return c;
}

// The picture after `frames` frames of the cartridge, and where the
// display's top left pixel is (the first black pixel on the blue border).
struct Picture {
  Image image;
  int x0 = -1, y0 = -1;
  uint32_t at(int x, int line) const { return image.pixel(x0 + x, y0 + 2 * line); }
};

constexpr uint32_t black = 0x000000, blue = 0x0000FF, red = 0xFF0000, green = 0x00FF00, white = 0xFFFFFF;

Picture run(const std::string& source, const char* name, int frames = 10) {
  TempDir dir;
  Picture p;
  const Cartridge cart = makeCartridge(dir, source, name);
  if (!cart.error.empty()) {
    ADD_FAILURE() << cart.error;
    return p;
  }
  const CommandResult r = runProgram({batchProgram(), "--model", "6128plus", "--cart", cart.path, "--frames",
                                      std::to_string(frames), "--screenshot", dir.file("shot.png")},
                                     dir.path);
  if (r.status != 0) {
    ADD_FAILURE() << r.out << r.err;
    return p;
  }
  p.image = readPng(dir.file("shot.png"));
  for (int y = 0; y < p.image.height && p.y0 < 0; ++y)
    for (int x = 0; x < p.image.width; ++x)
      if (p.image.pixel(x, y) == black && p.image.pixel(x, y + 2) == black && x > 0 &&
          p.image.pixel(x - 1, y) == blue) {
        p.x0 = x;
        p.y0 = y;
        break;
      }
  return p;
}

struct Probe {
  const char* what;
  int x, line;
  uint32_t colour;
};

void expectProbes(const Picture& p, const std::vector<Probe>& probes) {
  ASSERT_GE(p.x0, 0) << "no display found in the picture";
  for (const Probe& probe : probes)
    EXPECT_EQ(probe.colour, p.at(probe.x, probe.line))
        << probe.what << " at x " << probe.x << ", line " << probe.line << std::hex;
}

TEST(PlusCartridgeTest, SpritesShowAtEachMagnificationOverThePictureInTheirOrderAndClipped) {
  // Sprite 0 red x1 at (32,16); sprite 4 green x1 at (40,20) under it;
  // sprite 1 green x2 at (100,16); sprite 2 red x4 at (200,16); sprite 3
  // green x1 at (-8,100), half off the display's left edge; sprite 5 red x1
  // at (632,150), half off its right edge.
  const Picture p = run(R"(
start:  ld hl,0F0h
        ld (6422h),hl   ; sprite colour 1: red
        ld hl,0F00h
        ld (6424h),hl   ; sprite colour 2: green
        ld ix,sprites
        ld b,6
next:   push bc
        ld h,(ix+0)     ; the sprite's pixels at 4000h + 256 s
        ld l,0
        ld bc,256
        ld a,(ix+1)
        call fill
        ld a,(ix+0)
        add a,a
        add a,a
        add a,a
        ld l,a
        ld h,60h        ; its attributes at 6000h + 8 s
        ld a,(ix+2)
        ld (hl),a
        inc l
        ld a,(ix+3)
        ld (hl),a
        inc l
        ld a,(ix+4)
        ld (hl),a
        inc l
        ld (hl),0
        inc l
        ld a,(ix+5)
        ld (hl),a
        ld de,6
        add ix,de
        pop bc
        djnz next
idle:   jr idle
handler: ei
        ret
; sprite, pixel, X low, X high, Y, magnification
sprites: db 40h,1,32,0,16,05h
        db 44h,2,40,0,20,05h
        db 41h,2,100,0,16,0Ah
        db 42h,1,200,0,16,0Fh
        db 43h,2,0F8h,0FFh,100,05h
        db 45h,1,120,2,150,05h
)",
                        "sprites");
  expectProbes(p, {
                      {"the display's paper", 300, 120, black},
                      {"x1: first pixel", 32, 16, red},
                      {"x1: last pixel", 47, 31, red},
                      {"x1: past its right edge", 48, 16, black},
                      {"x1: past its bottom", 32, 32, black},
                      {"sprite 0 over sprite 4", 44, 22, red},
                      {"sprite 4 beside sprite 0", 50, 22, green},
                      {"x2: last pixel", 131, 47, green},
                      {"x2: past its right edge", 132, 16, black},
                      {"x2: past its bottom", 100, 48, black},
                      {"x4: last pixel", 263, 79, red},
                      {"x4: past its right edge", 264, 16, black},
                      {"x4: past its bottom", 200, 80, black},
                      {"half off the left: shown from the edge", 0, 100, green},
                      {"half off the left: its last pixel", 7, 100, green},
                      {"half off the left: not over the border", -1, 100, blue},
                      {"half off the right: its first pixel", 632, 150, red},
                      {"half off the right: the display's last pixel", 639, 150, red},
                      {"half off the right: not over the border", 640, 150, blue},
                  });
}

TEST(PlusCartridgeTest, TheRasterInterruptChangesTheColourAtItsLine) {
  // PRI 150: the handler turns pen 0 grey and asks for line 1, where it
  // turns it black again and asks for 150.
  const Picture p = run(R"(
start:  ld a,150
        ld (6800h),a
        im 1
        ei
idle:   jr idle
handler: push af
        push hl
        ld a,(6800h)
        cp 150
        jr nz,top
        ld hl,0F00h
        ld (6400h),hl   ; pen 0 green
        ld a,1
        jr done
top:    ld hl,0
        ld (6400h),hl   ; pen 0 black
        ld a,150
done:   ld (6800h),a
        pop hl
        pop af
        ei
        ret
)",
                        "raster");
  expectProbes(p, {
                      {"above the line", 300, 140, black},
                      {"the line before it", 300, 149, black},
                      {"the line after it", 300, 151, green},
                      {"below the line", 300, 180, green},
                  });
}

// The split screen and the soft scroll: the screen at &C000 is pen 0
// (black), &8000-&BEFF is pen 3 (white); SPLT 100 with SSA &2000 shows the
// white memory from line 101; SSCR as the case gives it.
Picture splitAndScroll(int sscr) {
  return run(R"(
scroll  equ )" + std::to_string(sscr) +
                 R"(
start:  ld hl,0FFFh
        ld (6406h),hl   ; pen 3 white
        ld hl,8000h
        ld bc,3F00h     ; short of the stack at BFFFh down
        ld a,0FFh
        call fill
        ld a,100
        ld (6801h),a
        ld a,20h
        ld (6802h),a
        xor a
        ld (6803h),a
        ld a,scroll
        ld (6804h),a
idle:   jr idle
handler: ei
        ret
)",
             "split");
}

TEST(PlusCartridgeTest, TheSplitScreenStartsAfterItsLineAndTheSoftScrollShiftsThePicture) {
  const Picture plain = splitAndScroll(0);
  expectProbes(plain, {
                          {"above the split", 300, 99, black},
                          {"the split's line", 300, 100, black},
                          {"below the split: the second screen", 300, 101, white},
                          {"below the split: its first pixel", 0, 150, white},
                      });
  struct Case {
    const char* what;
    int sscr;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"a delay of 8 pixels",
       8,
       {{"the gap shows the border", 0, 150, blue}, {"... up to 8", 7, 150, blue}, {"the picture from 8", 8, 150, white}}},
      {"the extended border",
       0x80,
       {{"the first character is border", 0, 150, blue},
        {"... its last pixel", 15, 150, blue},
        {"the picture from 16", 16, 150, white}}},
      {"the largest delay", 15, {{"the gap", 14, 150, blue}, {"the picture", 15, 150, white}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture shifted = splitAndScroll(c.sscr);
    // The display lies where the unshifted one does.
    shifted.x0 = plain.x0;
    shifted.y0 = plain.y0;
    expectProbes(shifted, c.probes);
  }
}

// Reads the left channel of a 16-bit stereo WAV file written by zuno-batch.
std::vector<double> leftChannel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<double> left;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t size = static_cast<uint32_t>(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | b[at + 7] << 24);
    if (std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4) == "data") {
      for (std::size_t i = at + 8; i + 4 <= b.size() && i < at + 8 + size; i += 4)
        left.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
      break;
    }
    at += 8 + size;
  }
  return left;
}

TEST(PlusCartridgeTest, ADmaListPlaysItsToneIntoTheWavFile) {
  // Channel 0: tone A, period 62 (1008 Hz), full volume, PAUSE 20 steps of
  // 256 lines (about 0.33 s), then silence and STOP.
  TempDir dir;
  const Cartridge cart = makeCartridge(dir, R"(
start:  ld hl,list
        ld de,9100h
        ld bc,listEnd-list
        ldir
        ld hl,9100h
        ld (6C00h),hl
        ld a,255
        ld (6C02h),a
        ld a,1
        ld (6C0Fh),a
idle:   jr idle
list:   dw 073Eh, 080Fh, 003Eh, 0100h, 1014h, 0800h, 4020h
listEnd:
handler: ei
        ret
)",
                                       "dma");
  ASSERT_TRUE(cart.error.empty()) << cart.error;
  const CommandResult r = runProgram({batchProgram(), "--model", "6128plus", "--cart", cart.path, "--wav",
                                      dir.file("dma.wav"), "--frames", "40"},
                                     dir.path);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::vector<double> left = leftChannel(dir.file("dma.wav"));
  ASSERT_GT(left.size(), static_cast<std::size_t>(sound::rate / 2));
  // The tone's stretch: from its first edge to its last (an edge: a step
  // of at least half the largest; after the tone the output only settles).
  double largest = 0;
  for (std::size_t i = 1; i < left.size(); ++i) largest = std::max(largest, std::abs(left[i] - left[i - 1]));
  std::size_t first = 0, last = 0;
  for (std::size_t i = 1; i < left.size(); ++i)
    if (std::abs(left[i] - left[i - 1]) >= largest / 2) {
      if (!first) first = i;
      last = i;
    }
  ASSERT_GT(last, first);
  const double seconds = static_cast<double>(last - first) / sound::rate;
  EXPECT_NEAR(20 * 256 * 64e-6, seconds, 0.02) << "the PAUSE's length";
  std::vector<double> tone(left.begin() + static_cast<long>(first), left.begin() + static_cast<long>(last));
  const std::vector<double> spectrum = sound::powerSpectrum(tone, 8192);
  std::size_t peak = 1;
  for (std::size_t k = 1; k < spectrum.size(); ++k)
    if (spectrum[k] > spectrum[peak]) peak = k;
  EXPECT_NEAR(1008.0, static_cast<double>(peak) * sound::rate / 8192.0, 2.0 * sound::rate / 8192.0);
}

TEST(PlusCartridgeTest, TheSystemCartridgesGameShowsColoursAClassicCpcCannot) {
  REQUIRE_SYSTEM_CARTRIDGE();
  const std::string roms = firmwareDir();
  TempDir dir;
  const CommandResult r =
      runProgram({batchProgram(), "--roms", roms, "--model", "6128plus", "--until", "f2 Burnin' Rubber", "--key",
                  "Pad2", "--frames", "400", "--screenshot", dir.file("title.png")},
                 dir.path);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const Image title = readPng(dir.file("title.png"));
  ASSERT_FALSE(title.empty());
  // A classic CPC's levels are 0, half and full; the Plus's 16 levels show
  // as v * 17, and its classic colours as 0, 6 * 17 and 255.
  std::set<uint32_t> levels;
  for (int y = 0; y < title.height; ++y)
    for (int x = 0; x < title.width; ++x) {
      const uint32_t c = title.pixel(x, y);
      for (int shift = 0; shift <= 16; shift += 8) levels.insert((c >> shift) & 0xFF);
    }
  std::set<uint32_t> others;
  for (uint32_t level : levels)
    if (level != 0 && level != 6 * 17 && level != 255) others.insert(level);
  EXPECT_GE(others.size(), 3u) << "levels only a Plus shows";
  for (uint32_t level : levels) EXPECT_EQ(0u, level % 17) << "a level not of the 4-bit channels: " << level;
}

}  // namespace
