// Fdc: the CPC disk interface's uPD765 floppy disk controller, reduced to
// what reading disks needs.
//
// Wiring on the CPC (decoded on A10 = 0 and A7 = 0):
//   0xFA7E  out  motor latch: bit 0 spins both drives
//   0xFB7E  in   main status register
//   0xFB7F  in   data register: execution-phase data, then result bytes
//   0xFB7F  out  data register: command byte, then its parameters
// Units 0-3 of the drive/head byte reach drives A and B (bit 1 is not wired).
//
// Emulated: the command, parameter, execution and result phases; READ DATA
// (multi-sector, SK), READ ID, SEEK, RECALIBRATE, SENSE INTERRUPT STATUS,
// SENSE DRIVE STATUS and SPECIFY, served from the images in memory. The other
// commands (write, format, scan, read track, read deleted) take their
// parameters and answer with ST0 alone without touching the disk. Not
// emulated: timing of any kind (a command completes with its last parameter,
// data are always ready), interrupts, overruns, DMA, MT and MF.
//
// Main status register, by phase:
//   command 0x80 (RQM)   parameters 0x90 (RQM CB)
//   execution 0xF0 (RQM DIO EXM CB)   result 0xD0 (RQM DIO CB)
// Status bits produced:
//   ST0  1-0 US  2 HD  3 NR  5 SE  7-6 IC (0x40 abnormal, 0xC0 not ready/not found)
//   ST1  2 ND (no data)  7 EN (end of cylinder), plus the sector's recorded ST1
//   ST2  the sector's recorded ST2
//   ST3  1-0 US  2 HD  3 TS (two-sided)  4 T0 (track 0)  5 RDY
//
// Choices where the chip's behaviour is not pinned down:
//   - READ DATA whose search fails after finding sectors still transfers the
//     sectors found (execution phase), then reports ST0 0xC0 and ND.
//   - A transfer stops at the 16384-byte buffer: a READ DATA whose sectors
//     together are larger delivers the first 16384 bytes.
//   - A disk inserted or ejected between READ DATA's search and its first
//     data byte: nothing is transferred and the result reports a drive that
//     is not ready (ST0 0xC8 | HD | US, ST1 = ST2 = 0).
//   - A search runs at most 256 times round the R loop.
#pragma once

#include <cstdint>

class DiskDrive;
class Fdc;

struct FdcCommand {
  uint8_t parameterCount = 0;
  void (Fdc::*onStart)() = nullptr;      // last parameter arrived
  void (Fdc::*onFirstData)() = nullptr;  // first data read of the execution phase
  void (Fdc::*onResult)() = nullptr;     // first data read of the result phase
};

enum class FdcPhase : uint8_t { command, parameters, execution, result };

class Fdc {
public:
  // A controller at power-on, its command table already built.
  Fdc() { buildCommandTable(); }

  // The cable to drives A and B (units 0 and 1), set by the machine.
  void connect(DiskDrive* a, DiskDrive* b) {
    drives[0] = a;
    drives[1] = b;
  }
  // Builds the command table, then resets.
  void init();
  // Motor off (the lights stay as they are) and back to the command phase.
  void reset();
  void shutdown();
  uint8_t readStatus();
  uint8_t readData();
  void writeData(uint8_t value);
  void writeMotor(uint8_t value);

  static constexpr uint32_t transferSize = 16384;

  FdcPhase phase = FdcPhase::command;
  bool motorOn = false;  // bit 0 of the motor port: both drives spin
  uint8_t commandCode = 0;   // command byte & 0x1F
  uint8_t commandFlags = 0;  // command byte & 0xE0: MT, MF, SK
  uint8_t parameterCount = 0;
  uint8_t parameterIndex = 0;
  // 0: drive/head (US bits 1-0, HD bit 2); READ DATA: C H R N EOT GPL DTL;
  // SEEK: new cylinder.
  uint8_t parameters[8] = {};
  uint8_t drive = 0;  // 0 = A, 1 = B
  uint8_t head = 0;
  uint8_t st0 = 0, st1 = 0, st2 = 0, st3 = 0;
  uint8_t savedSt0 = 0;  // ST0 when the current command started
  uint8_t pcn = 0;       // cylinder of the last SEEK or RECALIBRATE, either drive
  bool seekDone = false;
  uint8_t resultC = 0, resultH = 0, resultR = 0, resultN = 0;

  // READ DATA's search: the sectors found on the current track, and the
  // drive's insertion count at the time, to tell whether the disk changed.
  uint8_t found[256] = {};
  uint16_t foundCount = 0;
  uint32_t searchInsertions = 0;

  uint8_t transfer[transferSize] = {};
  uint32_t transferLength = 0;
  uint32_t transferIndex = 0;

  uint8_t results[7] = {};
  uint8_t resultCount = 0;
  uint8_t resultIndex = 0;

  FdcCommand commands[32] = {};
  DiskDrive* drives[2] = {};

private:
  void buildCommandTable();
  void startCommand();
  bool commonReadChecks();

  void startDefault();
  void startSpecify();
  void startReadData();
  void startRecalibrate();
  void startReadId();
  void startSeek();
  void fillTransfer();
  void resultSt0();
  void resultSt3();
  void resultSeven();
  void resultInterrupt();
};
