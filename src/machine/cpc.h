// Cpc: an Amstrad CPC (464, 664, 6128, or a CPC Plus: machine/model.h) as one value that
// owns its chips.
//
// The machine holds the Z80, the memory map, the CRTC, the Gate Array, the
// PPI, the sound chip, the keyboard matrix, the floppy disk controller with
// its two drives, and the display list the video is recorded into. The chips
// know nothing of each other or of the host: every wire between them is in
// this class (cpc.cpp), and nothing here knows of a window, a file or a clock.
// Any number of machines can live in one process.
//
// The circuit, as wired here:
//   Z80 memory        the memory map's pages, copied into the Z80 whenever the
//                     Gate Array or the ROM select port changes them
//   Z80 I/O           the port decoder (ports.cpp): CRTC, Gate Array, ROM
//                     select, PPI, FDC, chosen by address lines
//   Z80 INT           the Gate Array's interrupt request; the acknowledge clears it
//   CRTC -> GA        VSync and the scan line clock drive the Gate Array's
//                     interrupt counter; the CRTC's addresses feed the display list;
//                     HSync goes through the Gate Array to the monitor, which
//                     places each line by it (the display list's layout)
//   GA -> display     every ink change goes into the display list at the
//                     character of the line at which the port write arrives;
//                     a mode change at the horizontal sync that latches it
//   GA -> memory      ROM enables and RAM configuration go to the memory map
//   PPI port A        the sound chip's data bus (BDIR/BC1 on port C bits 7-6);
//                     a register write takes effect at its unit of the line
//   PPI port B        bit 0: the CRTC's VSync; bit 7 the cassette input,
//                     bit 6 printer busy (0), 5 expansion (1), 4 50 Hz (1),
//                     3-1 distributor (111)
//   PPI port C        bits 3-0: the keyboard row, read through the sound
//                     chip's I/O port A (register 14); bit 4 the cassette
//                     motor, bit 5 the cassette write line
//   tape deck         port B bit 7 reads the tape at the unit of the IN;
//                     port C's motor and write line reach the deck at the
//                     unit of the OUT (machine/tape_deck.h)
//   FDC               drives A and B, on the 664 and 6128 and on a 464 with
//                     the DDI-1 interface (without it the ports read 0xFF);
//                     the motor line is the machine's state that the front
//                     end shows (drive light, window title). The controller
//                     runs on the machine's time: each access gives it the
//                     access's unit, and the line step brings it up to time
//                     when its next event (fdc.nextEvent()) has come
//
// A CPC Plus (464 Plus, 6128 Plus, GX4000) adds the ASIC (chips/asic.h):
//   ROMs              from the cartridge (memory_map.h), the lower ROM's page
//                     and place and the register page by the ASIC's RMR2
//   CRTC select port  every byte also reaches the ASIC's unlock detector
//   GA &A0-&BF        RMR2 while the ASIC is unlocked
//   register page     the Z80 reads it through the page tables; its writes
//                     go to the ASIC through the Z80's write hook, a palette
//                     change into the display list at the unit of the write
//   colours           the classic ink writes set the ASIC's 12-bit palette;
//                     the display list gets only 12-bit colours
//   line step         the ASIC's line count (raster interrupt, split screen),
//                     the DMA channels' sound chip writes at the line's start,
//                     the split screen's and soft scroll's address, sprites
//   INT               the Gate Array's request while PRI is 0, or the ASIC's
//                     raster interrupt, and the DMA interrupts; mode 2 takes
//                     its vector from the ASIC
//   CRTC and PPI      the ASIC's own: CRTC type 3; a PPI mode word keeps
//                     the output latches
// The GX4000 has no cassette lines: port B bit 7 reads 0 and the motor and
// write lines reach no deck.
//
// Time: one unit is 1 us (one NOP, one CRTC character). A frame is a run of
// scan lines; each line is one CRTC line step and one Z80 run of HTotal + 1
// units, the overshoot of a run being paid by the next line (cycleCarry). A
// line whose budget is zero or less (a very short line after a long
// instruction) runs no instruction and only pays off the debt, so the debt
// never exceeds one instruction and no emulated time is lost.
//
// Port timing: each port access knows the unit of the scan line at which it
// happens (ioUnitInLine): 0 is the CRTC's character 0 of the line, counting
// from the start of the line's Z80 run; the Z80 tells at which unit of the
// instruction its I/O cycle falls (z80io in chips/z80/z80.h). An access of an
// instruction that runs past the line's end reports a unit of HTotal + 1 or
// more.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/asic.h"
#include "chips/crtc.h"
#include "chips/fdc.h"
#include "chips/gate_array.h"
#include "chips/keyboard.h"
#include "chips/ppi.h"
#include "chips/psg.h"
#include "chips/trace.h"
#include "chips/z80/z80.h"
#include "machine/disk_drive.h"
#include "machine/display_list.h"
#include "machine/memory_map.h"
#include "machine/model.h"
#include "machine/step_observer.h"
#include "machine/tape_deck.h"

