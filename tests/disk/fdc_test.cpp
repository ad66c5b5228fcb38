// The floppy disk controller, driven through the CPC's ports as the disk
// operating system drives it: command bytes, execution-phase data, result
// bytes and the main status register at each step.
#include <functional>

#include "machine/ports.h"
#include "machine/disk_drive.h"
#include "disk/dsk_builder.h"
#include "chips/fdc.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t statusPort = 0xFB7E;
constexpr uint16_t dataPort = 0xFB7F;
constexpr uint16_t motorPort = 0xFA7E;

struct Exchange {
  uint8_t statusAfterCommand = 0;  // once the last command byte is in
  std::vector<uint8_t> data;       // execution phase
  std::vector<uint8_t> result;     // result phase
  uint8_t statusAfterData = 0;     // once the data are read
  uint8_t statusAfter = 0;         // once the result is read
};

class FdcTest : public ::testing::Test {
public:
  void SetUp() override {
    setHost(&host);
    fdc = Fdc{};
    fdc.init();
    for (DiskDrive& d : diskDrives) {
      d.eject();
      d.currentCylinder = 0;
    }
    layout = dataDisk(40);
    layout.tracks[0].sectors[4].st1 = 0x20;  // C5 recorded with a data error
    layout.tracks[0].sectors[4].st2 = 0x20;
    ASSERT_TRUE(diskDrives[0].insertBytes("a.dsk", makeDsk(layout)));
    layoutB = dataDisk(2, true);
    ASSERT_TRUE(diskDrives[1].insertBytes("b.dsk", makeDsk(layoutB)));
  }
  void TearDown() override {
    for (DiskDrive& d : diskDrives) d.eject();
  }

  void motor(bool on) { Ports::out(motorPort, on ? 1 : 0); }

  // Sends a command, then reads what the controller has to give, by the
  // status register, as the firmware does.
  Exchange send(std::vector<uint8_t> bytes) {
    Exchange x;
    for (uint8_t b : bytes) Ports::out(dataPort, b);
    x.statusAfterCommand = Ports::in(statusPort);
    for (int i = 0; i < 100000 && Ports::in(statusPort) == 0xF0; ++i) x.data.push_back(Ports::in(dataPort));
    x.statusAfterData = Ports::in(statusPort);
    for (int i = 0; i < 16 && Ports::in(statusPort) == 0xD0; ++i) x.result.push_back(Ports::in(dataPort));
    x.statusAfter = Ports::in(statusPort);
    return x;
  }
  static std::vector<uint8_t> readData(uint8_t unit, uint8_t c, uint8_t h, uint8_t r, uint8_t eot,
                                       uint8_t flags = 0x40) {
    return {static_cast<uint8_t>(flags | 0x06), unit, c, h, r, 2, eot, 0x2A, 0xFF};
  }
  std::vector<uint8_t> sectors(const DskLayout& s, int track, int first, int count) {
    std::vector<uint8_t> out;
    for (int i = first; i < first + count; ++i) {
      std::vector<uint8_t> d = sectorData(s.tracks[track].sectors[i]);
      out.insert(out.end(), d.begin(), d.end());
    }
    return out;
  }

  HeadlessHost host;
  DskLayout layout, layoutB;
};

// One command on a controller with both disks in and the motor on, unless
// the case's preparation says otherwise.
struct ReadCase {
  const char* what;
  std::function<void(FdcTest&)> prepare;
  std::vector<uint8_t> command;
  uint8_t statusAfterCommand;
  int dataTrack, dataFirst, dataCount;  // which sectors of drive A's disk arrive; -1 none
  std::vector<uint8_t> result;
};

