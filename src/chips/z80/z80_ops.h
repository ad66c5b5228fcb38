// The Z80's building blocks, shared by the handlers of all pages: operand
// fetches, register selection by opcode bits, and the arithmetic with its
// flags. Internal to src/chips/z80.
//
// Flags (F: S Z 5 H 3 P/V N C). S, Z, H, P/V, N and C are the chip's; bits 5
// and 3 are left as they were by everything but the CB rotates and shifts,
// which copy them from the result.
//   ADD/ADC/SUB/SBC/CP/NEG  S Z from the result, H = carry/borrow at bit 3/4,
//                           P/V overflow, N = 1 for the subtractions, C
//   AND                     S Z P (even parity), H = 1, N = C = 0
//   XOR/OR                  S Z P (even parity), H = N = C = 0
//   INC/DEC r               S Z H P/V(0x7F/0x80) N; C kept
//   ADD HL/IX/IY,ss         H = carry out of bit 11, N = 0, C; S Z P/V kept
//   ADC/SBC HL,ss           S Z (16 bits) H (bit 11) P/V N C
//   RLCA RRCA RLA RRA       C, H = N = 0; S Z P/V kept
//   CPL                     H = N = 1;  SCF: C=1 H=0 N=0;  CCF: H = old C, C flips, N=0
//   DAA                     S Z P from A, C and H of the correction, N kept
//   BIT b                   Z = P/V = bit clear, S = bit 7 set (b = 7), H = 1, N = 0, C kept
//   CB rotates and shifts   F replaced from the tables (z80_flags.cpp): H = N = 0
#pragma once

#include <cstdint>

#include "z80.h"

// The handlers are compiled three times: the plain set; the hooked set
// (z80_hooked.cpp), whose memory writes to the pages in writeHookPages go
// to the write hook instead (a CPC Plus's register page); and the watched
// set (z80_watched.cpp), which does what the hooked set does and also logs
// its data accesses into the processor's access log. Each set lives in an
// inline namespace of its own, so that the compilations of these inline
// functions never meet.
#if defined(Z80_WATCHED)
#define Z80_HANDLER_SET watched
#elif defined(Z80_HOOKED)
#define Z80_HANDLER_SET hooked
#else
#define Z80_HANDLER_SET plain
#endif

