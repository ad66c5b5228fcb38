// The ED page: port I/O through C, 16-bit arithmetic with carry and loads
// through memory, NEG, RETN/RETI, IM, I and R, RRD/RLD and the block
// instructions. 78 opcodes; the other 178 are 2-unit no-operations. Fetch and
// prefix are 2 units; each handler adds the rest. The (C) forms put all of BC
// on the port address, B in the high byte.
#include "chips/z80/z80_hl_ops.h"

namespace z80ops {
namespace {

// IN r,(C) (40 48 ... 78); code 6 is IN (C), which only sets the flags.
template <int Code>
void inFromC() {
  const uint8_t value = Z80::in(z80.BC);
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flagH | flag3 | flagN | flagC)) | Z80::szpTable[value]);
  if constexpr (Code != 6) reg8<useHL, Code>() = value;
  addUnits(2);
}

// OUT (C),r (41 49 ... 79); code 6 is OUT (C),0.
template <int Code>
void outToC() {
  if constexpr (Code == 6) Z80::out(z80.BC, 0);
  else Z80::out(z80.BC, reg8<useHL, Code>());
  addUnits(2);
}

template <int Ss>
void subtractPairWithCarry() {
  sbc16(reg16ss<useHL, Ss>());
  addUnits(2);
}

template <int Ss>
void addPairWithCarry() {
  adc16(reg16ss<useHL, Ss>());
  addUnits(2);
}

template <int Ss>
void storePairAt() {
  Z80::write16(fetch16(), reg16ss<useHL, Ss>());
  addUnits(4);
}

template <int Ss>
void loadPairFrom() {
  reg16ss<useHL, Ss>() = Z80::read16(fetch16());
  addUnits(4);
}

void negate() { neg8(); }

// RETN and RETI: there is one interrupt flip-flop, so nothing is restored.
void returnFromInterrupt() {
  z80.PC = pop();
  addUnits(2);
}

template <int Mode>
void interruptMode() { z80.IM = Mode; }

void loadIFromA() {
  z80.I = z80.A;
  addUnits(1);
}

void loadRFromA() {
  z80.R = z80.A & 0x7F;
  z80.R7 = z80.A & 0x80;
  addUnits(1);
}

inline void specialRegisterFlags() {
  const uint8_t a = z80.A;
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flagH | flag3 | flagN | flagC)) | signZero(a) |
                               (z80.IFF ? flagP : 0));
}

void loadAFromI() {
  z80.A = z80.I;
  specialRegisterFlags();
  addUnits(1);
}

// R has already counted this instruction's fetch and prefix.
void loadAFromR() {
  z80.A = static_cast<uint8_t>((z80.R & 0x7F) | z80.R7);
  specialRegisterFlags();
  addUnits(1);
}

inline void nibbleRotateFlags() {
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flagH | flag3 | flagN | flagC)) | Z80::szpTable[z80.A]);
}

void rotateRightDecimal() {
  const uint8_t m = Z80::read8(z80.HL);
  Z80::write8(z80.HL, static_cast<uint8_t>(z80.A << 4 | m >> 4));
  z80.A = static_cast<uint8_t>((z80.A & 0xF0) | (m & 0x0F));
  nibbleRotateFlags();
  addUnits(3);
}

void rotateLeftDecimal() {
  const uint8_t m = Z80::read8(z80.HL);
  Z80::write8(z80.HL, static_cast<uint8_t>(m << 4 | (z80.A & 0x0F)));
  z80.A = static_cast<uint8_t>((z80.A & 0xF0) | m >> 4);
  nibbleRotateFlags();
  addUnits(3);
}

// ---- block instructions: Step is +1 (I forms) or -1 (D forms) ----
// A repeating form steps PC back over its two bytes, so each repetition is a
// whole step of the run loop: fetched again, timed, interruptible.

inline void repeat() { z80.PC = static_cast<uint16_t>(z80.PC - 2); }

template <int Step>
inline void transferStep() {
  Z80::write8(z80.DE, Z80::read8(z80.HL));
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.DE = static_cast<uint16_t>(z80.DE + Step);
  z80.BC = static_cast<uint16_t>(z80.BC - 1);
  z80.F = static_cast<uint8_t>((z80.F & (flagS | flagZ | flag5 | flag3 | flagC)) | (z80.BC ? flagP : 0));
}

template <int Step>
void transfer() {
  transferStep<Step>();
  addUnits(3);
}

template <int Step>
void transferRepeat() {
  transferStep<Step>();
  if (z80.BC) {
    repeat();
    addUnits(4);
  } else {
    addUnits(3);
  }
}

// Returns true when A equals the byte compared.
template <int Step>
inline bool compareStep() {
  const uint8_t m = Z80::read8(z80.HL);
  const uint8_t difference = static_cast<uint8_t>(z80.A - m);
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.BC = static_cast<uint16_t>(z80.BC - 1);
  z80.F = static_cast<uint8_t>((z80.F & (flag5 | flagH | flag3 | flagN | flagC)) | (z80.BC ? flagP : 0) |
                               (difference & flagS) | (difference ? 0 : flagZ));
  return difference == 0;
}

template <int Step>
void compare() {
  compareStep<Step>();
  addUnits(2);
}

template <int Step>
void compareRepeat() {
  const bool found = compareStep<Step>();
  if (z80.BC && !found) {
    repeat();
    addUnits(3);
  } else {
    addUnits(2);
  }
}

inline void blockCountFlags() {
  z80.F = static_cast<uint8_t>((z80.F & ~flagZ) | (z80.B ? 0 : flagZ));
}

// INI/IND: the port address carries B before its decrement.
template <int Step>
inline void inputStep() {
  Z80::write8(z80.HL, Z80::in(z80.BC));
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  z80.B = static_cast<uint8_t>(z80.B - 1);
  blockCountFlags();
}

// OUTI/OUTD: B is decremented first and the port address carries the new B.
template <int Step>
inline void outputStep() {
  const uint8_t m = Z80::read8(z80.HL);
  z80.B = static_cast<uint8_t>(z80.B - 1);
  Z80::out(z80.BC, m);
  z80.HL = static_cast<uint16_t>(z80.HL + Step);
  blockCountFlags();
}

template <int Step>
void input() {
  inputStep<Step>();
  addUnits(3);
}

template <int Step>
void inputRepeat() {
  inputStep<Step>();
  if (z80.B) {
    repeat();
    addUnits(5);
  } else {
    addUnits(4);
  }
}

template <int Step>
void output() {
  outputStep<Step>();
  addUnits(3);
}

template <int Step>
void outputRepeat() {
  outputStep<Step>();
  if (z80.B) {
    repeat();
    addUnits(5);
  } else {
    addUnits(4);
  }
}

}  // namespace

void fillEdTable() {
  Z80::Handler* t = Z80::edTable;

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

}  // namespace z80ops