TEST_F(FdcTest, ReadDataAnswersAsTheChipDoes) {
  auto none = [](FdcTest&) {};
  auto seek = [](uint8_t unit, uint8_t cylinder) {
    return [=](FdcTest& t) { t.send({0x0F, unit, cylinder}); };
  };
  const std::vector<ReadCase> cases = {
    {"one sector, SK clear", none, readData(0, 0, 0, 0xC1, 0xC1), 0xF0, 0, 0, 1,
     {0x40, 0x80, 0x00, 0, 0, 0xC1, 2}},
    {"one sector, SK set", none, readData(0, 0, 0, 0xC1, 0xC1, 0x60), 0xF0, 0, 0, 1,
     {0x00, 0x80, 0x00, 0, 0, 0xC1, 2}},
    {"recorded ST1 and ST2", none, readData(0, 0, 0, 0xC5, 0xC5), 0xF0, 0, 4, 1,
     {0x40, 0xA0, 0x20, 0, 0, 0xC5, 2}},
    {"three sectors, R ends at EOT", none, readData(0, 0, 0, 0xC1, 0xC3), 0xF0, 0, 0, 3,
     {0x40, 0x80, 0x00, 0, 0, 0xC3, 2}},
    {"after a seek to cylinder 7", seek(0, 7), readData(0, 7, 0, 0xC9, 0xC9), 0xF0, 7, 8, 1,
     {0x40, 0x80, 0x00, 7, 0, 0xC9, 2}},
    {"head 1 of a single-sided disk reads side 0", none, readData(4, 0, 0, 0xC2, 0xC2), 0xF0, 0, 1, 1,
     {0x44, 0x80, 0x00, 0, 0, 0xC2, 2}},
    {"unit 2 is drive A", none, readData(2, 0, 0, 0xC2, 0xC2), 0xF0, 0, 1, 1,
     {0x40, 0x80, 0x00, 0, 0, 0xC2, 2}},
    {"motor off", [](FdcTest& t) { t.motor(false); }, readData(0, 0, 0, 0xC1, 0xC1), 0xD0, -1, 0, 0,
     {0xC8, 0x00, 0x00, 0, 0, 0, 0}},
    {"empty drive", [](FdcTest&) { diskDrives[1].eject(); }, readData(1, 0, 0, 0xC1, 0xC1), 0xD0, -1,
     0, 0, {0xC9, 0x00, 0x00, 0, 0, 0, 0}},
    {"past the last cylinder", seek(0, 50), readData(0, 50, 0, 0xC1, 0xC1), 0xD0, -1, 0, 0,
     {0xC0, 0x04, 0x00, 0, 0, 0, 0}},
    {"the C parameter does not move the head", none, readData(0, 3, 0, 0xC1, 0xC1), 0xD0, -1, 0, 0,
     {0xC0, 0x04, 0x00, 3, 0, 0xC1, 2}},
    {"sector not on the track", none, readData(0, 0, 0, 0x41, 0x41), 0xD0, -1, 0, 0,
     {0xC0, 0x04, 0x00, 0, 0, 0x41, 2}},
    {"sectors found before a missing one are transferred", none, readData(0, 0, 0, 0xC8, 0xCB), 0xF0,
     0, 7, 2, {0xC0, 0x84, 0x00, 0, 0, 0xCA, 2}},
    {"track absent from the file", [](FdcTest& t) {
       DskLayout s = dataDisk(2, false, true);
       s.tracks[1].tableByte = 0;
       diskDrives[0].insertBytes("x.dsk", makeDsk(s));
       t.send({0x0F, 0, 1});
     }, readData(0, 1, 0, 0xC1, 0xC1), 0xD0, -1, 0, 0, {0xC0, 0x04, 0x00, 0, 0, 0, 0}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    motor(true);
    c.prepare(*this);
    Exchange x = send(c.command);
    EXPECT_EQ(x.statusAfterCommand, c.statusAfterCommand);
    if (c.dataTrack >= 0) EXPECT_EQ(x.data, sectors(layout, c.dataTrack, c.dataFirst, c.dataCount));
    else EXPECT_TRUE(x.data.empty());
    EXPECT_EQ(x.result, c.result);
    EXPECT_EQ(x.statusAfter, 0x80);
  }
}

TEST_F(FdcTest, StatusRegisterFollowsThePhases) {
  motor(true);
  EXPECT_EQ(Ports::in(statusPort), 0x80);
  std::vector<uint8_t> cmd = readData(0, 0, 0, 0xC1, 0xC1);
  Ports::out(dataPort, cmd[0]);
  EXPECT_EQ(Ports::in(statusPort), 0x90);
  for (std::size_t i = 1; i < cmd.size(); ++i) Ports::out(dataPort, cmd[i]);
  EXPECT_EQ(Ports::in(statusPort), 0xF0);
  for (int i = 0; i < 511; ++i) Ports::in(dataPort);
  EXPECT_EQ(Ports::in(statusPort), 0xF0);
  Ports::out(dataPort, 0x08);  // ignored during the transfer
  EXPECT_EQ(Ports::in(dataPort), sectorByte(layout.tracks[0].sectors[0], 511));
  EXPECT_EQ(Ports::in(statusPort), 0xD0);
  for (int i = 0; i < 6; ++i) Ports::in(dataPort);
  EXPECT_EQ(Ports::in(statusPort), 0xD0);
  Ports::in(dataPort);
  EXPECT_EQ(Ports::in(statusPort), 0x80);
  EXPECT_EQ(Ports::in(dataPort), 0xFF);  // nothing to give in the command phase
}

TEST_F(FdcTest, ReadDataWithEotBelowRTransfersOneStaleByte) {
  motor(true);
  Exchange first = send(readData(0, 0, 0, 0xC5, 0xC1));
  ASSERT_EQ(first.statusAfterCommand, 0xF0);
  EXPECT_EQ(first.data, std::vector<uint8_t>{0});  // an untouched buffer
  EXPECT_EQ(first.result, (std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0, 0}));
  send(readData(0, 0, 0, 0xC3, 0xC3));
  Exchange again = send(readData(0, 0, 0, 0xC5, 0xC1));
  EXPECT_EQ(again.data, std::vector<uint8_t>{sectorByte(layout.tracks[0].sectors[2], 0)});
  EXPECT_EQ(again.result, (std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0xC3, 2}));
}