namespace z80ops {
inline namespace Z80_HANDLER_SET {

#ifdef Z80_WATCHED
constexpr bool logsAccesses = true;
#else
constexpr bool logsAccesses = false;
#endif
#if defined(Z80_WATCHED) || defined(Z80_HOOKED)
constexpr bool hooksWrites = true;
#else
constexpr bool hooksWrites = false;
#endif

// The dispatch tables of this handler set.
inline Z80::Tables& tables() {
  if constexpr (logsAccesses) return Z80::watchedTables;
  else if constexpr (hooksWrites) return Z80::hookedTables;
  else return Z80::plainTables;
}

// ---- data accesses: every memory access but the fetches at PC ----

inline uint8_t read8(Z80& z80, uint16_t address) {
  if constexpr (logsAccesses) z80.logAccess(address, false);
  return z80.read8(address);
}
inline void write8(Z80& z80, uint16_t address, uint8_t value) {
  if constexpr (logsAccesses) z80.logAccess(address, true);
  if constexpr (hooksWrites) {
    if ((z80.writeHookPages >> (address >> 14)) & 1) [[unlikely]] {
      z80.writeHook(z80, address, value);
      return;
    }
  }
  z80.write8(address, value);
}
inline uint16_t read16(Z80& z80, uint16_t address) {
  const uint8_t low = read8(z80, address);
  return static_cast<uint16_t>(low | read8(z80, static_cast<uint16_t>(address + 1)) << 8);
}
inline void write16(Z80& z80, uint16_t address, uint16_t value) {
  write8(z80, address, static_cast<uint8_t>(value));
  write8(z80, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
// The stack's writes go high byte first, as the chip makes them.
inline void writeStack16(Z80& z80, uint16_t address, uint16_t value) {
  write8(z80, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
  write8(z80, address, static_cast<uint8_t>(value));
}

constexpr uint8_t flagS = 0x80;
constexpr uint8_t flagZ = 0x40;
constexpr uint8_t flag5 = 0x20;
constexpr uint8_t flagH = 0x10;
constexpr uint8_t flag3 = 0x08;
constexpr uint8_t flagP = 0x04;
constexpr uint8_t flagN = 0x02;
constexpr uint8_t flagC = 0x01;

// Which register pair stands for HL: the main page and the ED and CB pages
// use HL, the DD pages IX and the FD pages IY.
constexpr int useHL = 0;
constexpr int useIX = 1;
constexpr int useIY = 2;

// ---- operand fetches at PC ----

inline uint8_t fetch8(Z80& z80) {
  const uint8_t value = z80.read8(z80.PC);
  z80.PC = static_cast<uint16_t>(z80.PC + 1);
  return value;
}

inline uint16_t fetch16(Z80& z80) {
  const uint16_t value = z80.read16(z80.PC);
  z80.PC = static_cast<uint16_t>(z80.PC + 2);
  return value;
}

// The byte after a prefix: 1 unit and one R increment more.
inline uint8_t fetchPrefixed(Z80& z80) {
  const uint8_t op = z80.read8(z80.PC);
  z80.PC = static_cast<uint16_t>(z80.PC + 1);
  z80.units = static_cast<uint8_t>(z80.units + 1);
  z80.R = static_cast<uint8_t>(z80.R + 1);
  return op;
}

inline void addUnits(Z80& z80, int n) { z80.units = static_cast<uint8_t>(z80.units + n); }

// ---- stack ----

inline void push(Z80& z80, uint16_t value) {
  z80.SP = static_cast<uint16_t>(z80.SP - 2);
  writeStack16(z80, z80.SP, value);
}

inline uint16_t pop(Z80& z80) {
  const uint16_t value = read16(z80, z80.SP);
  z80.SP = static_cast<uint16_t>(z80.SP + 2);
  return value;
}

// ---- register selection ----

template <int X>
inline uint16_t& indexPair(Z80& z80) {
  if constexpr (X == useHL) return z80.HL;
  else if constexpr (X == useIX) return z80.IX;
  else return z80.IY;
}

template <int X>
inline Z80::IndexScratch& scratch(Z80& z80) {
  static_assert(X != useHL);
  if constexpr (X == useIX) return z80.ixScratch;
  else return z80.iyScratch;
}

// The 8-bit register of an operand code in the Zilog order B C D E H L - A;
// under DD and FD, H and L become the halves of the index register.
template <int X, int Code>
inline uint8_t& reg8(Z80& z80) {
  static_assert(Code >= 0 && Code <= 7 && Code != 6, "code 6 is the memory operand");
  if constexpr (Code == 0) return z80.B;
  else if constexpr (Code == 1) return z80.C;
  else if constexpr (Code == 2) return z80.D;
  else if constexpr (Code == 3) return z80.E;
  else if constexpr (Code == 4) return X == useHL ? z80.H : X == useIX ? z80.IXh : z80.IYh;
  else if constexpr (Code == 5) return X == useHL ? z80.L : X == useIX ? z80.IXl : z80.IYl;
  else return z80.A;
}

// The 16-bit register of an ss code (bits 5-4): BC DE HL SP, HL standing
// for IX or IY under DD and FD.
template <int X, int Code>
inline uint16_t& reg16ss(Z80& z80) {
  if constexpr (Code == 0) return z80.BC;
  else if constexpr (Code == 1) return z80.DE;
  else if constexpr (Code == 2) return indexPair<X>(z80);
  else return z80.SP;
}

// The address of the memory operand: HL, or IX/IY plus the displacement
// byte that follows the opcode (kept in the index scratch).
template <int X>
inline uint16_t memoryOperand(Z80& z80) {
  if constexpr (X == useHL) {
    return z80.HL;
  } else {
    const int8_t d = static_cast<int8_t>(fetch8(z80));
    scratch<X>(z80).displacement = d;
    return static_cast<uint16_t>(indexPair<X>(z80) + d);
  }
}

// Units an (IX+d) form takes beyond the (HL) form, prefix not counted.
template <int X>
constexpr int indexedExtra = X == useHL ? 0 : 2;

// Records the byte an (IX+d) instruction wrote.
template <int X>
inline void noteOperand(Z80& z80, uint8_t value) {
  if constexpr (X != useHL) scratch<X>(z80).operand = value;
  else (void)value;
}

// ---- conditions (bits 5-3 of JP cc, CALL cc, RET cc; JR uses 0-3) ----

template <int Cc>
inline bool condition(Z80& z80) {
  const uint8_t f = z80.F;
  if constexpr (Cc == 0) return !(f & flagZ);
  else if constexpr (Cc == 1) return f & flagZ;
  else if constexpr (Cc == 2) return !(f & flagC);
  else if constexpr (Cc == 3) return f & flagC;
  else if constexpr (Cc == 4) return !(f & flagP);
  else if constexpr (Cc == 5) return f & flagP;
  else if constexpr (Cc == 6) return !(f & flagS);
  else return f & flagS;
}

// ---- 8-bit arithmetic ----

inline uint8_t signZero(uint8_t r) { return static_cast<uint8_t>((r & flagS) | (r ? 0 : flagZ)); }

inline void addWithCarry(Z80& z80, uint8_t b, int carryIn) {
  const int a = z80.A;
  const int sum = a + b + carryIn;
  const uint8_t r = static_cast<uint8_t>(sum);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | signZero(r));
  if ((a & 0x0F) + (b & 0x0F) + carryIn > 0x0F) f |= flagH;
  if (~(a ^ b) & (a ^ r) & 0x80) f |= flagP;
  if (sum > 0xFF) f |= flagC;
  z80.A = r;
  z80.F = f;
}

// Flags of a - b - carryIn, the result returned.
inline uint8_t subtractFlags(Z80& z80, uint8_t a, uint8_t b, int carryIn) {
  const int difference = a - b - carryIn;
  const uint8_t r = static_cast<uint8_t>(difference);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | signZero(r) | flagN);
  if ((a & 0x0F) - (b & 0x0F) - carryIn < 0) f |= flagH;
  if ((a ^ b) & (a ^ r) & 0x80) f |= flagP;
  if (difference < 0) f |= flagC;
  z80.F = f;
  return r;
}

inline void add8(Z80& z80, uint8_t b) { addWithCarry(z80, b, 0); }
inline void adc8(Z80& z80, uint8_t b) { addWithCarry(z80, b, z80.F & flagC); }
inline void sub8(Z80& z80, uint8_t b) { z80.A = subtractFlags(z80, z80.A, b, 0); }
inline void sbc8(Z80& z80, uint8_t b) { z80.A = subtractFlags(z80, z80.A, b, z80.F & flagC); }
inline void cp8(Z80& z80, uint8_t b) { subtractFlags(z80, z80.A, b, 0); }
inline void neg8(Z80& z80) { z80.A = subtractFlags(z80, 0, z80.A, 0); }

// AND sets H, XOR and OR clear it.
template <uint8_t H>
inline void logicFlags(Z80& z80, uint8_t r) {
  z80.A = r;
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | Z80::szpTable[r] | H);
}
inline void and8(Z80& z80, uint8_t b) { logicFlags<flagH>(z80, z80.A & b); }
inline void xor8(Z80& z80, uint8_t b) { logicFlags<0>(z80, z80.A ^ b); }
inline void or8(Z80& z80, uint8_t b) { logicFlags<0>(z80, z80.A | b); }

// The accumulator operation of bits 5-3 of 80-BF and C6-FE.
template <int Op>
inline void alu(Z80& z80, uint8_t b) {
  if constexpr (Op == 0) add8(z80, b);
  else if constexpr (Op == 1) adc8(z80, b);
  else if constexpr (Op == 2) sub8(z80, b);
  else if constexpr (Op == 3) sbc8(z80, b);
  else if constexpr (Op == 4) and8(z80, b);
  else if constexpr (Op == 5) xor8(z80, b);
  else if constexpr (Op == 6) or8(z80, b);
  else cp8(z80, b);
}

inline uint8_t inc8(Z80& z80, uint8_t v) {
  const uint8_t r = static_cast<uint8_t>(v + 1);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | signZero(r));
  if ((v & 0x0F) == 0x0F) f |= flagH;
  if (v == 0x7F) f |= flagP;
  z80.F = f;
  return r;
}

inline uint8_t dec8(Z80& z80, uint8_t v) {
  const uint8_t r = static_cast<uint8_t>(v - 1);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | signZero(r) | flagN);
  if ((v & 0x0F) == 0x00) f |= flagH;
  if (v == 0x80) f |= flagP;
  z80.F = f;
  return r;
}

