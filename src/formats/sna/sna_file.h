// SnaFile: an SNA snapshot file, the whole state of a CPC in one file, as a
// plain structure; parseSna reads one, writeSna makes one. Nothing here knows
// the machine: mapping its chips to and from these fields is the caller's.
//
// An SNA file is a 256-byte header, a dump of the RAM (the header gives its
// size in KB), and in version 3 a list of chunks after the dump: a 4-byte id,
// a 4-byte little-endian length, then that many bytes. Multi-byte fields are
// little-endian; register pairs are stored low byte first (F before A, C
// before B, ...).
//
//   off  size  field                          off  size  field
//   00   8     "MV - SNA"                      59   1     PPI control
//   10   1     version: 1, 2 or 3              5A   1     PSG selected register
//   11   8     F A C B E D L H                 5B   16    PSG registers 0-15
//   19   2     R I                             6B   2     memory dump size, KB
//   1B   2     IFF0 IFF1 (bit 0)               -- version 2 --
//   1D   8     IX IY SP PC                     6D   1     machine type (below)
//   25   1     interrupt mode 0-2              6E   1     interrupt number 0-5
//   26   8     F' A' C' B' E' D' L' H'         6F   6     screen mode in each of
//   2E   1     Gate Array selected pen                    the 6 interrupt periods
//              (0-15 a pen, 16 the border)     -- version 3 --
//   2F   17    inks of pens 0-15, border       9C   1     disk motor on (bit 0)
//              (hardware colour 0-31)          9D   4     track under drives A-D
//   40   1     Gate Array mode and ROM byte    A1   1     printer port (bit 7:
//              (bits 1-0 mode, 2/3 lower/                 strobe, 6-0: data)
//              upper ROM off)                  A4   1     CRTC type 0-4 (below)
//   41   1     RAM configuration (bits 5-0)    A9   1     CRTC horizontal count
//   42   1     CRTC selected register          AB   1     CRTC character row
//   43   18    CRTC registers 0-17             AC   1     CRTC raster line
//   55   1     upper ROM number                AD   1     CRTC vertical adjust
//   56   3     PPI ports A B C                            count
//                                              AE   1     CRTC HSync count
//   Unlisted bytes are 0. Machine types:       AF   1     CRTC VSync count
//   0 464, 1 664, 2 6128, 3 unknown,           B0   2     CRTC flags (bit 0
//   4 6128 Plus, 5 464 Plus, 6 GX4000.                    VSync, 1 HSync, 7 in
//   CRTC types: 0 HD6845S/UM6845,                         vertical adjust)
//   1 UM6845R, 2 MC6845, 3 Plus ASIC,          B2   1     Gate Array VSync
//   4 pre-ASIC.                                           delay count
//                                              B3   1     Gate Array line count
//                                                         0-51
//                                              B4   1     interrupt request
//
// Memory: the dump and the chunks hold 64 KB banks. Bank 0 is the base RAM,
// bank 1 the 6128's second 64 KB, banks 2-8 expansion RAM; the dump holds
// banks 0, 1, ... in order. Chunk MEMn (n = 0-8) holds bank n run-length
// compressed: byte E5 is the escape, "E5 n b" stands for n copies of b
// (n = 1-255), "E5 00" for one E5; every other byte stands for itself. A MEMn
// chunk replaces bank n of the dump. A MEMn chunk of exactly 65536 bytes
// whose data do not decode to 64 KB is taken as the bank stored plainly.
//
// Reading: a version 1 or 2 file is the header and the dump (bytes after the
// dump are ignored); a version 3 file may have a dump of 0 KB and its memory
// in MEM chunks; fewer than 8 bytes left after its chunks are ignored. A dump
// size that is not a whole number of banks ends with a bank filled out with
// zeros. Fields of a later version than the file's read as 0 (machine type:
// 3, unknown). Every field keeps the byte read; only IFF0/IFF1 keep bit 0.
// Chunks other than MEM0-MEM8 are kept in `chunks`; the first 16 that are not
// ZUNO's own get a note each, the rest one note together. A file is refused,
// with its cause and `out` untouched, when it is cut short, is not an SNA
// file, has an unknown version, claims more memory than it holds or than
// 576 KB, holds no memory at all, has a chunk longer than the rest of the
// file, or a MEM chunk that does not decode to exactly 64 KB. (Which banks
// the machine needs is restoreSnapshot's to judge, snapshot.h.) Memory used:
// the banks read (at most 576 KB) and the chunks kept (the file's bytes, plus
// a few dozen a chunk).
//
// Chunk "CPC+" (CPC Plus snapshots) holds the ASIC's state, 0x8F8 bytes;
// its fields are SnaPlus's (below), read from a chunk by parseSnaPlus. Like
// ZUNO's own chunk it is kept in `chunks` without a note.
//
// Writing: version 3; banks 0 and 1 as a 128 KB dump (zeros for a bank not
// present) so that every reader loads it, MEM2-MEM8 chunks for the banks
// beyond present, then `chunks` in order (ids MEM0-MEM8 among them are
// skipped: those are the memory's). writeSna(parse of writeSna(s)) gives the
// same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One chunk of a version 3 file that is not memory.
struct SnaChunk {
  std::array<char, 4> id{};
  std::vector<uint8_t> data;
  bool operator==(const SnaChunk&) const = default;
};

