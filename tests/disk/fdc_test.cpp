// The floppy disk controller with two drives, driven as the disk operating
// system drives it: command bytes, execution-phase data in either direction,
// result bytes and the main status register at each step.
#include <functional>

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
  std::size_t sent = 0;            // execution-phase bytes the controller took
  std::vector<uint8_t> data;       // execution phase
  std::vector<uint8_t> result;     // result phase
  uint8_t statusAfterData = 0;     // once the data are read
  uint8_t statusAfter = 0;         // once the result is read
};

class FdcTest : public ::testing::Test {
public:
  void SetUp() override {
    fdc = Fdc{};
    fdc.connect(&drives[0], &drives[1]);
    fdc.init();
    for (DiskDrive& d : drives) {
      d.eject();
      d.currentCylinder = 0;
    }
    layout = dataDisk(40);
    layout.tracks[0].sectors[4].st1 = 0x20;  // C5 recorded with a data error
    layout.tracks[0].sectors[4].st2 = 0x20;
    ASSERT_TRUE(drives[0].insertBytes("a.dsk", makeDsk(layout), false));
    layoutB = dataDisk(2, true);
    ASSERT_TRUE(drives[1].insertBytes("b.dsk", makeDsk(layoutB), false));
  }

  // The controller's ports as the CPC decodes them, each access a few units
  // of the machine's time after the last, as a CPU's loop makes them.
  uint8_t in(uint16_t port) {
    clock += 4;
    return port == dataPort ? fdc.readData(clock) : fdc.readStatus(clock);
  }
  void out(uint16_t port, uint8_t value) {
    clock += 4;
    if (port == motorPort) fdc.writeMotor(value, clock);
    else fdc.writeData(value, clock);
  }
  // Switched on, the motor is given the time to bring the drives to speed.
  void motor(bool on) {
    out(motorPort, on ? 1 : 0);
    if (on) clock += Fdc::spinUpTime;
  }
  // The status register once the controller asks for a byte or has one
  // (RQM), polled as the firmware polls it (for at most two seconds).
  uint8_t request() {
    uint8_t status = in(statusPort);
    for (int i = 0; i < 500000 && !(status & 0x80); ++i) status = in(statusPort);
    return status;
  }
  // A byte taken or given once the controller is ready for it.
  uint8_t take() {
    request();
    return in(dataPort);
  }
  void give(uint8_t value) {
    request();
    out(dataPort, value);
  }

