// Auto-run: the command that starts the program on a disk or tape, typed as
// a user would type it.
//
// A disk's directory (AMSDOS, which lays its files out as CP/M 2.2 does):
//   DATA format    sectors &C1-&C9, no reserved track: the directory is in
//                  track 0 from sector &C1
//   SYSTEM format  sectors &41-&49, two tracks reserved for CP/M: the
//                  directory is in track 2 from sector &41
// 64 entries of 32 bytes in 2 KB (blocks 0 and 1; a block is 1 KB, two
// sectors, counted from the directory's first sector):
//   0      user number (&E5: unused entry)
//   1-8    name, 9-11 extension (bit 7 of byte 9: read-only, of byte 10:
//          system, the entry CAT leaves out)
//   12     extent number (a file over 16 KB has several entries)
//   15     records in the extent; 16-31 its blocks (one byte each)
// Only user 0's files count, and system entries are left out. A file's type
// comes from the AMSDOS header in its first 128 bytes (byte 18 bits 1-3: 0
// BASIC, 1 binary; the header counts when bytes 67-68 hold the sum of bytes
// 0-66), else from its extension (BAS, BIN).
//
// The rule (autorunCommandFor), backups (.BAK) and files AMSDOS had not
// closed (.$$$) left out:
//   1. the only BASIC file: RUN"NAME (a BASIC loader usually starts the rest);
//   2. else the only binary file;
//   3. else of the BASIC and binary files the one named like the disk's
//      file, else DISC, DISK, MENU or RUN (in that order), else the one
//      whose name starts with '-';
//   4. else, on a SYSTEM format disk with no program found, |CPM;
//   5. else CAT, and the message says the program could not be told.
// The extension is typed when it is not BAS or BIN (AMSDOS tries the name
// as given, then .BAS, then .BIN). A tape gets RUN" and then the key the
// firmware asks for ("Press PLAY then any key"), with |TAPE first where a
// disk operating system is present.
//
// Typing waits until the firmware is ready for it: each step waits for its
// text on the screen ("Ready", "any key") and then types through the typist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Cpc;
class DiskImage;
class Typist;

struct DirectoryEntry {
  enum class Type { basic, binary, other };
  std::string name;       // "BOULDER" (trailing spaces and attribute bits gone)
  std::string extension;  // "BAS"
  Type type = Type::other;
};

struct DiskDirectory {
  bool systemFormat = false;  // SYSTEM format (else DATA)
  std::vector<DirectoryEntry> files;
};

// Reads the directory of a DATA or SYSTEM format disk. False with the cause
// when the disk has neither format's directory sectors.
bool readDiskDirectory(DiskImage& image, DiskDirectory& directory, std::string& cause);

// The command the rule above chooses for a directory, diskName being the
// disk file's path or name (for rule 3); message says what was chosen and
// why, or that the program could not be told.
std::string autorunCommandFor(const DiskDirectory& directory, const std::string& diskName, std::string& message);

// What to type, step by step: each waits for its text on the screen.
struct AutorunStep {
  std::string waitFor;  // "Ready", "any key"
  std::string text;     // "RUN\"BOULDER\n"
};
struct Autorun {
  std::vector<AutorunStep> steps;  // none: nothing to type
  std::string message;             // for the overlay or the terminal
};

// The auto-run of a disk image (already read) and of a tape.
Autorun autorunForDisk(DiskImage& image, const std::string& diskName);
Autorun autorunForTape(bool diskOperatingSystem);

// Whether the machine has a disk operating system: the disk controller
// answers and a ROM sits in slot 7 (AMSDOS), so a tape needs |TAPE.
bool hasDiskOperatingSystem(const Cpc& cpc);

// The auto-run of a file named on the command line or chosen to insert and
// run: a DSK image or a tape file, told by its first bytes, or a ZIP archive
// holding one (its first disk image, else its first tape). diskOperatingSystem:
// the machine has AMSDOS (a 664 or 6128 with cpcados.rom, a 464 with the
// DDI-1). No steps, with the cause in message, when the file can be neither,
// or when it is a disk and the machine has no AMSDOS to read it.
Autorun autorunCommand(const std::string& path, bool diskOperatingSystem);

// Types an Autorun as the firmware becomes ready: call frame() once per
// frame after the keyboard scan, before the typist's own frame.
class AutorunTyper {
public:
  void start(Autorun autorun);
  void cancel() { steps.clear(); }
  bool busy() const { return next < steps.size(); }
  // Looks at the screen (every few frames) for the next step's text and,
  // once it is there and the typist has typed what came before, queues the
  // step's text.
  void frame(const Cpc& cpc, uint8_t screenMode, Typist& typist);
  // Frames the next step has waited for its text.
  uint32_t waited() const { return waitedFrames; }

private:
  std::vector<AutorunStep> steps;
  std::size_t next = 0;
  uint32_t waitedFrames = 0;
};
