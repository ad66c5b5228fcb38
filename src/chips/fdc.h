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
// 0). Not emulated: interrupts, DMA, MF (every track reads in either
// density), GPL, and overruns while formatting.
//
// Time. The controller runs on the machine's time in units (1 us), given with
// every access; between accesses the machine calls run() once the time in
// nextEvent has come (an overrun, a seek's end, a result phase). The drive
// turns at 300 rpm (a revolution of 200 ms, 6,250 bytes) and the data pass
// the head at 250 kbit/s, one byte every 32 units (MFM, double density).
// Each track is laid out as the standard MFM format puts it, from the index
// hole (in bytes):
//   GAP4a 80, sync 12, index mark 4, GAP1 50, then per sector:
//   sync 12, ID mark 4, ID 4, CRC 2, GAP2 22, sync 12, data mark 4,
//   data 128 << N, CRC 2, GAP3 (the track's, as formatted)
// A track longer than a revolution (more data than fits, 8 KB sectors) is
// squeezed into one by the same proportions.
//   - The motor needs spinUpTime before the drives are ready (the firmware
//     waits longer after switching it on); until then a command finds the
//     drive not ready. The index hole passes when the motor came on and
//     every revolution after.
//   - READ DATA, READ DELETED DATA, WRITE DATA, WRITE DELETED DATA and the
//     scans wait for each wanted ID to pass under the head; a search that
//     fails ends at the second index hole. READ ID ends as the next ID has
//     passed. READ TRACK starts at the index hole. FORMAT TRACK takes the
//     revolution from the next index hole.
//   - Execution-phase data: a byte is ready (RQM) when it has passed the head
//     (a read) or is due to be written, one every 32 units; a byte the CPU
//     has not taken or given one byte time later ends the command with an
//     overrun (ST0 0x40, ST1 OR). The result follows the sector's CRC.
//   - SPECIFY sets the step rate, head load and head unload times. The CPC
//     clocks the chip at 4 MHz, so the data sheet's 8 MHz times double: a
//     step takes (16 - SRT) x 2 ms, the head loads in HLT x 4 ms (before a
//     command that reads or writes, when it was unloaded) and unloads HUT x
//     32 ms after the last such command.
//   - SEEK and RECALIBRATE step the head one cylinder per step time; the
//     drive's busy bit shows in the main status register meanwhile, the
//     controller takes other commands, and SENSE INTERRUPT STATUS reports the
//     seek once it has ended.
//
// Main status register (bit 7 RQM, 6 DIO: data from the controller, 5 EXM:
// execution phase, 4 CB: busy; bits 1-0: drive B, A seeking):
//   command 0x80   parameters 0x90   execution: controller sends 0xF0,
//   controller takes 0xB0, waiting for the disk 0x30 (READ ID 0x10)
//   result 0xD0
// Status registers (what this controller sets):
//   ST0  1-0 US  2 HD  3 NR not ready  5 SE seek end
//        7-6 IC: 0x00 normal, 0x40 abnormal end, 0xC0 with NR (not ready),
//        0x80 alone: invalid command
//   ST1  0 MA no address mark (no formatted track there)  1 NW write protected
//        2 ND sector not found  4 OR overrun  5 DE data error  7 EN end of cylinder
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
//   - READ ID gives the ID of the next sector to pass the head, with EN in ST1.
//   - Overrun: C H N are the parameters, R that of the sector being moved.
//   - A seek started while another is under way ends that one at once.
//
// State, private: the phases' bytes, the status registers, the times, the
// search and the transfer. The machine, the front end and the debugger see
// what they need through accessors (motor, phase, command, ST0-ST3, times);
// a snapshot keeps only the motor (setSpinning): a command under way is not
// saved.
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
  // Machine time, in units (1 us).
  static constexpr uint64_t never = ~uint64_t{0};
  static constexpr uint32_t byteTime = 32;                       // 250 kbit/s
  static constexpr uint32_t trackBytes = 6250;                   // bytes a revolution
  static constexpr uint32_t revolution = trackBytes * byteTime;  // 200 ms: 300 rpm
  static constexpr uint32_t spinUpTime = 500000;                 // the firmware waits 1 s
  static constexpr uint32_t indexBytes = 80 + 12 + 4 + 50;       // GAP4a, sync, index mark, GAP1
  static constexpr uint32_t idBytes = 12 + 4 + 4 + 2;            // sync, ID mark, ID, CRC
  static constexpr uint32_t dataMarkBytes = 22 + 12 + 4;         // GAP2, sync, data mark
  static constexpr uint32_t crcBytes = 2;

  // A controller at power-on, its command table already built, no drives.
  Fdc() { buildCommandTable(); }

  // Drives A and B (units 0 and 1); a null drive is an empty one.
  void connect(FloppyDrive* a, FloppyDrive* b);
  // Builds the command table, then resets.
  void init();
  // Motor off and back to the command phase; the drives stay connected and
  // a seek under way goes on.
  void reset();
  void shutdown() {}
  // The ports, at the machine time `now` (never earlier than the last).
  uint8_t readStatus(uint64_t now);
  uint8_t readData(uint64_t now);
  void writeData(uint8_t value, uint64_t now);
  void writeMotor(uint8_t value, uint64_t now);
  // What happens without the CPU up to `now`: due when now >= nextEvent().
  void run(uint64_t now) { catchUp(now); }
  // The controller is at work without the CPU: a command's execution phase
  // (waiting for the disk, moving data) or a seek under way.
  bool busy() const { return phase == FdcPhase::execution || seeking; }
  // The drives have reached their speed since the motor came on.
  bool ready() const { return motor && clock >= readyAt; }
  // The motor as a snapshot left it: when on, the disks are already at speed.
  // (A snapshot keeps nothing else of the controller: a command under way
  // is not saved.)
  void setSpinning(bool on) {
    motor = on;
    motorStart = 0;
    readyAt = 0;
  }

  // What the machine, the front end and the debugger look at. Times are
  // machine units; never when there is none.
  bool motorOn() const { return motor; }             // bit 0 of the motor port: both drives spin
  uint64_t motorOnAt() const { return motorStart; }  // when the motor last came on
  uint64_t lastAccess() const { return accessAt; }   // the last port access of a command
  uint64_t nextEvent() const { return eventAt; }     // when run() has something to do
  bool seekUnderWay() const { return seeking; }
  FdcPhase commandPhase() const { return phase; }
  uint8_t command() const { return commandCode; }                                           // the command byte & 0x1F
  uint8_t status(int n) const { return n == 0 ? st0 : n == 1 ? st1 : n == 2 ? st2 : st3; }  // ST0-ST3
  uint8_t presentCylinder() const { return pcn; }            // of the last SEEK or RECALIBRATE
  uint32_t transferBytes() const { return transferLength; }  // a read's data, at most transferSize

  static constexpr uint32_t transferSize = 16384;