  // Sends a command and, while the controller takes them, the bytes of
  // `give`; then reads what the controller has to give, by the status
  // register, as the firmware does.
  Exchange send(std::vector<uint8_t> bytes, const std::vector<uint8_t>& giving = {}) {
    Exchange x;
    for (uint8_t b : bytes) give(b);
    x.statusAfterCommand = request();
    // Bits 1-0 tell of a drive seeking meanwhile.
    while (x.sent < giving.size() && (request() & 0xFC) == 0xB0) out(dataPort, giving[x.sent++]);
    for (int i = 0; i < 100000 && (request() & 0xFC) == 0xF0; ++i) x.data.push_back(in(dataPort));
    x.statusAfterData = request();
    for (int i = 0; i < 16 && (request() & 0xFC) == 0xD0; ++i) x.result.push_back(in(dataPort));
    seekEnds();  // after a SEEK or RECALIBRATE the firmware waits for the head too
    x.statusAfter = request();
    return x;
  }
  // Waits, polling the status register, until no drive is seeking.
  void seekEnds() {
    for (int i = 0; i < 1000000 && (in(statusPort)&0x03); ++i) {
    }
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

  Fdc fdc;
  DiskDrive drives[2];
  DskLayout layout, layoutB;
  uint64_t clock = 0;  // the machine's time, in units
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
  auto seek = [](uint8_t unit, uint8_t cylinder) { return [=](FdcTest& t) { t.send({0x0F, unit, cylinder}); }; };
  const std::vector<ReadCase> cases = {
      {"one sector, SK clear", none, readData(0, 0, 0, 0xC1, 0xC1), 0xF0, 0, 0, 1, {0x40, 0x80, 0x00, 0, 0, 0xC1, 2}},
      {"one sector, SK set: no TC, so the end of the cylinder ends it",
       none,
       readData(0, 0, 0, 0xC1, 0xC1, 0x60),
       0xF0,
       0,
       0,
       1,
       {0x40, 0x80, 0x00, 0, 0, 0xC1, 2}},
      {"recorded ST1 and ST2", none, readData(0, 0, 0, 0xC5, 0xC5), 0xF0, 0, 4, 1, {0x40, 0xA0, 0x20, 0, 0, 0xC5, 2}},
      {"three sectors, R ends at EOT",
       none,
       readData(0, 0, 0, 0xC1, 0xC3),
       0xF0,
       0,
       0,
       3,
       {0x40, 0x80, 0x00, 0, 0, 0xC3, 2}},
      {"after a seek to cylinder 7",
       seek(0, 7),
       readData(0, 7, 0, 0xC9, 0xC9),
       0xF0,
       7,
       8,
       1,
       {0x40, 0x80, 0x00, 7, 0, 0xC9, 2}},
      {"head 1 of a single-sided disk reads side 0",
       none,
       readData(4, 0, 0, 0xC2, 0xC2),
       0xF0,
       0,
       1,
       1,
       {0x44, 0x80, 0x00, 0, 0, 0xC2, 2}},
      {"unit 2 is drive A", none, readData(2, 0, 0, 0xC2, 0xC2), 0xF0, 0, 1, 1, {0x40, 0x80, 0x00, 0, 0, 0xC2, 2}},
      {"motor off",
       [](FdcTest& t) { t.motor(false); },
       readData(0, 0, 0, 0xC1, 0xC1),
       0xD0,
       -1,
       0,
       0,
       {0xC8, 0x00, 0x00, 0, 0, 0, 0}},
      {"empty drive",
       [](FdcTest& t) { t.drives[1].eject(); },
       readData(1, 0, 0, 0xC1, 0xC1),
       0xD0,
       -1,
       0,
       0,
       {0xC9, 0x00, 0x00, 0, 0, 0, 0}},
      {"past the last cylinder: no address mark",
       seek(0, 50),
       readData(0, 50, 0, 0xC1, 0xC1),
       0xD0,
       -1,
       0,
       0,
       {0x40, 0x01, 0x00, 50, 0, 0xC1, 2}},
      {"the C parameter does not move the head: wrong cylinder",
       none,
       readData(0, 3, 0, 0xC1, 0xC1),
       0xD0,
       -1,
       0,
       0,
       {0x40, 0x04, 0x10, 3, 0, 0xC1, 2}},
      {"sector not on the track",
       none,
       readData(0, 0, 0, 0x41, 0x41),
       0xD0,
       -1,
       0,
       0,
       {0x40, 0x04, 0x00, 0, 0, 0x41, 2}},
      {"sectors found before a missing one are transferred",
       none,
       readData(0, 0, 0, 0xC8, 0xCB),
       0xF0,
       0,
       7,
       2,
       {0x40, 0x04, 0x00, 0, 0, 0xCA, 2}},
      {"EOT below R: on until a sector is missing",
       none,
       readData(0, 0, 0, 0xC6, 0xC1),
       0xF0,
       0,
       5,
       4,
       {0x40, 0x04, 0x00, 0, 0, 0xCA, 2}},
      {"a sector recorded with an error ends the read after it",
       none,
       readData(0, 0, 0, 0xC4, 0xC6),
       0xF0,
       0,
       3,
       2,
       {0x40, 0x20, 0x20, 0, 0, 0xC5, 2}},
      {"track absent from the file",
       [](FdcTest& t) {
         DskLayout s = dataDisk(2, false, true);
         s.tracks[1].tableByte = 0;
         t.drives[0].insertBytes("x.dsk", makeDsk(s), false);
         t.send({0x0F, 0, 1});
       },
       readData(0, 1, 0, 0xC1, 0xC1),
       0xD0,
       -1,
       0,
       0,
       {0x40, 0x01, 0x00, 1, 0, 0xC1, 2}},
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
  EXPECT_EQ(in(statusPort), 0x80);
  std::vector<uint8_t> cmd = readData(0, 0, 0, 0xC1, 0xC1);
  out(dataPort, cmd[0]);
  EXPECT_EQ(in(statusPort), 0x90);
  for (std::size_t i = 1; i < cmd.size(); ++i) out(dataPort, cmd[i]);
  EXPECT_EQ(in(statusPort), 0x30);  // the sector has yet to come under the head
  EXPECT_EQ(in(dataPort), 0xFF);
  EXPECT_EQ(request(), 0xF0);
  for (int i = 0; i < 511; ++i) take();
  EXPECT_EQ(request(), 0xF0);
  out(dataPort, 0x08);  // ignored during the transfer
  EXPECT_EQ(in(dataPort), sectorByte(layout.tracks[0].sectors[0], 511));
  EXPECT_EQ(in(statusPort), 0x30);  // the CRC passes
  EXPECT_EQ(request(), 0xD0);
  for (int i = 0; i < 6; ++i) in(dataPort);
  EXPECT_EQ(in(statusPort), 0xD0);
  in(dataPort);
  EXPECT_EQ(in(statusPort), 0x80);
  EXPECT_EQ(in(dataPort), 0xFF);  // nothing to give in the command phase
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
  for (int i = 0; i < 12; ++i) {
    Exchange x = send({0x4A, 0x00});
    ASSERT_EQ(x.result.size(), 7u);
    EXPECT_EQ(x.result[0], 0x00);
    EXPECT_EQ(x.result[1], 0x80);
    EXPECT_EQ(x.result[3], 0);
    EXPECT_EQ(x.result[6], 2);
    seen.push_back(x.result[5]);
  }
  // Where the round starts depends on where the disk stood; then the IDs
  // come in the track's order, as fast as the commands follow each other.
  const std::vector<uint8_t> round = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], round[(seen[i - 1] - 0xC1 + 1) % round.size()]) << "READ ID " << i;

