// The ED page: port I/O through C, 16-bit arithmetic with carry and loads
// through memory, NEG, RETN/RETI, IM, I and R, RRD/RLD and the block
// instructions. 78 opcodes; the other 178 are 2-unit no-operations. Fetch and
// prefix are 2 units; each handler adds the rest. The (C) forms put all of BC
// on the port address, B in the high byte.
#include "z80_hl_ops.h"

namespace z80ops {
inline namespace Z80_HANDLER_SET {
namespace {

// IN r,(C) (40 48 ... 78); code 6 is IN (C), which only sets the flags:
// S Z P/V from the value, H = N = 0, C kept.
template <int Code>
void inFromC(Z80& z80) {
  const uint8_t value = z80.in(z80.BC, z80io::inC);
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | Z80::szpTable[value]);
  if constexpr (Code != 6) reg8<useHL, Code>(z80) = value;
  addUnits(z80, 2);
}

// OUT (C),r (41 49 ... 79); code 6 is OUT (C),0.
template <int Code>
void outToC(Z80& z80) {
  if constexpr (Code == 6) z80.out(z80.BC, 0, z80io::outC);
  else z80.out(z80.BC, reg8<useHL, Code>(z80), z80io::outC);
  addUnits(z80, 2);
}

template <int Ss>
void subtractPairWithCarry(Z80& z80) {
  sbc16(z80, reg16ss<useHL, Ss>(z80));
  addUnits(z80, 2);
}

template <int Ss>
void addPairWithCarry(Z80& z80) {
  adc16(z80, reg16ss<useHL, Ss>(z80));
  addUnits(z80, 2);
}

template <int Ss>
void storePairAt(Z80& z80) {
  write16(z80, fetch16(z80), reg16ss<useHL, Ss>(z80));
  addUnits(z80, 4);
}

template <int Ss>
void loadPairFrom(Z80& z80) {
  reg16ss<useHL, Ss>(z80) = read16(z80, fetch16(z80));
  addUnits(z80, 4);
}

void negate(Z80& z80) { neg8(z80); }

// RETN and RETI: there is one interrupt flip-flop, so nothing is restored.
void returnFromInterrupt(Z80& z80) {
  z80.PC = pop(z80);
  addUnits(z80, 2);
}

template <int Mode>
void interruptMode(Z80& z80) {
  z80.IM = Mode;
}

void loadIFromA(Z80& z80) {
  z80.I = z80.A;
  addUnits(z80, 1);
}

void loadRFromA(Z80& z80) {
  z80.R = z80.A & 0x7F;
  z80.R7 = z80.A & 0x80;
  addUnits(z80, 1);
}

// LD A,I and LD A,R: S Z from A, P/V = the interrupt flip-flop, H = N = 0,
// C kept.
inline void specialRegisterFlags(Z80& z80) {
  const uint8_t a = z80.A;
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | signZero(a) | (z80.IFF ? flagP : 0));
}

void loadAFromI(Z80& z80) {
  z80.A = z80.I;
  specialRegisterFlags(z80);
  addUnits(z80, 1);
}

// R has already counted this instruction's fetch and prefix.
void loadAFromR(Z80& z80) {
  z80.A = static_cast<uint8_t>((z80.R & 0x7F) | z80.R7);
  specialRegisterFlags(z80);
  addUnits(z80, 1);
}

// RRD and RLD: S Z P/V from the new A, H = N = 0, C kept.
inline void nibbleRotateFlags(Z80& z80) {
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | Z80::szpTable[z80.A]);
}

void rotateRightDecimal(Z80& z80) {
  const uint8_t m = read8(z80, z80.HL);
  write8(z80, z80.HL, static_cast<uint8_t>(z80.A << 4 | m >> 4));
  z80.A = static_cast<uint8_t>((z80.A & 0xF0) | (m & 0x0F));
  nibbleRotateFlags(z80);
  addUnits(z80, 3);
}

void rotateLeftDecimal(Z80& z80) {
  const uint8_t m = read8(z80, z80.HL);
  write8(z80, z80.HL, static_cast<uint8_t>(m << 4 | (z80.A & 0x0F)));
  z80.A = static_cast<uint8_t>((z80.A & 0xF0) | m >> 4);
  nibbleRotateFlags(z80);
  addUnits(z80, 3);
}

// ---- block instructions: Step is +1 (I forms) or -1 (D forms) ----
// A repeating form steps PC back over its two bytes, so each repetition is a
// whole step of the run loop: fetched again, timed, interruptible.

inline void repeat(Z80& z80) { z80.PC = static_cast<uint16_t>(z80.PC - 2); }

template <int Step>
inline void transferStep(Z80& z80) {
  write8(z80, z80.DE, read8(z80, z80.HL));
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.DE = static_cast<uint16_t>(z80.DE + Step);
  z80.BC = static_cast<uint16_t>(z80.BC - 1);
  z80.F = static_cast<uint8_t>((z80.F & (flagS | flagZ | flag5 | flag3 | flagC)) | (z80.BC ? flagP : 0));
}

template <int Step>
void transfer(Z80& z80) {
  transferStep<Step>(z80);
  addUnits(z80, 3);
}

template <int Step>
void transferRepeat(Z80& z80) {
  transferStep<Step>(z80);
  if (z80.BC) {
    repeat(z80);
    addUnits(z80, 4);
  } else {
    addUnits(z80, 3);
  }
}

