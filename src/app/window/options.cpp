/*
 * Builds the program's options in layers: the values from the settings first, then the command
 * line over them, so the parser is given the record that optionsFromSettings filled. An argument
 * is either looked up in one table, whose row checks and stores the value, or sorted as a file by
 * its kind. The rules between cartridge and model come last, once both are known. The expansion
 * ROMs and the firmware folder are worked out afterwards from the finished record.
 */
#include "app/window/options.h"

#include "app/command_line.h"
#include "frontend/controls/controls.h"
#include "frontend/controls/key_map.h"
#include "frontend/files/settings_file.h"
#include "frontend/host/text_wrap.h"
#include "frontend/media/firmware.h"
#include "frontend/media/snapshots.h"
#include "frontend/media/tape_files.h"


#include <cstdlib>
#include <cstring>

namespace {

// One row serves both parsing and the usage text: a non-null value makes the parser take the next
// argument and is also printed after the name, so the two cannot disagree.
struct Option {
  const char* name;
  const char* value;  // name of its value in the usage, null for none
  const char* help;
  // Returns false with the reason in error to end the parse. An option without a value is handed
  // an empty string, not null, so a setter may read *v unchecked.
  bool (*apply)(ProgramOptions& options, const char* value, std::string& error);
};

// The assignment's own value is returned, so setting the flag also reports success. Setters that
// store false need a separate return true.
bool setHelp(ProgramOptions& o, const char*, std::string&) { return o.help = true; }
bool setVersion(ProgramOptions& o, const char*, std::string&) { return o.version = true; }
bool setRoms(ProgramOptions& o, const char* v, std::string& error) {
  if (!*v) {
    error = "--roms needs a folder name";
    return false;
  }
  o.romDir = v;
  return true;
}
bool setScale(ProgramOptions& o, const char* v, std::string& error) {
  unsigned long n = 0;
  // parseCount accepts 0, which would make a window of no size, so 0 is refused apart. The limit
  // keeps the cast to int exact.
  if (!parseCount(v, maxScale, n) || n == 0) {
    error = std::string("--scale takes a whole number from 1 to ") + std::to_string(maxScale) + ", not '" + v + "'";
    return false;
  }
  o.scale = static_cast<int>(n);
  return true;
}
bool setFullScreen(ProgramOptions& o, const char*, std::string&) { return o.fullScreen = true; }
bool setCrtc(ProgramOptions& o, const char* v, std::string& error) {
  unsigned long n = 0;
  if (!parseCount(v, 1, n)) {
    error = std::string("--crtc takes the CRTC type, 0 or 1, not '") + v + "'";
    return false;
  }
  o.crtcType = static_cast<int>(n);
  return true;
}
bool setModel(ProgramOptions& o, const char* v, std::string& error) {
  if (!modelFromNumber(v, o.model)) {
    error = std::string("--model takes the CPC model, 464, 664, 6128, 464plus, 6128plus or gx4000, not '") + v + "'";
    return false;
  }
  // Tells a model asked for here from one out of the settings: checkCartridge refuses a conflict
  // with the first and replaces the second.
  o.modelGiven = true;
  return true;
}
bool setCartridge(ProgramOptions& o, const char* v, std::string& error) {
  if (!*v) {
    error = "--cart needs a cartridge file (.cpr)";
    return false;
  }
  if (!o.cartridge.empty()) {
    error = std::string("a second cartridge (") + v + "): the cartridge port takes one";
    return false;
  }
  o.cartridge = v;
  return true;
}

// What the files and options say together: a cartridge wants a Plus model,
// the GX4000 a cartridge.
bool checkCartridge(ProgramOptions& o, std::string& error) {
  const ModelTraits& model = modelTraits(o.model);
  if (!o.cartridge.empty() && !model.plus) {
    // With a 6128 from the settings, naming a cartridge switches to the 6128 Plus; with --model
    // 6128 the same cartridge is an error.
    if (o.modelGiven) {
      error = "the cartridge " + o.cartridge + " needs a CPC Plus model (--model 464plus, 6128plus or gx4000): the " +
              model.name + " has no cartridge port";
      return false;
    }
    o.model = CpcModel::cpc6128plus;
  }
  // A GX4000 that comes from the settings alone passes here without a cartridge; the test concerns
  // one asked for with --model.
  if (o.model == CpcModel::gx4000 && o.cartridge.empty() && o.modelGiven) {
    error = "the GX4000 has no firmware of its own: it starts from a game's cartridge; name one with --cart FILE "
            "(or a .cpr file among the files)";
    return false;
  }
  return true;
}
bool setDdi1(ProgramOptions& o, const char*, std::string&) { return o.ddi1 = true; }
bool setMono(ProgramOptions& o, const char*, std::string&) { return o.mono = true; }
bool setNoSound(ProgramOptions& o, const char*, std::string&) {
  o.sound = false;
  return true;
}
bool setVolume(ProgramOptions& o, const char* v, std::string& error) {
  unsigned long n = 0;
  if (!parseCount(v, 100, n)) {
    error = std::string("--volume takes a whole number from 0 to 100, not '") + v + "'";
    return false;
  }
  o.volume = static_cast<int>(n);
  return true;
}

bool setNoFastTape(ProgramOptions& o, const char*, std::string&) {
  o.fastTape = false;
  return true;
}
bool setNoFastDisk(ProgramOptions& o, const char*, std::string&) {
  o.fastDisk = false;
  return true;
}

bool setNoAutorun(ProgramOptions& o, const char*, std::string&) {
  o.autorun = false;
  return true;
}
bool setKeyboard(ProgramOptions& o, const char* v, std::string& error) {
  if (std::strcmp(v, "typing") == 0 || std::strcmp(v, "positional") == 0) {
    o.typingMode = std::strcmp(v, "typing") == 0;
    return true;
  }
  error = std::string("--keyboard takes typing or positional, not '") + v + "'";
  return false;
}

bool setSymbols(ProgramOptions& o, const char* v, std::string& error) {
  if (!*v) {
    error = "--symbols needs a file name";
    return false;
  }
  o.symbols = v;
  return true;
}
bool setRecord(ProgramOptions& o, const char* v, std::string& error) {
  // The test looks at the other option's file name, and setReplay mirrors it, so whichever of the
  // two comes second is refused. An empty name is reported first.
  if (!*v || !o.replay.empty()) {
    error = !*v ? "--record needs a file name" : "--record and --replay cannot be used together";
    return false;
  }
  o.record = v;
  return true;
}
bool setReplay(ProgramOptions& o, const char* v, std::string& error) {
  if (!*v || !o.record.empty()) {
    error = !*v ? "--replay needs a recording's file name" : "--record and --replay cannot be used together";
    return false;
  }
  o.replay = v;
  return true;
}
bool addBreak(ProgramOptions& o, const char* v, std::string& error) {
  if (!*v) {
    error = "--break needs an address (or read:A-B, write:A-B, port:V/MASK, interrupt)";
    return false;
  }
  // Kept as text: a label can be resolved only after the symbols file is read, and --symbols may
  // follow --break.
  o.breakpoints.push_back(v);
  return true;
}

bool addTyped(ProgramOptions& o, const char* v, std::string& error) {
  std::string text;
  if (!unescapeTyped(v, text, error)) {
    error = "--type: " + error;
    return false;
  }
  // Appended, so several --type options run together: A and then B type AB. Text that fails to
  // convert adds nothing.
  o.typed += text;
  return true;
}
bool setProtectA(ProgramOptions& o, const char*, std::string&) { return o.protect[0] = true; }
bool setProtectB(ProgramOptions& o, const char*, std::string&) { return o.protect[1] = true; }
bool setRom(ProgramOptions& o, const char* v, std::string& error) {
  int slot = 0;
  std::string file;
  // slot indexes both arrays below, so this relies on parseRomChoice to accept only slots within
  // them.
  if (!parseRomChoice(v, slot, file, error)) return false;
  o.roms[slot] = file;
  // An empty origin marks the ROM as named on the command line, so readOptionRoms treats a failure
  // as fatal even if the settings had filled the same slot.
  o.romOrigins[slot].clear();
  return true;
}

// Every option of the program; a new one is one more line here.
const Option options[] = {
    {"--help", nullptr, "show this help and stop", setHelp},
    {"--version", nullptr, "print the version and stop", setVersion},
    {"--model", "464|664|6128|464plus|6128plus|gx4000", "the CPC model (default 6128; a cartridge: 6128plus)",
     setModel},
    {"--cart", "FILE", "a CPC Plus cartridge (.cpr, or a ZIP archive holding one) to start from", setCartridge},
    {"--ddi1", nullptr, "fit the DDI-1 disk interface to the 464 (done anyway when a disk is named)", setDdi1},
    {"--roms", "DIR",
     "read the firmware (cpc464.rom, cpc664.rom, cpc6128.rom, cpcados.rom, cpcplus.cpr) from DIR\n"
     "                  (default: the first of ROM/, $ZUNO_ROMS, ~/.local/share/zuno/roms,\n"
     "                  /usr/share/zuno/roms, /usr/local/share/zuno/roms that holds them)",
     setRoms},
    {"--scale", "N", "start with the window N times 800x600 (1-8)", setScale},
    {"--fullscreen", nullptr, "start full screen (F11 switches)", setFullScreen},
    {"--crtc", "0|1", "the CRTC type: 0 (default) or 1", setCrtc},
    {"--mono", nullptr, "the sound mixed as the internal speaker plays it (both sides alike)", setMono},
    {"--no-sound", nullptr, "start silent (F6 turns the sound on and off)", setNoSound},
    {"--volume", "N", "the sound's volume, 0-100 (default 100)", setVolume},
    {"--no-fast-tape", nullptr, "load tapes at the CPC's own speed (default: as fast as the PC allows)", setNoFastTape},
    {"--no-fast-disk", nullptr, "load disks at the CPC's own speed (default: as fast as the PC allows)", setNoFastDisk},
    {"--no-autorun", nullptr, "do not start the program of a disk or tape named here (default: it is typed)",
     setNoAutorun},
    {"--keyboard", "typing|positional",
     "keys type their characters (default) or are the CPC keys in their places (Ctrl+F6)", setKeyboard},
    {"--symbols", "FILE", "labels for the debugger (Ctrl+F9): lines of label = value, label equ value", setSymbols},
    {"--break", "ADDR",
     "a breakpoint: the debugger opens when PC reaches ADDR (&4000, #4000, 4000H, a label; ADDR,COUNT;\n"
     "                  also read:A-B, write:A-B, port:V/MASK, interrupt); may be given again",
     addBreak},
    {"--type", "TEXT",
     "type TEXT once the CPC is ready (instead of the auto-run), as zuno-batch's --type:\n"
     "                  \\n Return, \\e Esc, \\t Tab, \\\\ and \\\"; e.g. --type 'RUN\"GAME\\n'",
     addTyped},
    {"--protect-a", nullptr, "start with drive A's write-protect switch on (Shift+F1 switches)", setProtectA},
    {"--protect-b", nullptr, "start with drive B's write-protect switch on (Shift+F2 switches)", setProtectB},
    {"--rom", "N=FILE",
     "an expansion ROM (16 KB, an AMSDOS header allowed) in upper ROM slot N, 1-15 (7 replaces AMSDOS);\n"
     "                  may be given for several slots (classic models only; Shift+F4 fits one later)",
     setRom},
    {"--record", "FILE", "record the input (keys, typing, joysticks, resets, disks, tapes, cartridges, snapshots) into FILE (Shift+F11:\n"
     "                  into REC/)",
     setRecord},
    {"--replay", "FILE", "replay an input recording: its machine, firmware and disks, its input only", setReplay},
};

}  // namespace