  send(readData(0, 0, 0, 0xC3, 0xC3));
  EXPECT_EQ(send({0x4A, 0x00}).result[5], 0xC4);  // the sector after the one read
  send(readData(0, 0, 0, 0x11, 0x11));
  // A failed search has passed the index hole twice: the first sector comes next.
  EXPECT_EQ(send({0x4A, 0x00}).result[5], 0xC1);

  motor(false);
  EXPECT_EQ(send({0x4A, 0x00}).result[0], 0xC8);
}

TEST_F(FdcTest, SenseInterruptStatusReportsTheLastSeekUntilARead) {
  EXPECT_EQ(send({0x08}).result, std::vector<uint8_t>{0x80});
  for (uint8_t b : {0x0F, 0x01, 12}) give(b);
  // The controller is free at once; drive B steps meanwhile, and its seek
  // has nothing to report until the head is there.
  EXPECT_EQ(in(statusPort), 0x82);
  EXPECT_EQ(drives[1].currentCylinder, 0);
  for (uint8_t b : {0x08}) give(b);
  EXPECT_EQ(request(), 0xD2);
  EXPECT_EQ(in(dataPort), 0x80);
  seekEnds();
  EXPECT_EQ(in(statusPort), 0x80);
  EXPECT_EQ(drives[1].currentCylinder, 12);
  EXPECT_EQ(drives[0].currentCylinder, 0);
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x21, 12}));
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x01, 12}));
  send({0x07, 0x00});  // RECALIBRATE drive A
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x20, 0}));
  motor(true);
  send(readData(0, 0, 0, 0xC1, 0xC1));
  EXPECT_EQ(send({0x08}).result, std::vector<uint8_t>{0x80});
}

TEST_F(FdcTest, SenseDriveStatus) {
  struct Case {
    const char* what;
    bool motorOn;
    uint8_t unit;
    bool ejectB;
    uint8_t cylinderA;
    bool protectA;
    uint8_t st3;
  };
  const Case cases[] = {
      {"drive A on track 0", true, 0x00, false, 0, false, 0x30},
      {"drive A on cylinder 3", true, 0x00, false, 3, false, 0x20},
      {"drive B, double-sided, head 1", true, 0x05, false, 0, false, 0x3D},
      {"unit 2 is drive A", true, 0x02, false, 0, false, 0x30},
      {"unit 3 is drive B", true, 0x03, false, 0, false, 0x39},
      {"motor off", false, 0x00, false, 0, false, 0x00},
      {"empty drive", true, 0x01, true, 0, false, 0x01},
      {"write-protected disk", true, 0x00, false, 0, true, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    motor(c.motorOn);
    if (c.ejectB) drives[1].eject();
    if (c.protectA) drives[0].writeProtected = true;
    drives[0].currentCylinder = c.cylinderA;
    Exchange x = send({0x04, c.unit});
    EXPECT_EQ(x.statusAfterCommand, 0xD0);
    EXPECT_EQ(x.result, std::vector<uint8_t>{c.st3});
  }
}

TEST_F(FdcTest, CodesOutsideTheCommandSetAnswer0x80) {
  motor(true);
  send({0x0F, 0x01, 2});
  for (uint8_t code : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x1F, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(code));
    Exchange x = send({code});
    EXPECT_EQ(x.statusAfterCommand, 0xD0);
    EXPECT_EQ(x.result, std::vector<uint8_t>{0x80});
    EXPECT_EQ(x.statusAfter, 0x80);
  }
  // The seek's interrupt is still pending: an invalid command changes nothing.
  EXPECT_EQ(send({0x08}).result, (std::vector<uint8_t>{0x21, 2}));
  // SPECIFY takes its two parameters and has nothing to answer.
  Exchange specify = send({0x03, 0xA1, 0x03});
  EXPECT_EQ(specify.statusAfterCommand, 0x80);
  EXPECT_TRUE(specify.result.empty());
}

