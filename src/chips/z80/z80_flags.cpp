// The precomputed flag tables: parity, sign-zero-parity, and result and flags
// of the eight CB rotates and shifts. After a rotate or shift S and Z come
// from the result, P/V is its even parity, C is the bit shifted out, H and N
// are 0, and bits 5 and 3 copy the result's.
#include "z80_ops.h"

namespace z80ops {

void buildFlagTables() {
  for (int v = 0; v < 256; ++v) {
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) ones += (v >> bit) & 1;
    Z80::parityTable[v] = (ones & 1) ? flagP : 0;  // odd parity marked
  }
  for (int v = 0; v < 256; ++v)
    Z80::szpTable[v] = static_cast<uint8_t>((v & flagS) | (v == 0 ? flagZ : 0) | (Z80::parityTable[v] ^ flagP));

  // Parity and zero of a result, as every rotate and shift reports them.
  auto pz = [](int r) { return Z80::szpTable[r & 0xFF] & (flagP | flagZ); };

  for (int v = 0; v < 256; ++v) {
    int r = (v << 1 | v >> 7) & 0xFF;
    Z80::rlcTable[v] = static_cast<uint8_t>((r & 0xA8) | v >> 7 | pz(r));
    Z80::rlcTable[256 + v] = static_cast<uint8_t>(r);

    r = (v >> 1 | v << 7) & 0xFF;
    Z80::rrcTable[v] = static_cast<uint8_t>((r & 0xA8) | (v & 1) | pz(r));
    Z80::rrcTable[256 + v] = static_cast<uint8_t>(r);

    for (int c = 0; c < 2; ++c) {
      r = (v << 1 | c) & 0xFF;
      Z80::rlTable[c * 256 + v] = static_cast<uint8_t>((r & 0xA8) | v >> 7 | pz(r));
      Z80::rlTable[512 + c * 256 + v] = static_cast<uint8_t>(r);

      r = v >> 1 | c << 7;
      Z80::rrTable[c * 256 + v] = static_cast<uint8_t>((r & 0xA8) | (v & 1) | pz(r));
      Z80::rrTable[512 + c * 256 + v] = static_cast<uint8_t>(r);
    }

    r = (v << 1) & 0xFF;
    Z80::slaTable[v] = static_cast<uint8_t>((r & 0xA8) | v >> 7 | pz(r));
    Z80::slaTable[256 + v] = static_cast<uint8_t>(r);

    r = (v & 0x80) | v >> 1;
    Z80::sraTable[v] = static_cast<uint8_t>((r & 0xA8) | (v & 1) | pz(r));
    Z80::sraTable[256 + v] = static_cast<uint8_t>(r);

    r = (v << 1 | 1) & 0xFF;
    Z80::sllTable[v] = static_cast<uint8_t>((r & 0xA8) | v >> 7 | pz(r));
    Z80::sllTable[256 + v] = static_cast<uint8_t>(r);

    r = v >> 1;
    Z80::srlTable[v] = static_cast<uint8_t>((r & 0xA8) | (v & 1) | pz(r));
    Z80::srlTable[256 + v] = static_cast<uint8_t>(r);
  }
}

}  // namespace z80ops