struct SnaFile {
  static constexpr std::size_t headerSize = 256;
  static constexpr std::size_t bankSize = 65536;
  static constexpr int maxBanks = 9;  // 576 KB
  static constexpr std::array<char, 4> zunoChunkId{'Z', 'U', 'N', 'O'};
  static constexpr std::array<char, 4> plusChunkId{'C', 'P', 'C', '+'};

  uint8_t version = 3;  // as read; writeSna always writes 3

  // Z80. Pairs hold the high register in bits 15-8 (A of AF, B of BC, ...).
  uint16_t af = 0, bc = 0, de = 0, hl = 0;
  uint16_t af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;  // the alternate set
  uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  uint8_t r = 0, i = 0;
  bool iff0 = false, iff1 = false;
  uint8_t im = 0;

  // Gate Array and RAM configuration.
  uint8_t selectedPen = 0;
  uint8_t inks[17] = {};    // pens 0-15, then the border
  uint8_t multiConfig = 0;  // the mode and ROM byte
  uint8_t ramConfig = 0;

  // CRTC, upper ROM, PPI, sound chip.
  uint8_t crtcSelected = 0;
  uint8_t crtcRegisters[18] = {};
  uint8_t upperRom = 0;
  uint8_t ppiA = 0, ppiB = 0, ppiC = 0, ppiControl = 0;
  uint8_t psgSelected = 0;
  uint8_t psgRegisters[16] = {};

  // Version 2.
  uint8_t machineType = 2;
  uint8_t interruptNumber = 0;
  uint8_t interruptModes[6] = {};

  // Version 3.
  uint8_t fdcMotor = 0;
  uint8_t driveTracks[4] = {};
  uint8_t printer = 0;
  uint8_t crtcType = 0;
  uint8_t crtcHcc = 0;  // horizontal character count
  uint8_t crtcClc = 0;  // character row (line) count
  uint8_t crtcRlc = 0;  // raster line within the row
  uint8_t crtcVac = 0;  // vertical adjust lines counted
  uint8_t crtcHsc = 0;  // HSync width count
  uint8_t crtcVsc = 0;  // VSync width count
  uint16_t crtcFlags = 0;
  uint8_t gaVsyncDelay = 0;
  uint8_t gaLineCount = 0;  // lines since the last interrupt
  uint8_t interruptRequest = 0;

  // RAM: bank n is present when banks[n] holds bankSize bytes, absent when empty.
  std::array<std::vector<uint8_t>, maxBanks> banks;
  // Some bank was read from a MEM chunk. Chunks are not counted anywhere, so
  // such a file cut where a chunk begins reads as a whole one without the
  // banks that followed (restoreSnapshot refuses it when a bank it needs is
  // missing). Set by parseSna; writeSna does not look at it.
  bool memoryInChunks = false;
  // Version 3 chunks other than memory, in file order.
  std::vector<SnaChunk> chunks;

  // 64 KB for each bank present.
  std::size_t memoryKB() const;

  bool operator==(const SnaFile&) const = default;
};

struct SnaResult {
  bool ok = false;
  std::string error;               // why the file was refused (when !ok)
  std::vector<std::string> notes;  // what was read but not used, or repaired
};

// True when the bytes begin with the "MV - SNA" identification.
bool looksLikeSna(const uint8_t* data, std::size_t size);