TEST_F(FdcTest, ACommandInTheResultPhaseDropsTheRestOfTheResult) {
  motor(true);
  send({0x0F, 0x00, 3});
  for (uint8_t b : readData(0, 3, 0, 0xC1, 0xC1)) give(b);
  for (int i = 0; i < 512; ++i) take();
  take();  // the first of seven result bytes
  EXPECT_EQ(in(statusPort), 0xD0);
  EXPECT_EQ(send({0x04, 0x00}).result, std::vector<uint8_t>{0x20});
}

TEST_F(FdcTest, MotorPortBitZeroSpinsTheDrives) {
  out(motorPort, 1);
  out(motorPort, 0xFF);
  EXPECT_TRUE(fdc.motorOn());
  out(motorPort, 0xFE);
  EXPECT_FALSE(fdc.motorOn());
  out(motorPort, 1);
  fdc.reset();
  EXPECT_FALSE(fdc.motorOn());
}

TEST_F(FdcTest, ResetKeepsTheControllerState) {
  send({0x0F, 0x01, 9});
  give(0x46);  // a command left half-sent
  fdc.reset();
  EXPECT_EQ(in(statusPort), 0x80);
  EXPECT_EQ(drives[1].currentCylinder, 9);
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
  ASSERT_TRUE(drives[0].insertBytes("big.dsk", makeDsk(big), false));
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
  ASSERT_TRUE(drives[0].insertBytes("short.dsk", file, false));
  Exchange cut = send(readData(0, 0, 0, 0xC1, 0xC1));
  std::vector<uint8_t> cutWant = sectorData(dataDisk(1).tracks[0].sectors[0]);
  std::fill(cutWant.begin() + 100, cutWant.end(), 0);
  EXPECT_EQ(cut.data, cutWant);
}

TEST_F(FdcTest, DiskChangedBetweenSearchAndTransferGivesNoData) {
  motor(true);
  for (uint8_t b : readData(0, 0, 0, 0xC6, 0xC9)) give(b);
  ASSERT_EQ(request(), 0xF0);
  DskLayout other = dataDisk(1);
  other.tracks[0].sectors.resize(1);
  ASSERT_TRUE(drives[0].insertBytes("other.dsk", makeDsk(other), false));
  Exchange x = send({});
  EXPECT_EQ(x.data.size(), 1u);
  EXPECT_EQ(x.result, (std::vector<uint8_t>{0xC8, 0x00, 0x00, 0, 0, 0xC9, 2}));

  // Ejected without a new disk: the same answer.
  for (uint8_t b : readData(0, 0, 0, 0xC1, 0xC1)) out(dataPort, b);
  drives[0].eject();
  EXPECT_EQ(send({}).result[0], 0xC8);
}

// Bytes 0, 1, 2, ... (mod 256) plus a start, as a CPU program would send.
std::vector<uint8_t> pattern(std::size_t count, uint8_t start) {
  std::vector<uint8_t> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(start + i * 7);
  return v;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(FdcTest, WriteDataThenReadDataGivesTheBytesBack) {
  motor(true);
  send({0x0F, 0, 2});
  const std::vector<uint8_t> bytes = pattern(2 * 512, 3);
  Exchange w = send({0x45, 0x00, 2, 0, 0xC3, 2, 0xC4, 0x2A, 0xFF}, bytes);
  EXPECT_EQ(w.statusAfterCommand, 0xB0);  // the controller waits for the CPU's bytes
  EXPECT_EQ(w.sent, bytes.size());
  EXPECT_TRUE(w.data.empty());
  EXPECT_EQ(w.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 2, 0, 0xC4, 2}));
  EXPECT_EQ(w.statusAfter, 0x80);
  EXPECT_TRUE(drives[0].modified());
  EXPECT_FALSE(drives[1].modified());

  Exchange r = send(readData(0, 2, 0, 0xC2, 0xC5));
  EXPECT_EQ(r.data, joined({sectors(layout, 2, 1, 1), bytes, sectors(layout, 2, 4, 1)}));
  EXPECT_EQ(r.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 2, 0, 0xC5, 2}));

  // A write whose next sector is missing ends with ND after the ones found.
  Exchange cut = send({0x45, 0x00, 2, 0, 0xC8, 2, 0xCB, 0x2A, 0xFF}, pattern(3 * 512, 9));
  EXPECT_EQ(cut.sent, 2u * 512);
  EXPECT_EQ(cut.result, (std::vector<uint8_t>{0x40, 0x04, 0x00, 2, 0, 0xCA, 2}));
  const std::vector<uint8_t> sent = pattern(1024, 9);
  EXPECT_EQ(send(readData(0, 2, 0, 0xC9, 0xC9)).data, std::vector<uint8_t>(sent.begin() + 512, sent.end()));
  // A byte read while the controller waits for one gives nothing and changes nothing.
  for (uint8_t b : std::vector<uint8_t>{0x45, 0x00, 2, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}) give(b);
  EXPECT_EQ(request(), 0xB0);
  EXPECT_EQ(in(dataPort), 0xFF);
  EXPECT_EQ(in(statusPort), 0xB0);
}

