// The PPI and the sound chip's register file, driven through the port
// decoder the way the firmware drives them.
#include <gtest/gtest.h>

#include "frontend/loop/frame_loop.h"
#include "machine/cpc.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t portA = 0xF400;
constexpr uint16_t portB = 0xF500;
constexpr uint16_t portC = 0xF600;
constexpr uint16_t control = 0xF700;
constexpr uint8_t modeOutput = 0x82;  // port A output, B input, C output
constexpr uint8_t modeInput = 0x92;   // port A input

class PpiTest : public ::testing::Test {
protected:
  // Selects sound-chip register r and writes value into it, as the firmware's
  // MC SOUND REGISTER does.
  void writeSoundRegister(uint8_t r, uint8_t value) {
    machine.portOut(control, modeOutput);
    machine.portOut(portA, r);
    machine.portOut(portC, 0xC0);
    machine.portOut(portC, 0x00);
    machine.portOut(portA, value);
    machine.portOut(portC, 0x80);
    machine.portOut(portC, 0x00);
  }

  // Reads sound-chip register r with keyboard row `row` selected, exactly as
  // the firmware's keyboard scan reads a row.
  uint8_t readSoundRegister(uint8_t r, uint8_t row = 0) {
    machine.portOut(control, modeOutput);
    machine.portOut(portA, r);
    machine.portOut(portC, 0xC0);
    machine.portOut(portC, 0x00);
    machine.portOut(control, modeInput);
    machine.portOut(portC, static_cast<uint8_t>(0x40 | row));
    uint8_t value = machine.portIn(portA);
    machine.portOut(control, modeOutput);
    machine.portOut(portC, 0x00);
    return value;
  }

  HeadlessHost headless;
  Cpc machine;  // without firmware: the PPI and the sound chip need none
  Ppi& ppi = machine.ppi;
  Psg& psg = machine.psg;
  Keyboard& keyboard = machine.keyboard;
  Crtc& crtc = machine.crtc;
};

TEST_F(PpiTest, FirmwareRowReadReturnsTheKeyboardMatrix) {
  headless.press(PcKey::Space);  // row 5 bit 7
  headless.press(PcKey::Q);      // row 8 bit 3
  KeyboardInput(headless).scan(keyboard);
  EXPECT_EQ(readSoundRegister(14, 5), 0x7F);
  EXPECT_EQ(readSoundRegister(14, 8), 0xF7);
  EXPECT_EQ(readSoundRegister(14, 0), 0xFF);
  EXPECT_EQ(readSoundRegister(14, 15), 0xFF);
}

TEST_F(PpiTest, RegistersKeepAllEightBitsAnd14And15CannotBeWritten) {
  writeSoundRegister(1, 0xFF);
  writeSoundRegister(13, 0x0E);
  writeSoundRegister(14, 0x00);
  writeSoundRegister(15, 0x55);
  EXPECT_EQ(readSoundRegister(1), 0xFF);
  EXPECT_EQ(readSoundRegister(13), 0x0E);
  EXPECT_EQ(readSoundRegister(14, 3), 0xFF);  // the keyboard row, not the byte written
  EXPECT_EQ(readSoundRegister(15), 0x00);
  EXPECT_EQ(psg.registerValue(14), 0);
  // A register number beyond the chip's 16 writes nothing and reads as a
  // floating bus.
  writeSoundRegister(0x20, 0x12);
  EXPECT_EQ(psg.selectedRegister(), 0x20);
  EXPECT_EQ(readSoundRegister(0x20), 0xFF);
  for (int r = 0; r < 16; ++r) EXPECT_NE(psg.registerValue(r), 0x12) << r;
}

TEST_F(PpiTest, PortAReadsTheSelectedRegisterWhateverTheFunctionBits) {
  writeSoundRegister(7, 0x3F);
  machine.portOut(control, modeInput);
  machine.portOut(portC, 0x00);  // inactive, not "read"
  EXPECT_EQ(machine.portIn(portA), 0x3F);
  // In output mode port A reads back its latch.
  machine.portOut(control, modeOutput);
  machine.portOut(portA, 0x5A);
  EXPECT_EQ(machine.portIn(portA), 0x5A);
}

// The mode word that turns port A into an output also resets port C: the
// write function set meanwhile is gone, so the byte reaches no register.
TEST_F(PpiTest, PortAWrittenWhileInputReachesNoRegisterThroughTheNextModeWord) {
  writeSoundRegister(2, 0x11);  // register 2 is now selected
  machine.portOut(control, modeInput);
  machine.portOut(portC, 0x80);  // write function, but port A is an input
  machine.portOut(portA, 0x77);
  EXPECT_EQ(psg.registerValue(2), 0x11);
  machine.portOut(control, modeOutput);
  EXPECT_EQ(psg.registerValue(2), 0x11);
  EXPECT_EQ(machine.portIn(portC), 0x00);
}

TEST_F(PpiTest, PortCKeepsEveryBitAndDrivesRowAndCassetteLines) {
  struct Case {
    uint8_t written, row;
    bool motor, write;
  };
  const Case cases[] = {{0xFF, 15, true, true},   {0x30, 0, true, true},  {0x49, 9, false, false},
                        {0x8A, 10, false, false}, {0x15, 5, true, false}, {0x20, 0, false, true}};
  machine.portOut(control, modeInput);  // keep the sound chip out of it
  for (const Case& c : cases) {
    machine.portOut(portC, c.written);
    EXPECT_EQ(machine.portIn(portC), c.written) << int(c.written);
    EXPECT_EQ(keyboard.selectedRow(), c.row) << int(c.written);
    EXPECT_EQ(machine.cassetteMotor(), c.motor) << int(c.written);
    EXPECT_EQ(machine.cassetteWrite(), c.write) << int(c.written);
  }
}