ProgramOptions optionsFromSettings(const Settings& settings) {
  ProgramOptions o;
  o.model = settings.model;
  o.crtcType = settings.crtcType;
  // A scale outside 1 to maxScale falls back to 1 without a message; 0 and maxScale + 1 both give
  // 1.
  o.scale = settings.scale >= 1 && settings.scale <= maxScale ? settings.scale : 1;
  o.fullScreen = settings.fullScreen;
  o.sound = settings.sound;
  o.volume = settings.volume;
  o.mono = settings.mono;
  o.fastTape = settings.fastTape;
  o.fastDisk = settings.fastDisk;
  o.autorun = settings.autorun;
  o.typingMode = settings.typingMode;
  o.protect[0] = settings.protectA;
  o.protect[1] = settings.protectB;
  o.roms = settings.roms;
  o.romOrigins = settings.origins.rom;
  // A ROM from the settings needs a non-empty origin, since readOptionRoms tells by it whether a
  // failure is a warning or an error. An origin already recorded is kept.
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot)
    if (!o.roms[slot].empty() && o.romOrigins[slot].empty()) o.romOrigins[slot] = "the settings file";
  return o;
}

KeyMap keyMapFromSettings(const Settings& settings, const std::string& file, std::vector<std::string>& problems) {
  KeyMap map;
  // An empty text means the remap worked. The remap itself runs as the third argument of each call
  // below, and a bad line is listed without stopping the loops.
  const auto check = [&](const char* section, const Settings::Remap& r, const std::string& wrong) {
    if (!wrong.empty())
      problems.push_back(file + " line " + std::to_string(r.line) + " ([" + section + "]): " + wrong +
                         "; the line is ignored");
  };
  for (const Settings::Remap& r : settings.keys) check("keys", r, map.remapKey(r.from, r.to));
  for (const Settings::Remap& r : settings.buttons) check("joystick", r, map.remapButton(r.from, r.to));
  return map;
}

