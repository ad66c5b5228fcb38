// Fuzzes the CPC Plus with hostile programs: the input is Z80 code that runs
// from &0100 of a cartridge's page 0 after a fixed start that unlocks the
// ASIC, maps its register page at &4000 and enables interrupts, so random
// code reaches the ASIC's registers (sprites, palette, raster interrupt,
// split screen, soft scroll, DMA lists read from anywhere in RAM) and RMR2,
// the ROM select and the CRTC at once. The machine runs five frames; the
// sanitizers watch every access, and the checks hold whatever the program:
// the DMA addresses stay even, the lower ROM's page within 0-7.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/cpc.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("plus_program", ok, what); }

// LD SP,&C000; the unlock sequence through OUT (C),A; RMR2 &B8 (the
// register page); IM 1; EI; JP &0100.
std::vector<uint8_t> start() {
  std::vector<uint8_t> code = {0x31, 0x00, 0xC0, 0x01, 0x00, 0xBC};
  const uint8_t sequence[] = {0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                              0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE};
  for (uint8_t b : sequence) code.insert(code.end(), {0x3E, b, 0xED, 0x79});  // LD A,b; OUT (C),A
  code.insert(code.end(), {0x01, 0x00, 0x7F, 0x3E, 0xB8, 0xED, 0x79, 0xED, 0x56, 0xFB, 0xC3, 0x00, 0x01});
  return code;
}

void writeSeeds(const std::string& dir) {
  // A sprite shown and moved, a palette write, PRI and a split, a DMA list.
  fuzzWriteSeed("plus_program", dir, "sprite.bin",
                {0x3E, 0x05, 0x32, 0x04, 0x60, 0x21, 0x40, 0x00, 0x22, 0x00, 0x60, 0x3E, 0x0F, 0x32, 0x22, 0x64,
                 0x3E, 0x64, 0x32, 0x00, 0x68, 0x3E, 0x32, 0x32, 0x01, 0x68, 0x21, 0x00, 0x90, 0x22, 0x00, 0x6C,
                 0x3E, 0x07, 0x32, 0x0F, 0x6C, 0x2A, 0x00, 0x60, 0x23, 0x22, 0x00, 0x60, 0x18, 0xF7});
  fuzzWriteSeed("plus_program", dir, "rmr2.bin",
                {0x01, 0x00, 0x7F, 0x3E, 0xAA, 0xED, 0x79, 0x3E, 0xB1, 0xED, 0x79, 0x01, 0x00, 0xDF, 0x3E, 0x83,
                 0xED, 0x79, 0x18, 0xFE});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::vector<uint8_t> prefix = start();
  CpcConfig config;
  config.model = CpcModel::cpc6128plus;
  std::vector<uint8_t>& page = config.cartridge[0];
  page.assign(0x4000, 0x00);
  std::copy(prefix.begin(), prefix.end(), page.begin());
  page[0x38] = 0xFB;  // the interrupt: EI, RET
  page[0x39] = 0xC9;
  const std::size_t n = size < 0x4000 - 0x100 ? size : 0x4000 - 0x100;
  std::copy(data, data + n, page.begin() + 0x100);
  auto cpc = std::make_unique<Cpc>(config);
  for (int frame = 0; frame < 5; ++frame) cpc->emulateFrame();
  for (int n = 0; n < Asic::dmaChannels; ++n) check((cpc->asic.dmaChannel(n).address & 1) == 0, "an odd DMA address");
  check(cpc->asic.lowerRomPage() < 8, "a lower ROM page past 7");
  return 0;
}
