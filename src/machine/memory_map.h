// MemoryMap: the CPC 6128's RAM, its ROMs and the Z80's view of them.
//
// The Z80 sees 64 KB as four 16 KB pages. Each page has a read base and a
// write base (readPage, writePage), biased so that the byte of address A is at
// readPage[A >> 14] + A: an access is one shift, one look-up and one addition.
// The bases are rebuilt only when the Gate Array changes the RAM configuration
// or the ROM enables, or when an upper ROM is selected.
//
//   ram   576 KB = 36 blocks of 16 KB: 0-3 base 64 KB, 4-7 the 6128's second
//         64 KB, 8-35 seven further 64 KB banks
//   LRom  the operating-system ROM, read at page 0 unless disabled
//   URom  16 upper ROM slots, one read at page 3 unless disabled
//         (slot 0 BASIC, slot 7 the disk operating system)
//
// RAM configuration (Gate Array function 3, low six bits) -> block per page:
//   0: 0 1 2 3   1: 0 1 2 7   2: 4 5 6 7   3: 0 3 2 7   4-7: 0 n 2 3 (n = 4-7)
//   8-63: 0, 4 + 4 * bits 5-3 + bits 1-0, 2, 3
// Writes always go to RAM, also under a ROM that is visible for reading.
//
// A CPC Plus (plus set by setCartridge) reads its ROMs from the cartridge,
// 32 pages of 16 KB, instead:
//   lower ROM  cartridge page lowerCartPage (0-7, the ASIC's RMR2), read at
//              page lowerPlace (0: &0000, 1: &4000, 2: &8000) unless disabled
//   upper ROM  the select port's value: &80-&FF page (value & 31), 7 page 3
//              (AMSDOS), any other page 1 (BASIC)
//   registers  while the ASIC's register page is mapped (registerPage set)
//              page 1 reads it; the machine sends page 1's writes to the ASIC
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MemoryMap {
public:
  static constexpr int blockSize = 0x4000;
  static constexpr int ramBlocks = 36;
  static constexpr int ramSize = ramBlocks * blockSize;
  static constexpr int romSlots = 16;

  // Zeroed buffers, only slot 0 (BASIC's) marked present.
  void allocate();
  // Copies a ROM image (at most 16 KB) into the lower ROM.
  void setLowerRom(const std::vector<uint8_t>& image);
  // Copies a 16 KB image into an upper ROM slot and marks the slot present;
  // slot 0 takes any image up to 16 KB. Any other size leaves the slot as it is.
  void setUpperRom(int slot, const std::vector<uint8_t>& image);
  void mapRam();
  void mapRoms();
  void setRomEnables(uint8_t value);   // Gate Array function 2: bits 2 and 3
  void setRamConfig(uint8_t value);    // Gate Array function 3
  void selectUpperRom(uint8_t value);  // the upper ROM select port
  // A CPC Plus: the cartridge's 32 pages (an empty or short page reads as
  // 0xFF past its bytes); from then on the ROMs come from it.
  void setCartridge(const std::vector<uint8_t>* pages, int count);
  // The ASIC's RMR2: the lower ROM's cartridge page and place, and the
  // register page read at &4000-&7FFF (nullptr: not mapped).
  void setPlusMapping(uint8_t cartPage, int place, const uint8_t* registers);
  void reset();
  void free();

  // The byte the Z80 reads at an address, through the page tables.
  uint8_t peek(uint16_t address) const { return readPage[address >> 14][address]; }

  std::unique_ptr<uint8_t[]> ramBuffer;
  std::unique_ptr<uint8_t[]> lowerRomBuffer;
  std::unique_ptr<uint8_t[]> upperRomBuffer;
  uint8_t* ram = nullptr;
  uint8_t* LRom = nullptr;
  uint8_t* URom = nullptr;
  bool romPresent[romSlots] = {};

  static constexpr int cartridgePages = 32;
  bool plus = false;
  std::unique_ptr<uint8_t[]> cartridgeBuffer;
  uint8_t* cartridge = nullptr;  // 32 pages of 16 KB
  uint8_t lowerCartPage = 0;     // 0-7
  uint8_t lowerPlace = 0;        // 0-2
  uint8_t upperCartPage = 1;     // 0-31
  const uint8_t* registerPage = nullptr;

  uint8_t lowerRomOff = 0;   // 4 or 0: page 0 reads RAM instead of LRom
  uint8_t upperRomOff = 0;   // 8 or 0: page 3 reads RAM instead of the upper ROM
  uint8_t upperRomSlot = 0;  // 0-15
  uint8_t ramConfig = 0;     // 0-63

  uint8_t* readPage[4] = {};
  uint8_t* writePage[4] = {};
};