// Changes result as it goes, so after a false return it holds just the options before the bad
// argument and must not be used.
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& result, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // After -- the rest are file names, which lets a file called --mono be named. A second -- is
    // then a file as well.
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // A lone - is no option and goes on to the file tests.
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      const Option* found = nullptr;
      for (const Option& o : options)
        if (std::strcmp(o.name, arg) == 0) found = &o;
      if (!found) {
        error = std::string("unknown option ") + arg;
        return false;
      }
      const char* value = "";
      if (found->value) {
        if (i + 1 >= argc) {
          error = std::string(arg) + " needs a value (" + found->value + ")";
          return false;
        }
        // Takes the next argument whatever it begins with, and moves i past it so the loop does
        // not see it as a file.
        value = argv[++i];
      }
      if (!found->apply(result, value, error)) return false;
      continue;
    }
    // A cartridge (recognised by its header, or an archive of one) is what
    // the machine starts from, a snapshot (by its header) is loaded at
    // start, a tape (by its header or name) goes into the deck; the other
    // files are the disks for drives A and B.
    if (isCartridgeFile(arg)) {
      if (!setCartridge(result, arg, error)) return false;
      continue;
    }
    if (result.snapshot.empty() && isSnapshotFile(arg)) {
      result.snapshot = arg;
      continue;
    }
    if (isTapeFile(arg)) {
      if (!result.tape.empty()) {
        error = std::string("a second tape (") + arg + "): the deck takes one";
        return false;
      }
      result.tape = arg;
      continue;
    }
    if (result.disks.size() == 2) {
      error = std::string("a third disk (") + arg + "): there are only drives A and B";
      return false;
    }
    // Files reach this point by failing the tests above; the first goes to drive A, the second to
    // drive B, by position in the vector.
    result.disks.emplace_back(arg);
  }
  // Left until all arguments are in: --model may come after the cartridge, and the outcome must
  // not depend on their order.
  return checkCartridge(result, error);
}