TEST_F(FdcTest, WritesAndFormatsOnAProtectedDiskEndWithNotWritable) {
  drives[0].writeProtected = true;
  motor(true);
  const std::vector<uint8_t> before = drives[0].image.bytes;
  struct Case {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> st;
  };
  const Case cases[] = {
      {"WRITE DATA", {0x45, 0x00, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, {0x40, 0x02, 0x00}},
      {"WRITE DELETED DATA, unit 2 head 1", {0x49, 0x06, 0, 1, 0xC1, 2, 0xC1, 0x2A, 0xFF}, {0x44, 0x02, 0x00}},
      {"FORMAT TRACK", {0x4D, 0x00, 2, 9, 0x52, 0xE5}, {0x40, 0x02, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange x = send(c.command, pattern(4608, 1));
    EXPECT_EQ(x.statusAfterCommand, 0xD0);
    EXPECT_EQ(x.sent, 0u);
    ASSERT_EQ(x.result.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(x.result.begin(), x.result.begin() + 3), c.st);
  }
  EXPECT_EQ(drives[0].image.bytes, before);
  EXPECT_FALSE(drives[0].modified());
  // Reading a protected disk is as ever.
  EXPECT_EQ(send(readData(0, 0, 0, 0xC1, 0xC1)).data, sectors(layout, 0, 0, 1));
}

TEST_F(FdcTest, FormatTrackThenReadIdListsTheNewIds) {
  motor(true);
  send({0x0F, 0, 5});
  // Five sectors of 1024 bytes, interleaved, filler 0xAA.
  const std::vector<uint8_t> ids = {5, 0, 1, 3, 5, 0, 3, 3, 5, 0, 5, 3, 5, 0, 2, 3, 5, 0, 4, 3};
  Exchange f = send({0x4D, 0x00, 3, 5, 0x52, 0xAA}, ids);
  EXPECT_EQ(f.statusAfterCommand, 0xB0);
  EXPECT_EQ(f.sent, ids.size());
  EXPECT_EQ(f.result, (std::vector<uint8_t>{0x00, 0x00, 0x00, 5, 0, 4, 3}));
  EXPECT_TRUE(drives[0].modified());

  std::vector<uint8_t> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(send({0x0A, 0x00}).result[5]);
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 3, 5, 2, 4, 1}));
  Exchange r = send({0x46, 0x00, 5, 0, 3, 3, 3, 0x2A, 0xFF});
  EXPECT_EQ(r.data, std::vector<uint8_t>(1024, 0xAA));
  EXPECT_EQ(r.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 5, 0, 3, 3}));
  // The old sectors are gone; the other tracks keep theirs.
  EXPECT_EQ(send(readData(0, 5, 0, 0xC1, 0xC1)).result[1], 0x04);
  send({0x0F, 0, 6});
  EXPECT_EQ(send(readData(0, 6, 0, 0xC1, 0xC9)).data, sectors(layout, 6, 0, 9));
  // Sectors of another size than the rest: the image is EXTENDED now.
  EXPECT_EQ(drives[0].image.kind, DiskImage::Kind::extended);
}