// ---- accumulator specials ----

// The correction (0x06 for the low digit, 0x60 for the high one) depends on
// A, H and C only; N says whether it is added or subtracted. H reports the
// carry or borrow of the low digit that the correction causes.
inline void daa(Z80& z80) {
  const uint8_t a = z80.A;
  const uint8_t f = z80.F;
  const bool lowCorrection = (a & 0x0F) > 9 || (f & flagH);
  const bool highCorrection = a > 0x99 || (f & flagC);
  const uint8_t correction = static_cast<uint8_t>((lowCorrection ? 0x06 : 0) | (highCorrection ? 0x60 : 0));
  uint8_t newF = static_cast<uint8_t>((f & (flag5 | flag3 | flagN)) | (highCorrection ? flagC : 0));
  uint8_t r;
  if (f & flagN) {
    r = static_cast<uint8_t>(a - correction);
    if ((f & flagH) && (a & 0x0F) < 6) newF |= flagH;
  } else {
    r = static_cast<uint8_t>(a + correction);
    if ((a & 0x0F) > 9) newF |= flagH;
  }
  z80.A = r;
  z80.F = static_cast<uint8_t>(newF | Z80::szpTable[r]);
}

inline void cpl(Z80& z80) {
  z80.A = static_cast<uint8_t>(~z80.A);
  z80.F = static_cast<uint8_t>(z80.F | flagH | flagN);
}
inline void scf(Z80& z80) { z80.F = static_cast<uint8_t>((z80.F & ~(flagH | flagN)) | flagC); }
// H takes the old carry, C flips.
inline void ccf(Z80& z80) {
  const uint8_t f = z80.F;
  z80.F = static_cast<uint8_t>(((f & (flagS | flagZ | flag5 | flag3 | flagP)) | (f & flagC) << 4) | (~f & flagC));
}

