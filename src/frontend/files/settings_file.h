// The settings file: what the user chose last, kept between runs.
//
// $XDG_CONFIG_HOME/zuno/zuno.ini, or ~/.config/zuno/zuno.ini when that
// variable is unset or empty (settingsPath). One "key = value" a line; blank
// lines and lines starting with '#' or ';' are skipped:
//
//   key                  value
//   model                464, 664, 6128, 464plus, 6128plus or gx4000
//   crtc                 0 or 1
//   scale                1 to 8 (the window, times 800x600)
//   fullscreen           yes / no
//   sound                yes / no
//   volume               0 to 100
//   mono                 yes / no
//   fast-tape            yes / no
//   fast-disk            yes / no
//   autorun              yes / no
//   keyboard             typing / positional
//   protect-a            yes / no: drive A's write-protect switch (Shift+F1)
//   protect-b            yes / no: drive B's (Shift+F2)
//   rewind               0 to 600: the seconds of the past kept to go back
//                        to (Shift+F7), 0 none
//   rom1 ... rom15       an expansion ROM's file for that upper ROM slot
//                        (frontend/media/firmware.h; rom7 replaces AMSDOS);
//                        the file is read, and may be refused, at start
//   folder.NAME          the folder a dialog (NAME: disk, snapshot, tape ...)
//                        was last left in
//
// and two sections, each from its "[name]" line to the next section:
//
//   [keys]       PC-KEY = CPC-KEY     the PC key presses that CPC key
//   [joystick]   buttonN = CPC-KEY    a gamepad's button N presses it
//
// (the names: controls/key_map.h, which also checks them; this file keeps
// the lines as written, with their line numbers, and writes them back).
// The lines before the first section are the settings above; "[settings]"
// goes back to them.
//
// Reading never fails the program: a missing file gives the defaults and no
// message; a line that is malformed (no '=', an unknown key, a bad value) is
// reported with its line number and ignored, the rest still read; a file
// that cannot be read is reported and the defaults are used. Writing goes
// through a temporary file and a rename (FileIo::writeFileAtomically), the
// folder made when missing. The program's command line wins over the file
// (the caller merges them); zuno-batch never reads it.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "machine/model.h"

struct Settings {
  CpcModel model = CpcModel::cpc6128;
  int crtcType = 0;
  int scale = 1;
  bool fullScreen = false;
  bool sound = true;
  int volume = 100;
  bool mono = false;
  bool fastTape = true;
  bool fastDisk = true;
  bool autorun = true;
  bool typingMode = true;                          // false: the positional keyboard
  bool protectA = false, protectB = false;         // the drives' write-protect switches
  int rewindSeconds = 60;                          // the past kept for Shift+F7 (0: none)
  // A line of the [keys] or [joystick] section: what is remapped onto what,
  // and where in the file it stood (0: not read from a file).
  struct Remap {
    std::string from, to;
    int line = 0;
    bool operator==(const Remap&) const = default;
  };
  std::vector<Remap> keys, buttons;
  std::map<std::string, std::string> lastFolders;  // by dialog name
  std::array<std::string, 16> roms;                // expansion ROMs' files by slot 1-15 ("" none)
  // Where each rom line was read ("zuno.ini line 4"), to name it when its
  // ROM is refused at start; not part of what the settings are.
  struct Origins {
    std::array<std::string, 16> rom;
    bool operator==(const Origins&) const { return true; }
  } origins;

  bool operator==(const Settings&) const = default;
};

// The settings file's path from the environment, "" when neither
// XDG_CONFIG_HOME nor HOME is set.
std::string settingsPath();

// Reads the file at path into settings (which keeps its values for what the
// file does not set). Each problem is one sentence naming the file (and the
// line) in problems. False when the file exists but cannot be read (the
// settings are then left as they were).
bool readSettings(const std::string& path, Settings& settings, std::vector<std::string>& problems);

// The file's text for settings.
std::string settingsText(const Settings& settings);
// Writes settings to path (its folder made when missing) through a temporary
// file and a rename. False with a sentence naming the file and the cause.
bool writeSettings(const std::string& path, const Settings& settings, std::string& error);