// What a machine is built from.
struct CpcConfig {
  // The firmware: the lower ROM (16 KB, the operating system) and the upper
  // ROMs by slot (16 KB each; slot 0 BASIC, slot 7 the disk operating
  // system). An empty image leaves the ROM zeroed (slot 0) or the slot empty.
  std::vector<uint8_t> lowerRom;
  std::vector<uint8_t> upperRoms[MemoryMap::romSlots];
  // The expansion ROMs' files, by slot ("" for the firmware's own ROMs and
  // the empty slots): what a snapshot records of the ROMs fitted
  // (snapshot.h). A slot with a file keeps its image when the firmware is
  // read (frontend/media/firmware.h); slot 7's replaces the disk ROM.
  std::array<std::string, MemoryMap::romSlots> romFiles;
  // The variants: the CRTC type (0, the HD6845S/UM6845, or 1, the UM6845R;
  // any other value is taken as 0), the model, and on the 464 the DDI-1 disk
  // interface (the disk controller at the ports the 664 and 6128 have it;
  // its disk operating system is the ROM in slot 7).
  int crtcType = 0;
  CpcModel model = CpcModel::cpc6128;
  bool ddi1 = false;
  // A Plus model's cartridge: its 16 KB pages 0-31 (an empty page reads as
  // 0xFF). The lower ROM starts at page 0; upper ROM 0 is page 1 (BASIC) and
  // upper ROM 7 page 3 (AMSDOS), as the system cartridge has them. The
  // classic models take lowerRom and upperRoms instead.
  static constexpr int cartridgePages = 32;
  std::array<std::vector<uint8_t>, cartridgePages> cartridge;
  // The device trace, or none. Owned by the program.
  Trace* trace = nullptr;
};

class Cpc {
public:
  explicit Cpc(const CpcConfig& config = {});
  Cpc(const Cpc&) = delete;
  Cpc& operator=(const Cpc&) = delete;

  // What this machine was built from (its firmware, CRTC type, model and
  // trace), to build another like it.
  CpcConfig config() const;

  // The reset button: Z80 (PC, interrupts), FDC and memory map; the other
  // chips keep their state, as on the CPC.
  void reset();

  // One frame: line steps and Z80 runs until the CRTC ends the frame, then
  // the frame's end (the display list is complete).
  void emulateFrame();
  // The step observer watching the machine (step_observer.h), or none: while
  // one is attached, emulateFrame runs the checked path. Detaching while the
  // machine stands between two steps of a line first runs the rest of that
  // line unchecked, so the plain path starts at a line.
  void observe(StepObserver* observer);
  StepObserver* observer() const { return watcher; }
  // A checked run stopped between two steps of a scan line.
  bool midLine() const { return inLine; }
  // The checked path: one frame run step by step, calling the observer's
  // hooks (step_observer.h); the observer's runFrame calls it.
  template <class Observer>
  void runChecked(Observer& observer);
  // One scan line: the CRTC's line step and the Z80's run for the line.
  void lineStep();
  void runLine();
  // What follows a line's Z80 run (the line's time, the disk controller's
  // events due) and the frame's last line (the display list complete, the
  // sound up to time): runLine and emulateFrame end with them, and so does
  // the checked path.
  void endLine();
  void endFrame();

  // The disk motor (both drives spin together).
  bool diskMotorOn() const { return fdc.motorOn(); }
  // The disk controller has had a command in progress within the last
  // diskBusyWindow units (a command's bytes, its data or its status polled,
  // a seek), or the motor came on within diskMotorWait (the firmware waits
  // for the drives' speed before its first command): the front end may run
  // the machine faster than real time while it loads. Asked once a frame;
  // the drive's timing is the same either way.
  bool diskBusy() const;
  static constexpr uint64_t diskBusyWindow = 25 * 20000;  // 25 frames
  static constexpr uint64_t diskMotorWait = 75 * 20000;   // 1.5 s

  // The Z80's bus: the hooks the constructor installs, with the machine as
  // their context (called by the Z80 only).
  static uint8_t z80In(Z80& z80, uint16_t port, int ioUnit);
  static void z80Out(Z80& z80, uint16_t port, uint8_t value, int ioUnit);
  static uint8_t z80Acknowledge(Z80& z80);
  // A CPC Plus's writes into the ASIC's register page (the Z80's write hook).
  static void z80RegisterWrite(Z80& z80, uint16_t address, uint8_t value);

  // The port decoder, with the unit of the scan line the access falls in.
  uint8_t portIn(uint16_t port);
  void portOut(uint16_t port, uint8_t value);
  int32_t ioUnitInLine = 0;

  // The Z80's page tables follow the memory map.
  void refreshPages();
  // A CPC Plus: the memory map and the register page's write hook after
  // RMR2 changed, and the interrupt line after any of its sources did; a
  // snapshot's restore calls both once the ASIC holds its values.
  void plusMapping();
  void plusInterruptLine() {
    plusInterrupt =
        static_cast<uint8_t>(((asic.rasterInterruptOn() ? 0 : gateArray.irq()) | asic.interruptRequest()) ? 1 : 0);
  }
  // A CPC Plus with a cartridge holding something (not all 0xFF).
  bool cartridgeInserted() const;

