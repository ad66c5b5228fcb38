// The window program's command line:
//
//   zuno [options] [CARTRIDGE] [SNAPSHOT] [TAPE] [DISK-A [DISK-B]]
//
// Options are looked up in one table (options.cpp), so that a new one is one
// entry there and a field here. An unknown option, a missing or bad value or
// a third disk is a usage error (exit status 2); "--" ends the options, for
// disk names that start with '-'.
//
// A CPC Plus cartridge (--cart FILE, or a CPR file among the files, known by
// its RIFF "AMS!" header, or a ZIP archive holding one) runs on the 6128 Plus
// unless --model names another Plus model; with a classic --model (464, 664,
// 6128), which has no cartridge port, it is a usage error, and so is the
// GX4000 without a cartridge (it has no firmware of its own).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "machine/model.h"

struct ProgramOptions {
  bool help = false;                     // --help: print the usage and stop
  bool version = false;                  // --version: print the version and stop
  std::string romDir;                    // --roms DIR; empty: see firmwareFolder
  int scale = 1;                         // --scale N: the window starts N times 800x600
  bool fullScreen = false;               // --fullscreen
  int crtcType = 0;                      // --crtc 0|1
  CpcModel model = CpcModel::cpc6128;    // --model 464|664|6128|464plus|6128plus|gx4000
  bool modelGiven = false;               // --model was on the command line (not only in the settings)
  std::string cartridge;                 // --cart FILE, or a CPR file among the files
  bool ddi1 = false;                     // --ddi1: a 464 with the DDI-1 disk interface
  bool mono = false;                     // --mono: the sound as the internal speaker mixes it
  bool sound = true;                     // --no-sound starts silent (F6 turns it on)
  int volume = 100;                      // --volume N, 0-100
  std::vector<std::string> disks;        // drives A and B
  std::string snapshot;                  // an SNA file among the files: loaded at start
  std::string tape;                      // a tape file among them: inserted with PLAY pressed
  bool fastTape = true;                  // --no-fast-tape: tapes load at real time
  bool fastDisk = true;                  // --no-fast-disk: disks load at real time
  bool autorun = true;                   // --no-autorun: a disk or tape named is not started
  bool typingMode = true;                // --keyboard typing|positional
  std::string symbols;                   // --symbols FILE: labels for the debugger
  std::vector<std::string> breakpoints;  // --break ADDR, as typed (read once the symbols are)
  std::string typed;                     // --type TEXT (escapes turned into characters; again: appended)
  bool protect[2] = {false, false};      // --protect-a / --protect-b, or the settings' protect-a / -b
  // --rom N=FILE (a later one for a slot replaces the earlier), over the
  // settings file's romN lines: the files by slot 1-15 ("" none), and
  // where a settings line gave one ("": the command line).
  std::array<std::string, 16> roms;
  std::array<std::string, 16> romOrigins;
};

constexpr int maxScale = 8;

struct Settings;
// The options as the settings file leaves them, before the command line.
ProgramOptions optionsFromSettings(const Settings& settings);

struct KeyMap;
// The settings' [keys] and [joystick] sections as a key map; each line
// that is wrong is one sentence in problems naming the file (file), its
// line number and what is wrong, and is left out: the others apply.
KeyMap keyMapFromSettings(const Settings& settings, const std::string& file, std::vector<std::string>& problems);

// False with the problem in words (for a usage error).
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);
// The expansion ROMs of the options read into config (before
// readFirmware, which keeps them). One from the command line that cannot be
// used (or any on a Plus model) is an error, in one sentence naming the
// file and the cause; one from the settings file is left out, with a
// warning naming its line, and the program starts without it.
struct CpcConfig;
bool readOptionRoms(const ProgramOptions& options, CpcConfig& config, std::string& error,
                    std::vector<std::string>& warnings);
// The usage text, ending with a line end.
std::string programUsage();

// Where the firmware is looked for: --roms DIR; else the first folder
// holding the model's firmware (cpc6128.rom for the 6128) of ROM/ in the
// working directory, $ZUNO_ROMS and the XDG data folders
// (media/firmware.h: findFirmwareFolder).
std::string firmwareFolder(const ProgramOptions& options);