private:
  FdcPhase phase = FdcPhase::command;
  bool dataIn = false;  // in the execution phase the CPU sends (write, format, scan)
  bool motor = false;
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

  // SPECIFY: step rate, head unload and head load times, as sent.
  uint8_t stepRate = 0, headUnload = 0, headLoad = 0;

  // Time. clock: the latest time the controller has seen; motorStart: when
  // the motor came on (an index hole), readyAt when the disks reached their
  // speed; headLoadedUntil: the head unloads then (never: loaded for the
  // command under way); accessAt: the last access to a port of a command
  // (its bytes, its data, its status while it runs).
  uint64_t clock = 0;
  uint64_t motorStart = 0;
  uint64_t readyAt = 0;
  uint64_t headLoadedUntil = 0;
  uint64_t accessAt = never;
  uint64_t eventAt = never;  // the earliest of the two below, when they apply
  // The execution phase: while transferring, byte transferIndex (reads) or
  // streamIndex (writes, scans) is ready from byteAt and overruns a byte
  // time later (unless noOverrun); otherwise the result phase starts at endAt.
  bool transferring = false;
  bool noOverrun = false;
  bool diskCommand = false;  // the command works on the disk: a change of disk ends it not ready
  uint64_t byteAt = 0;
  uint64_t endAt = never;
  // A seek under way: drive, head, target and the time it ends.
  bool seeking = false;
  uint8_t seekDrive = 0, seekHead = 0, seekTarget = 0;
  uint64_t seekEndAt = never;
  uint8_t interruptSt0 = 0;  // ST0 of the last seek's end, as SENSE INTERRUPT STATUS reports it

  // A read's search: the sectors found (head << 8 | index on the track),
  // their R, the time each one's first data byte is ready and where its
  // data end in the transfer; the drive's change count at the start of the
  // command, to tell whether the disk changed since.
  uint16_t found[512] = {};
  uint8_t foundR[512] = {};
  uint64_t foundAt[512] = {};
  uint32_t foundEnd[512] = {};
  uint16_t foundCount = 0;
  uint16_t transferSector = 0;  // the found sector the transfer is in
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
  uint64_t streamEndAt = 0;  // the sector's data field (CRC included) has passed then
  bool lastSector = false;   // a scan ends after this sector (deleted data, SK clear)
  bool scanEqual = false;    // every byte of the sector so far equal
  bool scanMet = false;      // every byte so far meets the scan's condition

  uint8_t results[7] = {};
  uint8_t resultCount = 0;
  uint8_t resultIndex = 0;

  FdcCommand commands[32] = {};
  FloppyDrive* drives[2] = {};  // the wiring

  // Where each sector of a track lies, in bytes from the index hole: the end
  // of its ID field (CRC included), the start of its data and the end of its
  // data field (CRC included).
  struct TrackLayout {
    uint8_t count = 0;
    uint16_t idEnd[256] = {};
    uint16_t dataStart[256] = {};
    uint16_t dataEnd[256] = {};
  };
  // The layout of the track under `side` of the drive in use.
  const TrackLayout& layoutTrack(unsigned side);
  // The first time after `t` at which the head has just passed byte
  // `position` of the track (position 0: the index hole).
  uint64_t nextPass(uint64_t t, uint32_t position) const;

  void buildCommandTable();
  void catchUp(uint64_t now) {
    if (now > clock) clock = now;
    if (eventAt <= clock) runEvents();
  }
  void runEvents();
  void schedule();
  void executionEvent(uint64_t at);
  void finishSeek();
  void overrun(uint64_t at);
  void finishAt(uint64_t at);
  void toResult(uint64_t at);
  uint64_t searchStart();
  void startCommand();
  bool readyChecks();
  // The sectors on the track under the head of the drive in use; 0, with
  // ST0 abnormal and ST1 MA, when it is missing or unformatted.
  uint8_t formattedTrack();
  bool diskChanged();
  void abortNotReady();
  void idFromParameters();
  uint8_t findSector(unsigned side, uint8_t count, uint64_t& t);
  bool locateStreamSector(uint64_t from);
  bool nextSectorId();
  void nextStreamByte();

  void startDefault();
  void startSpecify();
  void startReadData();
  void startReadDeleted();
  void startRead(bool deleted);
  void startReadTrack();
  void beginTransfer();
  void startWrite();
  void startScan();
  void startFormat();
  void finishFormat();
  void startRecalibrate();
  void startReadId();
  void startSeek();
  void startSeekTo(uint8_t target);
  void fillTransfer();
  void writeByte(uint8_t value);
  void scanByte(uint8_t value);
  void formatByte(uint8_t value);
  void resultSt3();
  void resultSeven();
  void resultInterrupt();
  void resultInvalid();

  TrackLayout layout;
};