  Z80 z80;
  MemoryMap memory;
  Crtc crtc;
  GateArray gateArray;
  Ppi ppi;
  Psg psg;
  Keyboard keyboard;
  Fdc fdc;
  Asic asic;  // a CPC Plus's (plus); a classic model has none
  DiskDrive drives[2];  // A, B
  DisplayList displayList;

  int32_t cycleCarry = 0;  // what the last line's run left of its budget (<= 0)
  int32_t lineUnits = 0;   // units of the line being run (HTotal + 1)
  uint64_t lineStart = 0;  // units since power-on at unit 0 of the line being run
  uint64_t soundTime = 0;  // units the sound chip has generated up to
  Trace* trace = nullptr;
  CpcModel model = CpcModel::cpc6128;
  bool ddi1 = false;          // a 464 with the DDI-1 disk interface
  bool diskInterface = true;  // the disk controller answers at its ports
  bool ramBanking = true;     // the Gate Array's RAM configuration reaches the memory
  bool plus = false;          // a CPC Plus: the ASIC and a cartridge
  bool cassetteLines = true;  // the PPI's cassette lines are wired (not on the GX4000)
  int crtcType = 0;
  // The expansion ROMs' files by slot, as in CpcConfig ("" none).
  std::array<std::string, MemoryMap::romSlots> romFiles;
  // A CPC Plus: the line the Z80 samples (the Gate Array's and the ASIC's
  // requests), the ASIC's scan line count since the frame's top (sprites),
  // and the split screen's offset to the CRTC's addresses until the frame ends.
  uint8_t plusInterrupt = 0;
  int32_t plusLineCount = 0;
  uint16_t splitOffset = 0;
  bool splitNext = false;

  // What the PPI's port C drives: the cassette motor relay and write line.
  bool cassetteMotor() const { return ppi.portCOutput() & 0x10; }
  bool cassetteWrite() const { return ppi.portCOutput() & 0x20; }
  // The level the cassette deck gave PPI port B bit 7 at the last read.
  bool cassetteIn = false;
  // The cassette deck on those lines.
  TapeDeck tapeDeck;
  // The machine's time between frames, in units since power-on: where the
  // next instruction starts (past the frame's last line when its last
  // instruction ran over). The time of the deck's keys.
  uint64_t now() const { return lineStart + static_cast<uint64_t>(cycleCarry < 0 ? -cycleCarry : 0); }
  // Takes over the deck of the machine this one replaces (a snapshot loaded,
  // an interface fitted): its tape, keys, position and recording go on from
  // this machine's time.
  void takeTapeDeck(Cpc& from) { tapeDeck.takeOver(from.tapeDeck, now(), ppi.portCOutput()); }
  // The levels on PPI port B's pins: VSync, the cassette, the fixed links.
  uint8_t portBPins() const;

  // The sound chip's output brought up to time (units since power-on): a
  // register write is heard from the unit at which the Z80 makes it. The
  // machine does it before each write and at the end of every frame; the
  // front end then takes the frame's samples (psg.samples()).
  void soundUpTo(uint64_t time);

private:
  // The checked path's lines and port accesses.
  void beginObservedLine();
  void endObservedLine();
  static void recordPort(Z80& z80, uint16_t port);
  static uint8_t observedIn(Z80& z80, uint16_t port, int ioUnit);
  static void observedOut(Z80& z80, uint16_t port, uint8_t value, int ioUnit);
  StepObserver* watcher = nullptr;
  bool inLine = false;     // stopped between two steps of a line
  int32_t lineBudget = 0;  // units left of the line being run step by step
  StepRecord stepRecord;   // what the step in progress did

  void ppiOutputs();
  void psgBus();
  void gateArrayWrite(uint8_t value);
  // A CPC Plus: the line step's ASIC part and the line's recording.
  [[gnu::noinline]] void plusLineStep();
};

template <class Observer>
void Cpc::runChecked(Observer& observer) {
  observer.runStarts(*this);
  const bool memory = observer.watchesMemory();
  for (;;) {
    if (!inLine) beginObservedLine();
    bool stopping = false;
    while (lineBudget > 0 && !stopping) {
      if (observer.beforeStep(*this)) {
        stopping = true;
        break;
      }
      stepRecord.pc = z80.PC;
      stepRecord.interrupt = z80.interruptDue();
      stepRecord.portCount = 0;
      if (memory) {
        lineBudget = z80.watchedStep(lineBudget);
        stepRecord.accesses = z80.accessed;
        stepRecord.accessCount = z80.accessCount;
      } else {
        lineBudget = z80.step(lineBudget);
        stepRecord.accessCount = 0;
      }
      stopping = observer.afterStep(*this, stepRecord);
    }
    if (lineBudget <= 0) {
      endObservedLine();
      if (!stopping) stopping = observer.lineEnds(*this);
      if (crtc.endOfFrame()) {
        endFrame();
        observer.frameEnds(*this);
        return;
      }
    }
    if (stopping) return;
  }
}
