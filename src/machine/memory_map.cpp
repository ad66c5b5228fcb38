/*
 * Turns ROM, RAM and banking settings into four read and four write base pointers, one per 16 KB
 * page of the address space, so an access needs only base + address. Each setter stores its
 * setting and rebuilds the pointers it affects. mapRam chooses the RAM blocks, then mapRoms lays
 * ROM, cartridge or registers over the read side; that order matters because mapRoms copies
 * writePage. allocate sets no page pointers, so reset has to follow it before memory is accessed.
 */
#include "machine/memory_map.h"

#include <algorithm>
#include <cstring>

namespace {

// The base of page `page` when `block` is mapped there: block start minus
// page * 16 KB, so that base + address lands inside the block.
uint8_t* biased(uint8_t* block, int page) {
  // Done on integers because the result can lie before the buffer, where pointer arithmetic is
  // undefined. For page 1, address 0x4000 then lands on the block's byte 0.
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(block) -
                                    static_cast<uintptr_t>(page) * MemoryMap::blockSize);
}

std::unique_ptr<uint8_t[]> zeroed(std::size_t size) { return std::unique_ptr<uint8_t[]>(new uint8_t[size]()); }

}  // namespace

void MemoryMap::allocate() {
  lowerRomBuffer = zeroed(blockSize);
  upperRomBuffer = zeroed(static_cast<std::size_t>(romSlots) * blockSize);
  ramBuffer = zeroed(ramSize);
  LRom = lowerRomBuffer.get();
  URom = upperRomBuffer.get();
  ram = ramBuffer.get();

  romPresent[0] = true;
  for (int slot = 1; slot < romSlots; ++slot) romPresent[slot] = false;
}

void MemoryMap::setLowerRom(const std::vector<uint8_t>& image) {
  std::copy_n(image.begin(), std::min<std::size_t>(image.size(), blockSize), LRom);
}

void MemoryMap::setUpperRom(int slot, const std::vector<uint8_t>& image) {
  slot &= romSlots - 1;
  if (slot == 0) {
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), blockSize), URom);
    return;
  }
  // Slots above 0 take only a full 16 KB image; any other size is ignored and leaves romPresent as
  // it was.
  if (image.size() != blockSize) return;
  std::copy_n(image.begin(), blockSize, URom + static_cast<std::size_t>(slot) * blockSize);
  romPresent[slot] = true;
}

void MemoryMap::mapRam() {
  uint8_t* bank1 = ram + 4 * blockSize;  // the 6128's second 64 KB

  uint8_t* v = ramConfig == 2 ? bank1 : ram;
  writePage[0] = v;
  if (lowerRomOff) readPage[0] = v;

  if (ramConfig == 2) {
    v = biased(bank1 + 1 * blockSize, 1);
  } else if (ramConfig > 7) {
    // Bits 3-5 choose a group of four blocks and bits 0-1 the block in it; bit 2 has no effect.
    // 0x0D gives n = 1 | 4 = 5, block 9; the highest, n = 31, needs 36 blocks in ramBuffer.
    int n = (ramConfig & 3) | ((ramConfig & 0x38) >> 1);
    v = biased(ram + (4 + n) * blockSize, 1);
  } else if (ramConfig > 2) {
    v = biased(ram + ramConfig * blockSize, 1);
  } else {
    v = ram;
  }
  writePage[1] = readPage[1] = v;

  writePage[2] = readPage[2] = ramConfig == 2 ? bank1 : ram;

  // No bias is needed: bank1 + 0xC000 is already the fourth block of the second 64 KB.
  v = (ramConfig >= 1 && ramConfig <= 3) ? bank1 : ram;
  writePage[3] = v;
  if (upperRomOff) readPage[3] = v;
}

void MemoryMap::mapRoms() {
  if (plus) {
    // Pages 0-2 read RAM but where the lower ROM or the register page is.
    for (int page = 0; page < 3; ++page) readPage[page] = writePage[page];
    if (!lowerRomOff)
      readPage[lowerPlace] = biased(cartridge + static_cast<std::size_t>(lowerCartPage) * blockSize, lowerPlace);
    // Comes after the lower ROM so that the registers win when both claim page 1. Writes still go
    // to RAM through writePage.
    if (registerPage) readPage[1] = biased(const_cast<uint8_t*>(registerPage), 1);
    readPage[3] =
        upperRomOff ? writePage[3] : biased(cartridge + static_cast<std::size_t>(upperCartPage) * blockSize, 3);
    return;
  }
  readPage[0] = lowerRomOff ? writePage[0] : LRom;
  readPage[3] = upperRomOff ? writePage[3] : biased(URom + upperRomSlot * blockSize, 3);
}

void MemoryMap::setCartridge(const std::vector<uint8_t>* pages, int count) {
  cartridgeBuffer.reset(new uint8_t[static_cast<std::size_t>(cartridgePages) * blockSize]);
  cartridge = cartridgeBuffer.get();
  // Pages not supplied, and the tail of short ones, read as 0xFF.
  std::memset(cartridge, 0xFF, static_cast<std::size_t>(cartridgePages) * blockSize);
  for (int page = 0; page < count && page < cartridgePages; ++page)
    std::copy_n(pages[page].begin(), std::min<std::size_t>(pages[page].size(), blockSize),
                cartridge + static_cast<std::size_t>(page) * blockSize);
  plus = true;
  mapRam();
  mapRoms();
}

void MemoryMap::setPlusMapping(uint8_t cartPage, int place, const uint8_t* registers) {
  lowerCartPage = cartPage & 7;
  lowerPlace = static_cast<uint8_t>(place >= 0 && place <= 2 ? place : 0);
  // Only the pointer is kept, so the registers must outlive the mapping; null removes them.
  registerPage = registers;
  mapRoms();
}

void MemoryMap::setRomEnables(uint8_t value) {
  lowerRomOff = value & 4;
  upperRomOff = value & 8;
  mapRoms();
}

void MemoryMap::setRamConfig(uint8_t value) {
  ramConfig = value & 0x3F;
  mapRam();
  if (plus) mapRoms();  // the lower ROM or the register page may sit over pages 1-2
}

void MemoryMap::selectUpperRom(uint8_t value) {
  // On a Plus 0x85 selects cartridge page 5, 7 selects page 3, and other values below 0x80 page 1.
  if (plus) upperCartPage = value >= 0x80 ? value & 31 : value == 7 ? 3 : 1;
  int n = value & 15;
  // An empty slot falls back to slot 0, which allocate marks present.
  upperRomSlot = romPresent[n] ? n : 0;
  mapRoms();
}

void MemoryMap::reset() {
  lowerRomOff = 0;
  upperRomOff = 0;
  upperRomSlot = 0;
  ramConfig = 0;
  lowerCartPage = 0;
  lowerPlace = 0;
  upperCartPage = 1;
  registerPage = nullptr;
  mapRam();
  mapRoms();
}

void MemoryMap::free() {
  ramBuffer.reset();
  lowerRomBuffer.reset();
  upperRomBuffer.reset();
  cartridgeBuffer.reset();
  ram = LRom = URom = cartridge = nullptr;
  registerPage = nullptr;
  for (auto& p : readPage) p = nullptr;
  for (auto& p : writePage) p = nullptr;
}