// The accumulator rotates: C from the bit shifted out, H = N = 0, the rest kept.
inline void rotateAFlags(Z80& z80, int carry) {
  z80.F = static_cast<uint8_t>((z80.F & (flagS | flagZ | flag5 | flag3 | flagP)) | carry);
}
inline void rlca(Z80& z80) {
  const uint8_t a = z80.A;
  z80.A = static_cast<uint8_t>(a << 1 | a >> 7);
  rotateAFlags(z80, a >> 7);
}
inline void rrca(Z80& z80) {
  const uint8_t a = z80.A;
  z80.A = static_cast<uint8_t>(a >> 1 | a << 7);
  rotateAFlags(z80, a & 1);
}
inline void rla(Z80& z80) {
  const uint8_t a = z80.A;
  z80.A = static_cast<uint8_t>(a << 1 | (z80.F & flagC));
  rotateAFlags(z80, a >> 7);
}
inline void rra(Z80& z80) {
  const uint8_t a = z80.A;
  z80.A = static_cast<uint8_t>(a >> 1 | (z80.F & flagC) << 7);
  rotateAFlags(z80, a & 1);
}

// ---- 16-bit arithmetic ----

inline uint16_t add16(Z80& z80, uint16_t d, uint16_t s) {
  const uint32_t sum = static_cast<uint32_t>(d) + s;
  uint8_t f = static_cast<uint8_t>(z80.F & (flagS | flagZ | flag5 | flag3 | flagP));
  if ((d & 0x0FFF) + (s & 0x0FFF) > 0x0FFF) f |= flagH;
  if (sum > 0xFFFF) f |= flagC;
  z80.F = f;
  return static_cast<uint16_t>(sum);
}

inline void adc16(Z80& z80, uint16_t s) {
  const int carryIn = z80.F & flagC;
  const uint16_t d = z80.HL;
  const uint32_t sum = static_cast<uint32_t>(d) + s + carryIn;
  const uint16_t r = static_cast<uint16_t>(sum);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | ((r >> 8) & flagS));
  if (r == 0) f |= flagZ;
  if ((d & 0x0FFF) + (s & 0x0FFF) + carryIn > 0x0FFF) f |= flagH;
  if (~(d ^ s) & (d ^ r) & 0x8000) f |= flagP;
  if (sum > 0xFFFF) f |= flagC;
  z80.HL = r;
  z80.F = f;
}

