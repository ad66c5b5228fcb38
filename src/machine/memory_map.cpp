/*
 * Turns the RAM configuration, the ROM enables and the selected slot into the page bases that
 * accesses go through. The setters store their value and then rebuild: mapRam sets the write bases
 * and the reads that see RAM, mapRoms the reads of pages 0 and 3. mapRoms takes RAM bases from
 * writePage, so mapRam must have run before it, as in reset. allocate leaves the page tables
 * alone; reset has to follow before memory is accessed.
 */
#include "machine/memory_map.h"

#include <algorithm>

namespace {

// The base of page `page` when `block` is mapped there: block start minus
// page * 16 KB, so that base + address lands inside the block.
uint8_t* biased(uint8_t* block, int page) {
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
  // Wraps the number into 0-15, so slot 16 is slot 0.
  slot &= romSlots - 1;
  if (slot == 0) {
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), blockSize), URom);
    return;
  }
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
    // Bit 2 is ignored: 13 gives n = 1 | 4 = 5, block 9; 63 gives n = 31, block 35, the last one.
    int n = (ramConfig & 3) | ((ramConfig & 0x38) >> 1);
    v = biased(ram + (4 + n) * blockSize, 1);
  } else if (ramConfig > 2) {
    v = biased(ram + ramConfig * blockSize, 1);
  } else {
    v = ram;
  }
  writePage[1] = readPage[1] = v;

  // No bias is needed: bank1 + 0x8000 is already block 6.
  writePage[2] = readPage[2] = ramConfig == 2 ? bank1 : ram;

  v = (ramConfig >= 1 && ramConfig <= 3) ? bank1 : ram;
  writePage[3] = v;
  if (upperRomOff) readPage[3] = v;
}

void MemoryMap::mapRoms() {
  readPage[0] = lowerRomOff ? writePage[0] : LRom;
  readPage[3] = upperRomOff ? writePage[3] : biased(URom + upperRomSlot * blockSize, 3);
}

void MemoryMap::setRomEnables(uint8_t value) {
  // The bits stay in place (4 and 8) because takeSnapshot ORs them straight into multiConfig.
  lowerRomOff = value & 4;
  upperRomOff = value & 8;
  mapRoms();
}

void MemoryMap::setRamConfig(uint8_t value) {
  ramConfig = value & 0x3F;
  mapRam();
}

void MemoryMap::selectUpperRom(uint8_t value) {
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
  mapRam();
  mapRoms();
}

void MemoryMap::free() {
  ramBuffer.reset();
  lowerRomBuffer.reset();
  upperRomBuffer.reset();
  ram = LRom = URom = nullptr;
  for (auto& p : readPage) p = nullptr;
  for (auto& p : writePage) p = nullptr;
}