// A mode word resets every output latch to 0, as the 8255 does: port C
// reads back 0, the keyboard row is 0, the cassette motor stops and the sound
// chip's bus goes inactive (a CPC+'s ASIC keeps port C here, which is how
// programs tell the two apart).
TEST_F(PpiTest, ModeWordResetsTheOutputLatches) {
  writeSoundRegister(3, 0x21);
  machine.portOut(portC, 0x00);
  machine.portOut(portA, 5);
  machine.portOut(portC, 0xD7);  // latch address (register 5), motor on, row 7
  ASSERT_EQ(psg.selectedRegister(), 5);
  ASSERT_TRUE(machine.cassetteMotor());
  machine.portOut(control, modeOutput);
  EXPECT_EQ(machine.portIn(portC), 0x00);
  EXPECT_EQ(machine.portIn(portA), 0x00);  // port A's latch too
  EXPECT_EQ(keyboard.selectedRow(), 0);
  EXPECT_FALSE(machine.cassetteMotor());
  // The bus is inactive: a byte on port A reaches no register.
  machine.portOut(portA, 0x77);
  EXPECT_EQ(psg.selectedRegister(), 5);
  EXPECT_EQ(psg.registerValue(5), 0);
  EXPECT_EQ(psg.registerValue(3), 0x21);
}

TEST_F(PpiTest, BitSetResetLatchesPortCAgain) {
  headless.press(PcKey::Num1);  // row 8 bit 0
  KeyboardInput(headless).scan(keyboard);
  readSoundRegister(14);  // leaves register 14 selected
  machine.portOut(control, modeInput);
  machine.portOut(portC, 0x00);
  // Bits 3 and 0 set: row 9, then row 8 after clearing bit 0.
  machine.portOut(control, 0x07);
  EXPECT_EQ(machine.portIn(portC), 0x08);
  EXPECT_EQ(keyboard.selectedRow(), 8);
  EXPECT_EQ(machine.portIn(portA), 0xFE);
  machine.portOut(control, 0x01);
  EXPECT_EQ(machine.portIn(portC), 0x09);
  EXPECT_EQ(keyboard.selectedRow(), 9);
  // Bits 4 and 5 (cassette motor and write) stay set; clearing a clear bit
  // changes nothing.
  machine.portOut(control, 0x09);
  EXPECT_TRUE(machine.cassetteMotor());
  machine.portOut(control, 0x0B);
  machine.portOut(control, 0x0C);
  EXPECT_EQ(machine.portIn(portC), 0x39);
  EXPECT_TRUE(machine.cassetteWrite());
  machine.portOut(control, 0x08);
  EXPECT_FALSE(machine.cassetteMotor());
}

TEST_F(PpiTest, BitSetToLatchAddressLatchesPortAAtOnce) {
  machine.portOut(control, modeOutput);
  machine.portOut(portC, 0x40);
  machine.portOut(portA, 9);
  EXPECT_EQ(psg.selectedRegister(), 0);
  machine.portOut(control, 0x0F);  // set bit 7: function 0xC0, latch address
  EXPECT_EQ(machine.portIn(portC), 0xC0);
  EXPECT_EQ(psg.selectedRegister(), 9);
  // Clearing bit 6 leaves 0x80, write: the latched byte goes into register 9.
  machine.portOut(control, 0x0C);
  EXPECT_EQ(psg.registerValue(9), 9);
}

TEST_F(PpiTest, PortBShowsVerticalSync) {
  // Line steps until the CRTC's VSync is as wanted.
  const auto stepUntil = [&](bool vsync) {
    for (int line = 0; line < 1000 && crtc.vsyncActive() != vsync; ++line) machine.lineStep();
    return crtc.vsyncActive() == vsync;
  };
  ASSERT_TRUE(stepUntil(false));
  EXPECT_EQ(machine.portIn(portB), 0x3E);
  ASSERT_TRUE(stepUntil(true));
  EXPECT_EQ(machine.portIn(portB), 0x3F);
  // Writing port B does nothing.
  machine.portOut(portB, 0x00);
  EXPECT_EQ(machine.portIn(portB), 0x3F);
}

TEST_F(PpiTest, MachineResetKeepsPpiAndSoundChipState) {
  writeSoundRegister(8, 0x0F);
  machine.portOut(portA, 3);
  machine.portOut(portC, 0xC5);  // latch address 3, row 5
  machine.portOut(control, modeInput);
  machine.portOut(portC, 0xC5);  // the mode word cleared it; port A is an input now
  const Ppi ppiBefore = ppi;
  const Psg psgBefore = psg;

  machine.reset();

  EXPECT_EQ(ppi.portAInput(), ppiBefore.portAInput());
  EXPECT_EQ(ppi.portALatch(), ppiBefore.portALatch());
  EXPECT_EQ(ppi.portCLatch(), ppiBefore.portCLatch());
  EXPECT_EQ(psg.selectedRegister(), 3);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(psg.registerValue(r), psgBefore.registerValue(r)) << r;
  EXPECT_EQ(psg.registerValue(8), 0x0F);
  EXPECT_EQ(machine.portIn(portC), 0xC5);
}

}  // namespace