inline void sbc16(Z80& z80, uint16_t s) {
  const int carryIn = z80.F & flagC;
  const uint16_t d = z80.HL;
  const int32_t difference = static_cast<int32_t>(d) - s - carryIn;
  const uint16_t r = static_cast<uint16_t>(difference);
  uint8_t f = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | ((r >> 8) & flagS) | flagN);
  if (r == 0) f |= flagZ;
  if ((d & 0x0FFF) - (s & 0x0FFF) - carryIn < 0) f |= flagH;
  if ((d ^ s) & (d ^ r) & 0x8000) f |= flagP;
  if (difference < 0) f |= flagC;
  z80.HL = r;
  z80.F = f;
}

// ---- CB rotates and shifts: selector y of 00-3F, through the tables ----

template <int Y>
inline uint8_t rotateShift(Z80& z80, uint8_t v) {
  if constexpr (Y == 2 || Y == 3) {
    const uint8_t* table = Y == 2 ? Z80::rlTable : Z80::rrTable;
    const int index = (z80.F & flagC) << 8 | v;
    z80.F = table[index];
    return table[512 + index];
  } else {
    const uint8_t* table = Y == 0   ? Z80::rlcTable
                           : Y == 1 ? Z80::rrcTable
                           : Y == 4 ? Z80::slaTable
                           : Y == 5 ? Z80::sraTable
                           : Y == 6 ? Z80::sllTable
                                    : Z80::srlTable;
    z80.F = table[v];
    return table[256 + v];
  }
}

// BIT: Z and P/V set when the bit is clear, S when bit 7 is tested and set,
// H = 1, N = 0, C kept. The sign-zero-parity entry of the bit alone is just
// that: 0x44 for 0, 0x80 for bit 7, 0 for any other single bit.
template <int Bit>
inline void testBit(Z80& z80, uint8_t v) {
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | flagH | Z80::szpTable[v & (1 << Bit)]);
}

// ---- table filling, one function per page ----

// This set's tables, every page (z80_main.cpp).
void fillTables();
void fillMainTable();
void fillCbTable();
void fillEdTable();
void fillIndexTables();  // DD, FD, DD CB, FD CB; after the main table

// The handler of an entry with no instruction.
inline void emptyHandler(Z80&) {}

// ---- the step: an instruction, or the acceptance of an interrupt ----

// The Gate Array's interrupt. The CPC leaves the data bus at 0xFF during the
// acknowledge: mode 2 takes its vector from I * 256 + 0xFF, and mode 0 would
// execute RST 38, which is what mode 1 does.
// Out of line: inlined, it would crowd the run loop for a rare event.
[[gnu::noinline]] inline void interrupt(Z80& z80) {
  if (z80.halted) {
    z80.halted = 0;
    z80.PC = static_cast<uint16_t>(z80.PC + 1);
  }
  z80.units = 0;
  z80.IFF = 0;
  const uint8_t bus = z80.acknowledgeHook(z80);
  if (z80.IM == 2) {
    const uint16_t vector = read16(z80, static_cast<uint16_t>(z80.I << 8 | bus));
    push(z80, z80.PC);
    z80.PC = vector;
    z80.units = 5;
  } else {
    push(z80, z80.PC);
    z80.PC = 0x0038;
    z80.units = 4;
  }
}

// One step into `units`: what run() repeats and step() does once.
[[gnu::always_inline]] inline void executeOne(Z80& z80) {
  if (z80.interruptDue()) {
    interrupt(z80);
  } else {
    const uint8_t op = z80.read8(z80.PC);
    z80.eiDelay = 0;
    z80.units = 1;
    z80.R = static_cast<uint8_t>(z80.R + 1);
    z80.PC = static_cast<uint16_t>(z80.PC + 1);
    tables().main[op](z80);
  }
}

}  // namespace Z80_HANDLER_SET

// The flag tables, shared by both sets (z80_flags.cpp).
void buildFlagTables();

}  // namespace z80ops
