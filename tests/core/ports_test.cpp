// The port decoder: which devices an IN or OUT reaches, by the lines of the
// port address.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "frontend/loop/frame_loop.h"
#include "machine/cpc.h"
#include "support/test_support.h"

namespace {

class PortsTest : public ::testing::Test {
protected:
  void SetUp() override {
    roms.writeBlankFirmware();
    firmware = readFirmware(roms.path.c_str());
    clean();
  }

  // A machine fresh from power-on with blank firmware (slot 7 present), its
  // memory map reset.
  void clean() {
    machine = std::make_unique<Cpc>(firmware);
    machine->memory.reset();
  }

  // The devices that an output of 0x07 reached. 0x07 is a value every device
  // shows: CRTC register 7 selected or register 0 = 7, pen 7, upper ROM slot 7,
  // port A latch 7, keyboard row 7 (port C) or 8 (control: set bit 3), the
  // motor on, or RECALIBRATE waiting for its parameter.
  std::set<std::string> reachedBy(uint16_t port) {
    clean();
    machine->portOut(port, 0x07);
    std::set<std::string> reached;
    if (machine->crtc.selectedRegister() == 7) reached.insert("crtc select");
    if (machine->crtc.registerValue(0) == 7) reached.insert("crtc write");
    if (machine->gateArray.selectedPen() == 7) reached.insert("gate array");
    if (machine->memory.upperRomSlot == 7) reached.insert("rom select");
    if (machine->ppi.portALatch() == 7) reached.insert("ppi A");
    if (machine->keyboard.selectedRow() == 7) reached.insert("ppi C");
    if (machine->keyboard.selectedRow() == 8) reached.insert("ppi control");
    if (machine->fdc.motorOn()) reached.insert("fdc motor");
    if ((machine->fdc.readStatus(machine->now()) & 0xFC) == 0x90) reached.insert("fdc data");
    return reached;
  }

  TempDir roms;
  CpcConfig firmware;
  std::unique_ptr<Cpc> machine;
};

TEST_F(PortsTest, OutputsReachTheDevicesSelectedByTheAddressLines) {
  using S = std::set<std::string>;
  struct Case {
    uint16_t port;
    S reached;
  };
  const Case cases[] = {
      {0xBC00, {"crtc select"}},
      {0xBDFF, {"crtc write"}},
      {0x3D00, {"crtc write"}},  // A14 = 0 but A15 = 0 too: not the Gate Array
      {0xBE00, {}},
      {0xBF00, {}},
      {0x7F00, {"gate array"}},
      {0x7FFF, {"gate array"}},
      {0xDF00, {"rom select"}},
      {0xF400, {"ppi A"}},
      {0xF500, {}},  // port B is an input
      {0xF600, {"ppi C"}},
      {0xF700, {"ppi control"}},
      {0xFA7E, {"fdc motor"}},
      {0xFB7F, {"fdc data"}},
      {0xFB7E, {}},  // the status register cannot be written
      {0xFAFE, {}},  // A7 set: no FDC
      {0x0000, {"crtc select", "rom select", "ppi A", "fdc motor"}},
      {0xFFFF, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reachedBy(c.port), c.reached) << std::hex << c.port;
}

TEST_F(PortsTest, GateArrayFunctionsByValueBits7And6) {
  machine->portOut(0x7F00, 0x11);  // function 0: pen 17 (the border)
  EXPECT_EQ(machine->gateArray.selectedPen(), 17);
  machine->portOut(0x7F00, 0xC4);  // function 3: RAM configuration 4
  EXPECT_EQ(machine->memory.ramConfig, 4);
  machine->gateArray.restoreInterrupt(40, true);
  machine->portOut(0x7F00, 0x9C);  // function 2: both ROMs off, interrupt counter reset
  EXPECT_EQ(machine->memory.lowerRomOff, 4);
  EXPECT_EQ(machine->memory.upperRomOff, 8);
  EXPECT_EQ(machine->gateArray.irq(), 0);
  EXPECT_EQ(machine->gateArray.lineCount(), 0);
  machine->portOut(0x7F00, 0x90);  // both ROMs on again
  EXPECT_EQ(machine->memory.lowerRomOff, 0);
  EXPECT_EQ(machine->memory.upperRomOff, 0);
}

TEST_F(PortsTest, Inputs) {
  machine->portOut(0xBC00, 12);
  machine->portOut(0xBD00, 0x30);
  machine->portOut(0xBC00, 0x2C);  // only the low five bits select: 12 again
  EXPECT_EQ(machine->portIn(0xBF00), 0x30);
  machine->portOut(0xF400, 0x5A);
  struct Case {
    uint16_t port;
    uint8_t value;
  };
  const Case cases[] = {
      {0xF400, 0x5A},                                  // port A as an output reads its latch
      {0xF500, 0x3E},                                  // port B without VSync
      {0xF600, 0x00},                                  // port C read back
      {0xF700, 0xFF}, {0xFA7E, 0xFF}, {0xFB7E, 0x80},  // FDC main status: ready for a command
      {0xFB7F, 0xFF},                                  // FDC data with nothing to read
      {0x7F00, 0xFF},                                  // the Gate Array cannot be read
      {0xDF00, 0xFF},
  };
  for (const Case& c : cases) EXPECT_EQ(machine->portIn(c.port), c.value) << std::hex << c.port;
}

}  // namespace