// Reads an SNA file of versions 1-3 into out; on failure out is untouched.
SnaResult parseSna(const uint8_t* data, std::size_t size, SnaFile& out);

// A version 3 SNA file of the snapshot.
std::vector<uint8_t> writeSna(const SnaFile& snapshot);
// Its header alone (SnaFile::headerSize bytes at header): what writeSna
// puts before the memory.
void writeSnaHeader(const SnaFile& snapshot, uint8_t* header);

// The "CPC+" chunk: a CPC Plus's ASIC as the CPC Plus emulators save it, the
// register page's bytes mostly as the Z80 wrote them (chips/asic.h names
// them by their address in the page, &4000-&7FFF when it is mapped):
//
//   off      size  field                           page (&4000 +)
//   000-7FF  2048  sprite pixels, 16 sprites of    &0000-&0FFF
//                  16 rows of 16, two pixels a
//                  byte, the first in bits 7-4
//   800-87F  128   sprite attributes, 8 bytes a    &2000-&207F
//                  sprite: X low, high, Y low,
//                  high, magnification, 3 unused
//   880-8BF  64    palette, 32 entries of 2 bytes  &2400-&243F
//   8C0      1     PRI                             &2800
//   8C1      1     SPLT                            &2801
//   8C2      2     SSA, high byte then low         &2802-&2803
//   8C4      1     SSCR                            &2804
//   8C5      1     IVR (as last written)           &2805
//   8C6      2     unused
//   8C8      8     analogue inputs 0-7             &2808-&280F
//   8D0      12    DMA channels 0-2, 4 bytes each: &2C00-&2C0B
//                  address low, high, prescaler,
//                  unused
//   8DC      3     unused
//   8DF      1     DCSR                            &2C0F
//   8E0      21    DMA channels 0-2, 7 bytes each: the loop counter (2 bytes),
//                  the loop address (2), the pause count (2), the prescaler's
//                  count (1)
//   8F5      1     the lock: 1 unlocked, 0 locked
//   8F6      1     RMR2 (bits 4-0 as the Gate Array took them)
//   8F7      1     the cartridge page the lower ROM reads (RMR2 bits 2-0)
//
// The upper ROM's cartridge page follows from the header's upper ROM number
// (the Plus's ROM select port chooses it). Words are little-endian except
// SSA, which keeps the register page's order.
//
// Reading (parseSnaPlus): the fields are taken as stored, every byte as it
// is (keeping them in range is the machine's business); a chunk shorter than
// 0x8F8 bytes is not used (false, with the cause), and bytes past 0x8F8 are
// not read. Writing (writeSnaPlus) makes the chunk of 0x8F8 bytes, unused
// bytes 0; parseSnaPlus of writeSnaPlus(p) gives p.
struct SnaPlus {
  static constexpr std::size_t chunkSize = 0x8F8;
  static constexpr int sprites = 16;
  static constexpr int dmaChannels = 3;

  uint8_t spritePixels[sprites][256] = {};     // row by row, one pixel a byte (0-15)
  uint8_t spriteAttributes[sprites][8] = {};   // as stored: X, Y, magnification, 3 unused
  uint8_t palette[64] = {};                    // entry n at 2n, 2n + 1
  uint8_t pri = 0, splt = 0;
  uint8_t ssaHigh = 0, ssaLow = 0;
  uint8_t sscr = 0, ivr = 0;
  uint8_t analogue[8] = {};
  struct Dma {
    uint16_t address = 0;
    uint8_t prescaler = 0;
    uint16_t loopCount = 0;
    uint16_t loopAddress = 0;
    uint16_t pause = 0;
    uint8_t prescaleCount = 0;
    bool operator==(const Dma&) const = default;
  };
  Dma dma[dmaChannels];
  uint8_t dcsr = 0;
  uint8_t unlocked = 0;  // as stored: 1 unlocked
  uint8_t rmr2 = 0;
  uint8_t lowerRomPage = 0;

  bool operator==(const SnaPlus&) const = default;
};

// The fields of a "CPC+" chunk's data. False, with the cause in error and
// out untouched, when the chunk is too short for them.
bool parseSnaPlus(const std::vector<uint8_t>& data, SnaPlus& out, std::string& error);
// The chunk of the fields.
SnaChunk writeSnaPlus(const SnaPlus& plus);
