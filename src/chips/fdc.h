// Fdc: the CPC disk interface's uPD765 floppy disk controller.
//
// Wiring on the CPC (decoded on A10 = 0 and A7 = 0):
//   0xFA7E  out  motor latch: bit 0 spins both drives
//   0xFB7E  in   main status register
//   0xFB7F  in   data register: execution-phase data, then result bytes
//   0xFB7F  out  data register: command byte, its parameters, execution-phase data
// Units 0-3 of the drive/head byte reach drives A and B (bit 1 is not wired);
// the machine connects the two drives (connect), which the controller sees
// only through the drive interface (floppy_drive.h): the head's cylinder, the
// sectors of the track under a head, their data, and where the disk stands.
// TC is not wired: a read or write runs to the end of the cylinder (EOT) and
// ends with ST0 0x40 and EN.
//
// Emulated: the command, parameter, execution and result phases of the whole
// command set, on the disks in the drives: READ DATA, READ DELETED DATA, READ
// TRACK, READ ID, WRITE DATA, WRITE DELETED DATA, FORMAT TRACK, SCAN EQUAL,
// SCAN LOW OR EQUAL, SCAN HIGH OR EQUAL, SEEK, RECALIBRATE, SENSE INTERRUPT
// STATUS, SENSE DRIVE STATUS, SPECIFY; MT (a read, write or scan that reaches
// EOT on head 0 goes on with sector 1 of head 1), SK (deleted or normal data
// skipped), EOT, N (128 << N bytes per sector) and DTL (the length when N is
// 0). Not emulated: timing of any kind (a command completes with its last
// byte, data are always ready), interrupts, overruns, DMA, MF (every track
// reads in either density), drive-busy bits and GPL.
//
// Main status register (bit 7 RQM, 6 DIO: data from the controller, 5 EXM:
// execution phase, 4 CB: busy; the drive-busy bits 3-0 stay 0):
//   command 0x80   parameters 0x90   execution: controller sends 0xF0,
//   controller takes 0xB0   result 0xD0
// Status registers (what this controller sets):
//   ST0  1-0 US  2 HD  3 NR not ready  5 SE seek end
//        7-6 IC: 0x00 normal, 0x40 abnormal end, 0xC0 with NR (not ready),
//        0x80 alone: invalid command
//   ST1  0 MA no address mark (no formatted track there)  1 NW write protected
//        2 ND sector not found  5 DE data error  7 EN end of cylinder
//   ST2  0 MD no data mark  1 BC bad cylinder (ID C is 0xFF)  2 SN scan not satisfied
//        3 SH scan equal  4 WC wrong cylinder  5 DD data error  6 CM control
//        mark (a sector of the other kind, deleted or normal, was met)
//   ST3  1-0 US  2 HD  3 TS two-sided  4 T0 track 0  5 RDY  6 WP write protected
// The recorded ST1 and ST2 of a sector (DE, DD, ...) are reported when it is
// read; a sector recorded with an error ends a read after it.
//
// Choices where the chip's behaviour is not pinned down:
//   - Motor off or no disk: ST0 0xC8 | HD | US, ST1 = ST2 = 0, C H R N as
//     the previous result. WP is reported only while the drive is ready.
//   - A read whose search fails after finding sectors still transfers the
//     sectors found (execution phase), then reports ND.
//   - A read transfer stops at the 16384-byte buffer; each sector gives at
//     most what the disk holds of it. Writes and scans go sector by sector.
//   - A disk inserted or ejected during a command's search or transfer:
//     nothing more is moved and the result reports a drive that is not
//     ready (ST0 0xC8 | HD | US, ST1 = ST2 = 0).
//   - A sector read with SK clear whose data mark is of the other kind ends
//     the read after it with CM and a normal ST0.
//   - A scan that finds no sector meeting its condition by EOT ends with SN
//     and a normal ST0; STP steps R, and a scan stops once R reaches EOT.
//   - READ TRACK reads min(EOT, sectors on the track) sectors from the first,
//     ND when any ID differs from C H R+i N; it ends with ST0 0x40 and EN.
//   - FORMAT TRACK on a cylinder the drive cannot format (for the DSK image:
//     past cylinder 83 of an image not already that long), or a track the
//     disk cannot hold, ends with ST0 0x40 and MA, as for a missing track.
//     Its result C H R N are the last ID sent.
//   - Result C H R N of reads, writes and scans are the parameters, R that
//     of the last sector handled (H toggled after an MT head change).
//   - READ ID gives the ID of the sector after the one the head passed last
//     (a failed search leaves the head before the first), with EN in ST1.
#pragma once