TEST_F(FdcTest, FormatTrackAddsTracksUpTo84CylindersAndTwoSides) {
  motor(true);
  std::vector<uint8_t> ids;
  auto dataIds = [&](uint8_t c, uint8_t h) {
    ids.clear();
    for (int s = 0; s < 9; ++s) ids.insert(ids.end(), {c, h, static_cast<uint8_t>(0xC1 + s), 2});
    return ids;
  };
  send({0x0F, 0, 41});
  EXPECT_EQ(send({0x4D, 0x00, 2, 9, 0x52, 0xE5}, dataIds(41, 0)).result[0], 0x00);
  EXPECT_EQ(drives[0].image.cylinderCount, 42);
  EXPECT_EQ(drives[0].image.kind, DiskImage::Kind::standard);  // its tracks are all alike
  EXPECT_EQ(send(readData(0, 41, 0, 0xC9, 0xC9)).data, std::vector<uint8_t>(512, 0xE5));
  EXPECT_EQ(send(readData(0, 40, 0, 0xC1, 0xC1)).result.size(), 7u);  // cylinder 40: unformatted

  send({0x0F, 0, 83});
  EXPECT_EQ(send({0x4D, 0x00, 2, 9, 0x52, 0xE5}, dataIds(83, 0)).result[0], 0x00);
  EXPECT_EQ(drives[0].image.cylinderCount, 84);
  const std::vector<uint8_t> before = drives[0].image.bytes;
  send({0x0F, 0, 84});
  Exchange beyond = send({0x4D, 0x00, 2, 9, 0x52, 0xE5}, dataIds(84, 0));
  EXPECT_EQ(beyond.sent, 0u);
  EXPECT_EQ(std::vector<uint8_t>(beyond.result.begin(), beyond.result.begin() + 3),
            (std::vector<uint8_t>{0x40, 0x01, 0x00}));  // as for a missing track
  EXPECT_EQ(drives[0].image.bytes, before);

  // Head 1 of the single-sided disk: it becomes double-sided, side 0 unchanged.
  send({0x0F, 0, 0});
  EXPECT_EQ(send({0x4D, 0x04, 2, 9, 0x52, 0x11}, dataIds(0, 1)).result[0], 0x04);
  EXPECT_TRUE(drives[0].image.doubleSided);
  EXPECT_EQ(send(readData(4, 0, 1, 0xC1, 0xC1)).data, std::vector<uint8_t>(512, 0x11));
  EXPECT_EQ(send(readData(0, 0, 0, 0xC1, 0xC1)).data, sectors(layout, 0, 0, 1));
  EXPECT_EQ(send({0x04, 0x00}).result[0] & 0x08, 0x08);  // two-sided now
}

TEST_F(FdcTest, DeletedDataAndTheSkipBit) {
  motor(true);
  const std::vector<uint8_t> deleted = pattern(512, 0x5A);
  Exchange w = send({0x49, 0x00, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, deleted);
  EXPECT_EQ(w.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xC3, 2}));
  const std::vector<uint8_t> c2 = sectors(layout, 0, 1, 1), c4 = sectors(layout, 0, 3, 1);
  auto read = [](uint8_t code, uint8_t r, uint8_t eot) {
    return std::vector<uint8_t>{code, 0x00, 0, 0, r, 2, eot, 0x2A, 0xFF};
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> data, result;
  };
  const Case cases[] = {
      {"READ DATA meets deleted data: read, CM, ends",
       read(0x46, 0xC2, 0xC4),
       joined({c2, deleted}),
       {0x00, 0x00, 0x40, 0, 0, 0xC3, 2}},
      {"READ DATA with SK passes over it", read(0x66, 0xC2, 0xC4), joined({c2, c4}), {0x40, 0x80, 0x40, 0, 0, 0xC4, 2}},
      {"READ DELETED DATA reads it", read(0x4C, 0xC3, 0xC3), deleted, {0x40, 0x80, 0x00, 0, 0, 0xC3, 2}},
      {"READ DELETED DATA meets normal data: read, CM, ends",
       read(0x4C, 0xC2, 0xC3),
       c2,
       {0x00, 0x00, 0x40, 0, 0, 0xC2, 2}},
      {"READ DELETED DATA with SK passes over normal data",
       read(0x6C, 0xC2, 0xC4),
       deleted,
       {0x40, 0x80, 0x40, 0, 0, 0xC4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange x = send(c.command);
    EXPECT_EQ(x.data, c.data);
    EXPECT_EQ(x.result, c.result);
  }
  // WRITE DATA makes it a normal sector again.
  send({0x45, 0x00, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, deleted);
  EXPECT_EQ(send(read(0x46, 0xC3, 0xC3)).result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xC3, 2}));
}