TEST_F(FdcTest, DoubleSidedDiskReadsTheSelectedSide) {
  motor(true);
  send({0x0F, 1, 1});
  Exchange x = send(readData(5, 1, 1, 0xC4, 0xC4));
  EXPECT_EQ(x.data, sectors(layoutB, 3, 3, 1));
  EXPECT_EQ(x.result, (std::vector<uint8_t>{0x45, 0x80, 0, 1, 1, 0xC4, 2}));
}

TEST_F(FdcTest, ReadIdGoesRoundTheTrack) {
  motor(true);
  std::vector<uint8_t> seen;
  for (int i = 0; i < 11; ++i) {
    Exchange x = send({0x4A, 0x00});
    ASSERT_EQ(x.result.size(), 7u);
    EXPECT_EQ(x.result[0], 0x00);
    EXPECT_EQ(x.result[1], 0x80);
    EXPECT_EQ(x.result[3], 0);
    EXPECT_EQ(x.result[6], 2);
    seen.push_back(x.result[5]);
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xC1, 0xC2}));

  send(readData(0, 0, 0, 0xC3, 0xC3));
  EXPECT_EQ(send({0x4A, 0x00}).result[5], 0xC4);  // the sector after the one read
  send(readData(0, 0, 0, 0x11, 0x11));
  EXPECT_EQ(send({0x4A, 0x00}).result[5], 0xC2);  // a failed search leaves the head past the end

  motor(false);
  EXPECT_EQ(send({0x4A, 0x00}).result[0], 0xC8);
}