#include <cstdint>

#include "floppy_drive.h"

class Fdc;

struct FdcCommand {
  uint8_t parameterCount = 0;
  void (Fdc::*onStart)() = nullptr;          // last parameter arrived; null: invalid command
  void (Fdc::*onFirstData)() = nullptr;      // first data read of the execution phase
  void (Fdc::*onDataIn)(uint8_t) = nullptr;  // a byte the CPU sends in the execution phase
  void (Fdc::*onResult)() = nullptr;         // first data read of the result phase
};

enum class FdcPhase : uint8_t { command, parameters, execution, result };

class Fdc {
public:
  // A controller at power-on, its command table already built, no drives.
  Fdc() { buildCommandTable(); }

  // Drives A and B (units 0 and 1); a null drive is an empty one.
  void connect(FloppyDrive* a, FloppyDrive* b);
  // Builds the command table, then resets.
  void init();
  // Motor off and back to the command phase; the drives stay connected.
  void reset();
  void shutdown() {}
  uint8_t readStatus() const;
  uint8_t readData();
  void writeData(uint8_t value);
  void writeMotor(uint8_t value) { motorOn = value & 1; }

  static constexpr uint32_t transferSize = 16384;

  FdcPhase phase = FdcPhase::command;
  bool dataIn = false;       // in the execution phase the CPU sends (write, format, scan)
  bool motorOn = false;      // bit 0 of the motor port: both drives spin
  uint8_t commandCode = 0;   // command byte & 0x1F
  uint8_t commandFlags = 0;  // command byte & 0xE0: MT, MF, SK
  uint8_t parameterCount = 0;
  uint8_t parameterIndex = 0;
  // 0: drive/head (US bits 1-0, HD bit 2); reads, writes and scans: C H R N
  // EOT GPL DTL (STP for scans); FORMAT TRACK: N SC GPL D; SEEK: new cylinder.
  uint8_t parameters[8] = {};
  uint8_t drive = 0;  // 0 = A, 1 = B
  uint8_t head = 0;
  uint8_t st0 = 0, st1 = 0, st2 = 0, st3 = 0;
  uint8_t savedSt0 = 0;  // ST0 when the current command started
  uint8_t pcn = 0;       // cylinder of the last SEEK or RECALIBRATE, either drive
  bool seekDone = false;
  uint8_t resultC = 0, resultH = 0, resultR = 0, resultN = 0;

  // A read's search: the sectors found (head << 8 | index on the track), and
  // the drive's change count at the start of the command, to tell whether
  // the disk changed since.
  uint16_t found[512] = {};
  uint16_t foundCount = 0;
  uint32_t searchChanges = 0;
  uint32_t sectorLength = 0;  // data bytes per sector: 128 << N, or DTL when N is 0

  // Reads: the data to send; FORMAT TRACK: the IDs received.
  uint8_t transfer[transferSize] = {};
  uint32_t transferLength = 0;
  uint32_t transferIndex = 0;

  // Writes and scans, sector by sector: the sector under the head and the
  // bytes of it done.
  uint8_t streamHead = 0;
  uint8_t streamSector = 0;
  uint32_t streamIndex = 0;
  bool lastSector = false;  // a scan ends after this sector (deleted data, SK clear)
  bool scanEqual = false;   // every byte of the sector so far equal
  bool scanMet = false;     // every byte so far meets the scan's condition

  uint8_t results[7] = {};
  uint8_t resultCount = 0;
  uint8_t resultIndex = 0;

  FdcCommand commands[32] = {};
  FloppyDrive* drives[2] = {};

private:
  void buildCommandTable();
  void startCommand();
  bool readyChecks();
  // The sectors on the track under the head of the drive in use; 0, with
  // ST0 abnormal and ST1 MA, when it is missing or unformatted.
  uint8_t formattedTrack();
  bool diskChanged();
  void abortNotReady();
  void idFromParameters();
  uint8_t findSector(unsigned side, uint8_t count);
  bool locateStreamSector();
  bool nextSectorId();

  void startDefault();
  void startSpecify();
  void startReadData();
  void startReadDeleted();
  void startRead(bool deleted);
  void startReadTrack();
  void startWrite();
  void startScan();
  void startFormat();
  void finishFormat();
  void startRecalibrate();
  void startReadId();
  void startSeek();
  void fillTransfer();
  void writeByte(uint8_t value);
  void scanByte(uint8_t value);
  void formatByte(uint8_t value);
  void resultSt3();
  void resultSeven();
  void resultInterrupt();
  void resultInvalid();
};