// A compared with the byte at HL: S Z H of A - m, N = 1, P/V = BC not 0,
// C kept. Returns true when A equals the byte.
template <int Step>
inline bool compareStep(Z80& z80) {
  const uint8_t m = read8(z80, z80.HL);
  const uint8_t difference = static_cast<uint8_t>(z80.A - m);
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.BC = static_cast<uint16_t>(z80.BC - 1);
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3 | flagC)) | flagN | (z80.BC ? flagP : 0) | signZero(difference) |
                               ((z80.A ^ m ^ difference) & flagH));
  return difference == 0;
}

template <int Step>
void compare(Z80& z80) {
  compareStep<Step>(z80);
  addUnits(z80, 2);
}

template <int Step>
void compareRepeat(Z80& z80) {
  const bool found = compareStep<Step>(z80);
  if (z80.BC && !found) {
    repeat(z80);
    addUnits(z80, 3);
  } else {
    addUnits(z80, 2);
  }
}

// The flags of the block I/O instructions, as the chip sets them (the manual
// calls them unknown beyond Z): S and Z from the decremented B; N = bit 7 of
// the byte moved; with k = the byte plus an 8-bit address byte (C + 1 or
// C - 1 for INI and IND, the updated L for OUTI and OUTD), H = C = k > 255 and
// P/V = even parity of (k AND 7) XOR B.
inline void blockIoFlags(Z80& z80, uint8_t value, uint8_t addend) {
  const unsigned k = static_cast<unsigned>(value) + addend;
  const uint8_t b = z80.B;
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flag3)) | signZero(b) | ((value >> 6) & flagN) |
                               (k > 0xFF ? flagH | flagC : 0) | (Z80::szpTable[(k & 7) ^ b] & flagP));
}

// INI/IND: the port address carries B before its decrement.
template <int Step>
inline void inputStep(Z80& z80) {
  const uint8_t value = z80.in(z80.BC, z80io::inBlock);
  write8(z80, z80.HL, value);
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.B = static_cast<uint8_t>(z80.B - 1);
  blockIoFlags(z80, value, static_cast<uint8_t>(z80.C + Step));
}

// OUTI/OUTD: B is decremented first and the port address carries the new B.
template <int Step>
inline void outputStep(Z80& z80) {
  const uint8_t m = read8(z80, z80.HL);
  z80.B = static_cast<uint8_t>(z80.B - 1);
  z80.out(z80.BC, m, z80io::outBlock);
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  blockIoFlags(z80, m, z80.L);
}

template <int Step>
void input(Z80& z80) {
  inputStep<Step>(z80);
  addUnits(z80, 3);
}

template <int Step>
void inputRepeat(Z80& z80) {
  inputStep<Step>(z80);
  if (z80.B) {
    repeat(z80);
    addUnits(z80, 5);
  } else {
    addUnits(z80, 4);
  }
}

template <int Step>
void output(Z80& z80) {
  outputStep<Step>(z80);
  addUnits(z80, 3);
}

template <int Step>
void outputRepeat(Z80& z80) {
  outputStep<Step>(z80);
  if (z80.B) {
    repeat(z80);
    addUnits(z80, 5);
  } else {
    addUnits(z80, 4);
  }
}

}  // namespace

void fillEdTable() {
  Z80::Handler* t = tables().ed;

  forEachOpcode<8>([&]<int Y>() {
    t[0x40 | Y << 3] = &inFromC<Y>;
    t[0x41 | Y << 3] = &outToC<Y>;
    t[0x44 | Y << 3] = &negate;
    t[0x45 | Y << 3] = &returnFromInterrupt;
  });
  forEachOpcode<4>([&]<int Ss>() {
    t[0x42 | Ss << 4] = &subtractPairWithCarry<Ss>;
    t[0x4A | Ss << 4] = &addPairWithCarry<Ss>;
    t[0x43 | Ss << 4] = &storePairAt<Ss>;
    t[0x4B | Ss << 4] = &loadPairFrom<Ss>;
  });
  t[0x46] = t[0x4E] = t[0x66] = t[0x6E] = &interruptMode<0>;
  t[0x56] = t[0x76] = &interruptMode<1>;
  t[0x5E] = t[0x7E] = &interruptMode<2>;
  t[0x47] = &loadIFromA;
  t[0x4F] = &loadRFromA;
  t[0x57] = &loadAFromI;
  t[0x5F] = &loadAFromR;
  t[0x67] = &rotateRightDecimal;
  t[0x6F] = &rotateLeftDecimal;

  t[0xA0] = &transfer<1>;
  t[0xA8] = &transfer<-1>;
  t[0xB0] = &transferRepeat<1>;
  t[0xB8] = &transferRepeat<-1>;
  t[0xA1] = &compare<1>;
  t[0xA9] = &compare<-1>;
  t[0xB1] = &compareRepeat<1>;
  t[0xB9] = &compareRepeat<-1>;
  t[0xA2] = &input<1>;
  t[0xAA] = &input<-1>;
  t[0xB2] = &inputRepeat<1>;
  t[0xBA] = &inputRepeat<-1>;
  t[0xA3] = &output<1>;
  t[0xAB] = &output<-1>;
  t[0xB3] = &outputRepeat<1>;
  t[0xBB] = &outputRepeat<-1>;
}

}  // namespace Z80_HANDLER_SET
}  // namespace z80ops