TEST_F(FdcTest, ScansCompareTheCpusBytesWithTheSectors) {
  motor(true);
  const std::vector<uint8_t> c1 = sectors(layout, 0, 0, 1), c2 = sectors(layout, 0, 1, 1),
                             c3 = sectors(layout, 0, 2, 1);
  std::vector<uint8_t> c1Lower = c1;
  c1Lower[0] = static_cast<uint8_t>(c1[0] + 5);  // the disk's byte is lower: LOW OR EQUAL met
  std::vector<uint8_t> c1Higher = c1;
  c1Higher[10] = static_cast<uint8_t>(c1[10] + 1);  // C1 fails HIGH OR EQUAL; C2 is higher everywhere
  auto scan = [](uint8_t code, uint8_t eot, uint8_t step) {
    return std::vector<uint8_t>{code, 0x00, 0, 0, 0xC1, 2, eot, 0x2A, step};
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> give;
    std::size_t sent;
    std::vector<uint8_t> result;
  };
  const Case cases[] = {
      {"EQUAL, first sector", scan(0x11, 0xC2, 1), joined({c1, c2}), 512, {0x00, 0x00, 0x08, 0, 0, 0xC1, 2}},
      {"EQUAL, second sector", scan(0x11, 0xC2, 1), joined({c2, c2}), 1024, {0x00, 0x00, 0x08, 0, 0, 0xC2, 2}},
      {"EQUAL, 0xFF matches anything",
       scan(0x11, 0xC2, 1),
       std::vector<uint8_t>(1024, 0xFF),
       512,
       {0x00, 0x00, 0x08, 0, 0, 0xC1, 2}},
      {"EQUAL, not satisfied by EOT",
       scan(0x11, 0xC2, 1),
       std::vector<uint8_t>(2048, 0x00),
       1024,
       {0x00, 0x00, 0x04, 0, 0, 0xC2, 2}},
      {"LOW OR EQUAL, met without being equal",
       scan(0x19, 0xC2, 1),
       joined({c1Lower, c1Lower}),
       512,
       {0x00, 0x00, 0x00, 0, 0, 0xC1, 2}},
      {"HIGH OR EQUAL, met by the second sector",
       scan(0x1D, 0xC2, 1),
       joined({c1Higher, c1Higher}),
       1024,
       {0x00, 0x00, 0x00, 0, 0, 0xC2, 2}},
      {"EQUAL, STP 2 steps over C2", scan(0x11, 0xC5, 2), joined({c3, c3}), 1024, {0x00, 0x00, 0x08, 0, 0, 0xC3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange x = send(c.command, c.give);
    EXPECT_EQ(x.statusAfterCommand, 0xB0);
    EXPECT_EQ(x.sent, c.sent);
    EXPECT_EQ(x.result, c.result);
  }
  EXPECT_FALSE(drives[0].modified());
}

TEST_F(FdcTest, MultiTrackGoesOnWithHeadOne) {
  // Drive B: two sides of sectors 1-3.
  DskLayout ibm = dataDisk(1, true);
  for (DskTrack& t : ibm.tracks) {
    t.sectors.resize(3);
    for (int s = 0; s < 3; ++s) t.sectors[s].r = static_cast<uint8_t>(1 + s);
  }
  ASSERT_TRUE(drives[1].insertBytes("ibm.dsk", makeDsk(ibm), false));
  motor(true);
  Exchange mt = send({0xC6, 0x01, 0, 0, 2, 2, 3, 0x2A, 0xFF});
  EXPECT_EQ(mt.data, joined({sectors(ibm, 0, 1, 2), sectors(ibm, 1, 0, 3)}));
  EXPECT_EQ(mt.result, (std::vector<uint8_t>{0x45, 0x80, 0x00, 0, 1, 3, 2}));
  Exchange single = send({0x46, 0x01, 0, 0, 2, 2, 3, 0x2A, 0xFF});
  EXPECT_EQ(single.data, sectors(ibm, 0, 1, 2));
  EXPECT_EQ(single.result, (std::vector<uint8_t>{0x41, 0x80, 0x00, 0, 0, 3, 2}));

  const std::vector<uint8_t> bytes = pattern(4 * 512, 0x21);
  Exchange w = send({0xC5, 0x01, 0, 0, 3, 2, 3, 0x2A, 0xFF}, bytes);
  EXPECT_EQ(w.sent, bytes.size());
  EXPECT_EQ(w.result, (std::vector<uint8_t>{0x45, 0x80, 0x00, 0, 1, 3, 2}));
  EXPECT_EQ(send({0xC6, 0x01, 0, 0, 3, 2, 3, 0x2A, 0xFF}).data, bytes);
}

TEST_F(FdcTest, ReadTrackReadsTheSectorsInTheirOrderOnTheTrack) {
  motor(true);
  struct Case {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> data, result;
  };
  std::vector<uint8_t> halves;
  for (int s = 0; s < 2; ++s) {
    std::vector<uint8_t> d = sectors(layoutB, 0, s, 1);
    halves.insert(halves.end(), d.begin(), d.begin() + 256);
  }
  const Case cases[] = {
      {"the whole track",
       {0x42, 0x01, 0, 0, 0xC1, 2, 9, 0x2A, 0xFF},
       sectors(layoutB, 0, 0, 9),
       {0x41, 0x80, 0x00, 0, 0, 0xC9, 2}},
      {"IDs other than C H R N: ND, the data all the same",
       {0x42, 0x01, 0, 0, 0x01, 2, 3, 0x2A, 0xFF},
       sectors(layoutB, 0, 0, 3),
       {0x41, 0x84, 0x00, 0, 0, 0x03, 2}},
      {"N gives the bytes per sector",
       {0x42, 0x01, 0, 0, 0xC1, 1, 2, 0x2A, 0xFF},
       halves,
       {0x41, 0x84, 0x00, 0, 0, 0xC2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange x = send(c.command);
    EXPECT_EQ(x.data, c.data);
    EXPECT_EQ(x.result, c.result);
  }
}

TEST_F(FdcTest, NAndDtlGiveTheBytesPerSector) {
  // Drive B: 128-byte sectors (N = 0) and one of N = 2 holding 1536 bytes.
  DskLayout small;
  small.id = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  small.cylinders = 1;
  DskTrack track;
  for (int s = 0; s < 3; ++s) {
    DskSector sec;
    sec.r = static_cast<uint8_t>(1 + s);
    sec.n = s < 2 ? 0 : 2;
    sec.size = s < 2 ? 128 : 1536;
    sec.fill = static_cast<uint8_t>(s * 50);
    track.sectors.push_back(sec);
  }
  small.tracks.push_back(track);
  ASSERT_TRUE(drives[1].insertBytes("small.dsk", makeDsk(small), false));
  motor(true);
  Exchange r = send({0x46, 0x01, 0, 0, 1, 0, 2, 0x2A, 16});
  const std::vector<uint8_t> s1 = sectors(small, 0, 0, 1), s2 = sectors(small, 0, 1, 1);
  EXPECT_EQ(r.data, joined({std::vector<uint8_t>(s1.begin(), s1.begin() + 16),
                            std::vector<uint8_t>(s2.begin(), s2.begin() + 16)}));
  EXPECT_EQ(send({0x46, 0x01, 0, 0, 3, 2, 3, 0x2A, 0xFF}).data.size(), 512u);  // N, not the 1536 stored

  // A write of DTL bytes: the rest of the 128 are zeros.
  Exchange w = send({0x45, 0x01, 0, 0, 1, 0, 1, 0x2A, 16}, pattern(16, 1));
  EXPECT_EQ(w.sent, 16u);
  EXPECT_EQ(w.result, (std::vector<uint8_t>{0x41, 0x80, 0x00, 0, 0, 1, 0}));
  EXPECT_EQ(send({0x46, 0x01, 0, 0, 1, 0, 1, 0x2A, 0xFF}).data, joined({pattern(16, 1), std::vector<uint8_t>(112, 0)}));
}

TEST_F(FdcTest, WeakSectorGivesItsCopiesInTurn) {
  // Drive B: sector 1 kept as two copies of 128 bytes (N = 0) that differ.
  DskLayout weak;
  weak.id = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  weak.cylinders = 1;
  DskTrack track;
  DskSector sec;
  sec.r = 1;
  sec.n = 0;
  sec.size = 256;
  sec.fill = 0x10;
  track.sectors.push_back(sec);
  weak.tracks.push_back(track);
  ASSERT_TRUE(drives[1].insertBytes("weak.dsk", makeDsk(weak), false));
  motor(true);
  const std::vector<uint8_t> both = sectorData(sec);
  const std::vector<uint8_t> first(both.begin(), both.begin() + 128), second(both.begin() + 128, both.end());
  const std::vector<uint8_t> read = {0x46, 0x01, 0, 0, 1, 0, 1, 0x2A, 0xFF};
  EXPECT_EQ(send(read).data, first);
  EXPECT_EQ(send(read).data, second);
  EXPECT_EQ(send(read).data, first);

  // Written, it reads the same every time.
  EXPECT_EQ(send({0x45, 0x01, 0, 0, 1, 0, 1, 0x2A, 0xFF}, pattern(128, 3)).sent, 128u);
  EXPECT_EQ(send(read).data, pattern(128, 3));
  EXPECT_EQ(send(read).data, pattern(128, 3));
}

TEST_F(FdcTest, DiskChangedDuringAWriteEndsItAsNotReady) {
  motor(true);
  for (uint8_t b : std::vector<uint8_t>{0x45, 0x00, 0, 0, 0xC1, 2, 0xC2, 0x2A, 0xFF}) give(b);
  for (int i = 0; i < 100; ++i) give(0x77);
  ASSERT_TRUE(drives[0].insertBytes("other.dsk", makeDsk(dataDisk(2)), false));
  Exchange x = send({}, pattern(1024, 0));
  EXPECT_EQ(x.sent, 1u);
  EXPECT_EQ(x.result, (std::vector<uint8_t>{0xC8, 0x00, 0x00, 0, 0, 0xC1, 2}));
  EXPECT_FALSE(drives[0].modified());
}

}  // namespace