bool readOptionRoms(const ProgramOptions& options, CpcConfig& config, std::string& error,
                    std::vector<std::string>& warnings) {
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) {
    if (options.roms[slot].empty()) continue;
    // A list with one filled slot is read at a time, so a failure can be tied to that slot and its
    // origin.
    std::array<std::string, MemoryMap::romSlots> one;
    one[slot] = options.roms[slot];
    std::string problem;
    if (readExpansionRoms(one, config, problem)) continue;
    // A ROM asked for on the command line ends the start; one from the settings costs a warning,
    // and the loop continues with the next slot.
    if (options.romOrigins[slot].empty()) {
      error = problem;
      return false;
    }
    warnings.push_back(options.romOrigins[slot] + " (rom" + std::to_string(slot) + "): " + problem +
                       "; the CPC starts without it");
  }
  return true;
}

std::string programUsage() {
  std::string text =
      "usage: zuno [options] [CARTRIDGE] [SNAPSHOT] [TAPE] [DISK-A [DISK-B]]\n"
      "Runs an Amstrad CPC 464, 664 or 6128, or a CPC Plus (464 Plus, 6128 Plus, GX4000), in a\n"
      "window, with DSK disk images in drives A and B; a CPR cartridge among the files is what a\n"
      "Plus starts from (the 6128 Plus unless --model says otherwise), an SNA snapshot is loaded\n"
      "at start, a CDT, TZX, CSW or WAV tape goes into the deck with PLAY pressed.\n"
      "options:\n";
  for (const Option& o : options) {
    std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    // Pads short names to 18 columns: "  --mono" has 8 characters and gets 10 spaces. A longer
    // one, such as --keyboard with its choices, is followed by a single space instead.
    if (left.size() < 18) left.resize(18, ' ');
    else left += ' ';
    text += left + o.help + "\n";
  }
  // The keys, wrapped for a terminal.
  for (const std::string& line :
       wrapText(controlKeysSummary(), 90, [](const std::string& l) { return static_cast<int>(l.size()); }))
    text += line + "\n";
  text += "See README.md. Settings: $XDG_CONFIG_HOME/zuno/zuno.ini (the command line wins).\n";
  return text;
}

std::string firmwareFolder(const ProgramOptions& options) {
  // A folder given with --roms is used as it is, with no search. Otherwise the model decides, so
  // call this after parsing: a cartridge may have changed the model.
  if (!options.romDir.empty()) return options.romDir;
  return findFirmwareFolder(options.model, firmwarePlaces());
}