TEST_F(FdcTest, SenseInterruptStatusReportsTheLastSeekUntilARead) {
  EXPECT_EQ(send({0x08}).result, std::vector<uint8_t>{0x80});
  Exchange seek = send({0x0F, 0x01, 12});
  EXPECT_EQ(seek.statusAfterCommand, 0x80);
  EXPECT_TRUE(seek.result.empty());
  EXPECT_EQ(diskDrives[1].currentCylinder, 12);
  EXPECT_EQ(diskDrives[0].currentCylinder, 0);
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x21, 12}));
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x01, 12}));
  send({0x07, 0x00});  // RECALIBRATE drive A
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x20, 0}));
  motor(true);
  send(readData(0, 0, 0, 0xC1, 0xC1));
  EXPECT_EQ(send({0x08}).result, std::vector<uint8_t>{0x80});
}

TEST_F(FdcTest, SenseDriveStatus) {
  struct Case { const char* what; bool motorOn; uint8_t unit; bool ejectB; uint8_t cylinderA; uint8_t st3; };
  const Case cases[] = {
    {"drive A on track 0", true, 0x00, false, 0, 0x30},
    {"drive A on cylinder 3", true, 0x00, false, 3, 0x20},
    {"drive B, double-sided, head 1", true, 0x05, false, 0, 0x3D},
    {"unit 2 is drive A", true, 0x02, false, 0, 0x30},
    {"unit 3 is drive B", true, 0x03, false, 0, 0x39},
    {"motor off", false, 0x00, false, 0, 0x00},
    {"empty drive", true, 0x01, true, 0, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    motor(c.motorOn);
    if (c.ejectB) diskDrives[1].eject();
    diskDrives[0].currentCylinder = c.cylinderA;
    Exchange x = send({0x04, c.unit});
    EXPECT_EQ(x.statusAfterCommand, 0xD0);
    EXPECT_EQ(x.result, std::vector<uint8_t>{c.st3});
  }
}

TEST_F(FdcTest, CommandsNotCarriedOutAnswerWithSt0Only) {
  motor(true);
  const std::vector<uint8_t> before = diskDrives[0].image.bytes;
  struct Case { const char* what; std::vector<uint8_t> bytes; std::vector<uint8_t> result; };
  const Case cases[] = {
    {"WRITE DATA", {0x45, 0x00, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, {0x00}},
    {"FORMAT TRACK", {0x4D, 0x05, 2, 9, 0x52, 0xE5}, {0x05}},
    {"READ TRACK", {0x42, 0x04, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}, {0x04}},
    {"SCAN EQUAL", {0x11, 0x01, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}, {0x01}},
    {"unknown code 0x00 keeps the previous drive/head byte", {0x00}, {0x01}},
    {"unknown code 0x1F", {0x1F}, {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange x = send(c.bytes);
    EXPECT_EQ(x.statusAfterCommand, 0xD0);
    EXPECT_TRUE(x.data.empty());
    EXPECT_EQ(x.result, c.result);
  }
  EXPECT_EQ(diskDrives[0].image.bytes, before);
  // SPECIFY takes its two parameters and has nothing to answer.
  Exchange specify = send({0x03, 0xA1, 0x03});
  EXPECT_EQ(specify.statusAfterCommand, 0x80);
  EXPECT_TRUE(specify.result.empty());
}

TEST_F(FdcTest, ACommandInTheResultPhaseDropsTheRestOfTheResult) {
  motor(true);
  send({0x0F, 0x00, 3});
  for (uint8_t b : readData(0, 3, 0, 0xC1, 0xC1)) Ports::out(dataPort, b);
  for (int i = 0; i < 512; ++i) Ports::in(dataPort);
  Ports::in(dataPort);  // the first of seven result bytes
  EXPECT_EQ(Ports::in(statusPort), 0xD0);
  EXPECT_EQ(send({0x04, 0x00}).result, std::vector<uint8_t>{0x20});
}

TEST_F(FdcTest, MotorPortLightsScrollLockOnChangesOnly) {
  Ports::out(motorPort, 1);
  Ports::out(motorPort, 0xFF);
  EXPECT_TRUE(fdc.motorOn);
  EXPECT_EQ(host.ledCalls, 1);
  EXPECT_EQ(host.leds, ledScrollLock | ledNumLock);
  Ports::out(motorPort, 0xFE);
  EXPECT_FALSE(fdc.motorOn);
  EXPECT_EQ(host.ledCalls, 2);
  EXPECT_EQ(host.leds, ledNumLock);
  Ports::out(motorPort, 1);
  fdc.reset();
  EXPECT_FALSE(fdc.motorOn);
  EXPECT_EQ(host.ledCalls, 3);
  EXPECT_EQ(host.leds, ledScrollLock | ledNumLock);
}

TEST_F(FdcTest, ResetKeepsTheControllerState) {
  send({0x0F, 0x01, 9});
  Ports::out(dataPort, 0x46);  // a command left half-sent
  fdc.reset();
  EXPECT_EQ(Ports::in(statusPort), 0x80);
  EXPECT_EQ(diskDrives[1].currentCylinder, 9);
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x21, 9}));
}

TEST_F(FdcTest, TransferStopsAtTheBufferAndAtEachSectorsData) {
  DskLayout big;
  big.id = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  big.cylinders = 1;
  DskTrack track;
  for (int s = 0; s < 3; ++s) {
    DskSector sec;
    sec.r = static_cast<uint8_t>(1 + s);
    sec.n = 6;
    sec.size = 8192;
    sec.fill = static_cast<uint8_t>(s * 40);
    track.sectors.push_back(sec);
  }
  big.tracks.push_back(track);
  ASSERT_TRUE(diskDrives[0].insertBytes("big.dsk", makeDsk(big)));
  motor(true);
  Exchange x = send({0x46, 0, 0, 0, 1, 6, 3, 0x2A, 0xFF});
  ASSERT_EQ(x.data.size(), Fdc::transferSize);
  std::vector<uint8_t> want = sectorData(big.tracks[0].sectors[0]);
  std::vector<uint8_t> second = sectorData(big.tracks[0].sectors[1]);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(x.data, want);
  EXPECT_EQ(x.result, (std::vector<uint8_t>{0x40, 0x80, 0, 0, 0, 3, 6}));

  // A sector whose data the file cuts short arrives whole, zeros past the end.
  std::vector<uint8_t> file = makeDsk(dataDisk(1));
  file.resize(256 + 256 + 100);
  ASSERT_TRUE(diskDrives[0].insertBytes("short.dsk", file));
  Exchange cut = send(readData(0, 0, 0, 0xC1, 0xC1));
  std::vector<uint8_t> cutWant = sectorData(dataDisk(1).tracks[0].sectors[0]);
  std::fill(cutWant.begin() + 100, cutWant.end(), 0);
  EXPECT_EQ(cut.data, cutWant);
}

TEST_F(FdcTest, DiskChangedBetweenSearchAndTransferGivesNoData) {
  motor(true);
  for (uint8_t b : readData(0, 0, 0, 0xC1, 0xC9)) Ports::out(dataPort, b);
  ASSERT_EQ(Ports::in(statusPort), 0xF0);
  DskLayout other = dataDisk(1);
  other.tracks[0].sectors.resize(1);
  ASSERT_TRUE(diskDrives[0].insertBytes("other.dsk", makeDsk(other)));
  Exchange x = send({});
  EXPECT_EQ(x.data.size(), 1u);
  EXPECT_EQ(x.result, (std::vector<uint8_t>{0xC8, 0x00, 0x00, 0, 0, 0xC9, 2}));

  // Ejected without a new disk: the same answer.
  for (uint8_t b : readData(0, 0, 0, 0xC1, 0xC1)) Ports::out(dataPort, b);
  diskDrives[0].eject();
  EXPECT_EQ(send({}).result[0], 0xC8);
}

}  // namespace
