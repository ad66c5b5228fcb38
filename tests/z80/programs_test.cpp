// Small Z80 programs that compute something known, checked by their final
// state and their total time in units. The bytes were assembled with pasmo;
// the source is beside each array.
#include <vector>

#include "z80_fixture.h"

namespace {

class Z80Programs : public Z80Fixture {
public:
  int runLines(int lines);
};

constexpr uint16_t origin = 0x0100;

TEST_F(Z80Programs, ChecksumLoop) {
  // Adds the 256 bytes at 0x8000 into DE.
  load(origin, {
                   0x21, 0x00, 0x80,  //        ld hl,0x8000
                   0x01, 0x00, 0x01,  //        ld bc,0x0100
                   0x11, 0x00, 0x00,  //        ld de,0
                   0x7E,              // loop:  ld a,(hl)
                   0x83,              //        add a,e
                   0x5F,              //        ld e,a
                   0x7A,              //        ld a,d
                   0xCE, 0x00,        //        adc a,0
                   0x57,              //        ld d,a
                   0x23,              //        inc hl
                   0x0B,              //        dec bc
                   0x78,              //        ld a,b
                   0xB1,              //        or c
                   0x20, 0xF3,        //        jr nz,loop
                   0x76,              //        halt
               });
  unsigned sum = 0;
  for (int k = 0; k < 256; ++k) {
    ram()[0x8000 + k] = static_cast<uint8_t>(k * 37 + 11);
    sum += static_cast<uint8_t>(k * 37 + 11);
  }
  z80.PC = origin;
  EXPECT_EQ(9 + 255 * 17 + 16 + 1, stepUntilHalted());
  EXPECT_EQ(sum, z80.DE);
  EXPECT_EQ(0x8100, z80.HL);
  EXPECT_EQ(0, z80.BC);
}

TEST_F(Z80Programs, MultiplyRoutine) {
  // HL = DE * A by shift and add, called as a subroutine.
  const struct {
    uint16_t de;
    uint8_t a;
  } cases[] = {{300, 200}, {1, 1}, {255, 255}, {0x1234, 0}, {0, 0xFF}, {257, 0x81}};
  for (auto [de, a] : cases) {
    SCOPED_TRACE(testing::Message() << de << " * " << int(a));
    load(origin, {
                     0x31,
                     0x00,
                     0xF0,  //        ld sp,0xf000
                     0x11,
                     static_cast<uint8_t>(de),
                     static_cast<uint8_t>(de >> 8),  // ld de,DE
                     0x3E,
                     a,  //        ld a,A
                     0xCD,
                     0x0C,
                     0x01,  //        call mul
                     0x76,  //        halt
                     0x21,
                     0x00,
                     0x00,  // mul:   ld hl,0
                     0x06,
                     0x08,  //        ld b,8
                     0x29,  // mloop: add hl,hl
                     0x17,  //        rla
                     0x30,
                     0x01,  //        jr nc,skip
                     0x19,  //        add hl,de
                     0x10,
                     0xF9,  // skip:  djnz mloop
                     0xC9,  //        ret
                 });
    freshZ80();
    z80.PC = origin;
    const int ones = __builtin_popcount(a);
    EXPECT_EQ(22 + 32 + 31 + 5 * ones + 3 * (8 - ones), stepUntilHalted());
    EXPECT_EQ(static_cast<uint16_t>(de * a), z80.HL);
    EXPECT_EQ(0xF000, z80.SP);
    EXPECT_EQ(0, z80.B);
  }
}

TEST_F(Z80Programs, BlockMovesWithLdirAndLddr) {
  // Copies 256 bytes up, then moves the copy 16 bytes further up in place.
  load(origin, {
                   0x21, 0x00, 0x80,  // ld hl,0x8000
                   0x11, 0x00, 0x90,  // ld de,0x9000
                   0x01, 0x00, 0x01,  // ld bc,0x0100
                   0xED, 0xB0,        // ldir
                   0x21, 0xFF, 0x90,  // ld hl,0x90ff
                   0x11, 0x0F, 0x91,  // ld de,0x910f
                   0x01, 0x00, 0x01,  // ld bc,0x0100
                   0xED, 0xB8,        // lddr
                   0x76,              // halt
               });
  for (int k = 0; k < 256; ++k) ram()[0x8000 + k] = static_cast<uint8_t>(k ^ 0x5A);
  z80.PC = origin;
  EXPECT_EQ(9 + 255 * 6 + 5 + 9 + 255 * 6 + 5 + 1, stepUntilHalted());
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(k ^ 0x5A, ram()[0x9010 + k]) << k;
    ASSERT_EQ(k ^ 0x5A, ram()[0x8000 + k]) << k;
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(k ^ 0x5A, ram()[0x9000 + k]) << k;
  EXPECT_EQ(0, z80.BC);
  EXPECT_EQ(0x8FFF, z80.HL);
  EXPECT_EQ(0x900F, z80.DE);
  EXPECT_EQ(0, z80.F & 0x04);
}

TEST_F(Z80Programs, IndexedWordSum) {
  // Sums 64 words through (IX+d), leaves each partial low byte through
  // (IY-1) and marks the next byte with SET 7,(IY+0).
  load(origin, {
                   0xDD, 0x21, 0x00, 0x80,  //        ld ix,0x8000
                   0xFD, 0x21, 0x00, 0x90,  //        ld iy,0x9000
                   0x21, 0x00, 0x00,        //        ld hl,0
                   0x06, 0x40,              //        ld b,64
                   0xDD, 0x5E, 0x00,        // wloop: ld e,(ix+0)
                   0xDD, 0x56, 0x01,        //        ld d,(ix+1)
                   0x19,                    //        add hl,de
                   0xFD, 0x75, 0xFF,        //        ld (iy-1),l
                   0xFD, 0xCB, 0x00, 0xFE,  //        set 7,(iy+0)
                   0xDD, 0x23,              //        inc ix
                   0xDD, 0x23,              //        inc ix
                   0xFD, 0x23,              //        inc iy
                   0x10, 0xEA,              //        djnz wloop
                   0x76,                    //        halt
               });
  std::vector<uint8_t> partial;
  uint16_t sum = 0;
  for (int k = 0; k < 64; ++k) {
    const uint16_t word = static_cast<uint16_t>(k * 1031 + 7);
    ram()[0x8000 + 2 * k] = static_cast<uint8_t>(word);
    ram()[0x8001 + 2 * k] = static_cast<uint8_t>(word >> 8);
    sum = static_cast<uint16_t>(sum + word);
    partial.push_back(static_cast<uint8_t>(sum));
  }
  z80.PC = origin;
  EXPECT_EQ(13 + 63 * 38 + 37 + 1, stepUntilHalted());
  EXPECT_EQ(sum, z80.HL);
  EXPECT_EQ(0x8080, z80.IX);
  EXPECT_EQ(0x9040, z80.IY);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(partial[k], ram()[0x8FFF + k]) << k;
  EXPECT_EQ(0x80, ram()[0x903F]);
}

// The Gate Array's rhythm: an interrupt request every 52 lines of 64 units,
// the processor run line by line with its overshoot carried.
int Z80Programs::runLines(int lines) {
  int32_t carry = 0;
  int requests = 0;
  for (int line = 1; line <= lines; ++line) {
    if (line % 52 == 0) {
      interruptRequest(true);
      ++requests;
    }
    carry = z80.run(64 + carry);
  }
  return requests;
}

TEST_F(Z80Programs, InterruptCounterInMode1) {
  load(0x0038, {
                   0xF5,              // push af
                   0x3A, 0x00, 0x80,  // ld a,(0x8000)
                   0x3C,              // inc a
                   0x32, 0x00, 0x80,  // ld (0x8000),a
                   0xF1,              // pop af
                   0xFB,              // ei
                   0xC9,              // ret
               });
  load(origin, {
                   0x31, 0x00, 0xF0,  //       ld sp,0xf000
                   0xED, 0x56,        //       im 1
                   0xFB,              //       ei
                   0x76,              // loop: halt
                   0x18, 0xFD,        //       jr loop
               });
  z80.PC = origin;
  z80.AF = 0x1234;
  const int requests = runLines(312 * 10);  // ten frames
  EXPECT_EQ(60, requests);
  EXPECT_EQ(requests, ram()[0x8000]);
  EXPECT_EQ(0xF000, z80.SP);
  EXPECT_EQ(0x1234, z80.AF);
  EXPECT_EQ(1, z80.halted);
  EXPECT_EQ(origin + 6, z80.PC);
  EXPECT_EQ(1, z80.IFF);
}

TEST_F(Z80Programs, InterruptCounterInMode2) {
  load(0x0200, {
                   0xE5,              // push hl
                   0x2A, 0x00, 0x80,  // ld hl,(0x8000)
                   0x23,              // inc hl
                   0x22, 0x00, 0x80,  // ld (0x8000),hl
                   0xE1,              // pop hl
                   0xFB,              // ei
                   0xED, 0x4D,        // reti
               });
  load(0x40FF, {0x00, 0x02});  // the vector at I * 256 + 0xFF
  load(origin, {
                   0x31, 0x00, 0xF0,  //       ld sp,0xf000
                   0x3E, 0x40,        //       ld a,0x40
                   0xED, 0x47,        //       ld i,a
                   0xED, 0x5E,        //       im 2
                   0xFB,              //       ei
                   0x13,              // loop: inc de
                   0x18, 0xFD,        //       jr loop
               });
  z80.PC = origin;
  const int requests = runLines(312 * 60);  // sixty frames
  EXPECT_EQ(360, requests);
  EXPECT_EQ(requests, peek16(0x8000));
  EXPECT_EQ(0xF000, z80.SP);
  EXPECT_EQ(2, z80.IM);
  EXPECT_EQ(0, z80.halted);
  // The main loop ran between the interrupts: 4 units per INC DE + JR pair.
  EXPECT_GT(z80.DE, 0);
}

}  // namespace
