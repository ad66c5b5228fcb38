// ZUNO - the CPC emulator: the window program.
//
//   zuno [options] [CARTRIDGE] [SNAPSHOT] [TAPE] [DISK-A [DISK-B]]   (zuno --help lists the options)
//
// Order: the banner, the command line (usage errors end with status 2
// before anything opens), the log cpc.log, the cartridge named and the model's
// firmware (a cartridge or firmware that cannot be loaded ends with one sentence and status 2, before a window
// opens), Allegro and the window, the machine, the sound (no sound device:
// one line in the log, and the program runs silent), the disks named (one
// that cannot be loaded is reported with its cause and leaves its drive
// empty), the tape named (PLAY pressed), then the frame loop until F10 or
// the close button, and the changed disks written back and the tape's
// recording closed (status 3 when one could not be: a disk went to an unsaved
// copy, a recording could not be written).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "frontend/controls/key_map.h"
#include "frontend/files/settings_file.h"
#include "frontend/host/allegro_host.h"
#include "frontend/media/autorun.h"
#include "frontend/media/disk_files.h"
#include "frontend/media/firmware.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
#include "app/window/options.h"
#include "frontend/media/snapshots.h"
#include "frontend/host/startup_check.h"
#include "frontend/loop/debug_window.h"

namespace {

constexpr int usageStatus = 2;

// Started from the desktop's menu, the program has no terminal: what would
// stop it unseen is also shown in the desktop's message box.
bool noTerminal() { return !isatty(STDERR_FILENO); }

// A message that ends the start: standard error, the log (once open), and
// the box when nobody reads standard error. The status to end with.
int stop(const std::string& text, int status, const char* heading = "ZUNO cannot start") {
  std::fprintf(stderr, "zuno: %s\n", text.c_str());
  std::fflush(stderr);
  if (Log::isOpen()) Log::printf("ZUNO: %s\n", text.c_str());
  if (noTerminal()) showStopMessage(heading, text);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The settings file first, the command line over it.
  Settings settings;
  std::vector<std::string> settingsProblems;
  const std::string settingsFile = settingsPath();
  if (!settingsFile.empty()) readSettings(settingsFile, settings, settingsProblems);
  ProgramOptions options = optionsFromSettings(settings);
  const KeyMap keyMap = keyMapFromSettings(settings, settingsFile, settingsProblems);
  std::string problem;
  const bool parsed = parseProgramOptions(argc, argv, options, problem);
  // --version prints one line and nothing else, for scripts and packagers.
  if (parsed && options.version) {
    std::printf("zuno %s\n", ZUNO_VERSION);
    return 0;
  }
  std::printf("ZUNO - the CPC emulator\n");
  std::fflush(stdout);
  if (!parsed) {
    std::fprintf(stderr, "zuno: %s\n%s", problem.c_str(), programUsage().c_str());
    if (noTerminal()) showStopMessage("ZUNO cannot start", problem + " (zuno --help lists the options)");
    return usageStatus;
  }
  if (options.help) {
    std::printf("%s", programUsage().c_str());
    return 0;
  }

  // The debugger's labels and breakpoints: a file or an address that cannot
  // be read is a usage error, before anything opens.
  Symbols symbols;
  std::vector<Breakpoint> breakpoints;
  if (!options.symbols.empty() && !readSymbolsFile(options.symbols, symbols, problem))
    return stop("--symbols: " + options.symbols + " cannot be read: " + problem, usageStatus);
  for (const std::string& text : options.breakpoints) {
    Breakpoint b;
    if (!parseBreakpoint(text, options.symbols.empty() ? nullptr : &symbols, b, problem))
      return stop("--break: " + problem, usageStatus);
    breakpoints.push_back(b);
  }

  std::string cause;
  if (!Log::open("cpc.log", &cause))
    std::fprintf(stderr, "zuno: cannot write the log cpc.log (%s); running without it\n", cause.c_str());
  for (const std::string& p : settingsProblems) {
    std::fprintf(stderr, "zuno: %s\n", p.c_str());
    Log::printf("ZUNO: %s\n", p.c_str());
  }

  const std::string romDir = firmwareFolder(options);
  CpcConfig config;
  config.model = options.model;
  // A disk named for a 464 (or a 464 Plus) brings the DDI-1 interface, without which it could not be read.
  config.ddi1 = (options.model == CpcModel::cpc464 || options.model == CpcModel::cpc464plus) &&
                (options.ddi1 || !options.disks.empty());
  // A cartridge named is what a Plus starts from, instead of the system cartridge.
  std::vector<std::string> cartridgeNotes;
  if (!options.cartridge.empty() && !readCartridge(options.cartridge, config, problem, &cartridgeNotes))
    return stop(problem + ".", startupFailureStatus);
  for (const std::string& note : cartridgeNotes) Log::printf("ZUNO: %s: %s\n", options.cartridge.c_str(), note.c_str());
  // The expansion ROMs before the firmware, which keeps them.
  std::vector<std::string> romWarnings;
  if (!readOptionRoms(options, config, problem, romWarnings)) {
    std::fprintf(stderr, "zuno: %s.\n", problem.c_str());
    Log::printf("ZUNO: %s.\n", problem.c_str());
    return startupFailureStatus;
  }
  for (const std::string& warning : romWarnings) {
    std::fprintf(stderr, "zuno: %s\n", warning.c_str());
    Log::printf("ZUNO: %s\n", warning.c_str());
    settingsProblems.push_back(warning);
  }
  if (!readFirmware(romDir.c_str(), config, problem)) {
    // Not named with --roms and found nowhere: where it was looked for.
    if (options.romDir.empty() && problem.find("no such file") != std::string::npos)
      problem += " (" + firmwareFoldersLookedIn(firmwarePlaces()) + ")";
    return stop(problem + ".", startupFailureStatus);
  }

  std::unique_ptr<Host> allegro = startAllegroHost({options.scale, options.fullScreen}, problem);
  if (!allegro) return stop("cannot open a window: " + problem, 1);
  // The window opens here, so that a failure is told plainly; the
  // renderer's start-up then finds it open.
  if (!allegro->setGraphicsMode())
    return stop("cannot open a window of " + std::to_string(800 * options.scale) + "x" +
                    std::to_string(600 * options.scale) +
                    " on the display (is OpenGL there? on Debian: libgl1-mesa-dri)",
                1);
  Host& host = *allegro;
  Log::line("ZUNO: Allegro library initialized");
  Log::line(host.libraryId());

  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  config.trace = trace.get();
  config.crtcType = options.crtcType;
  static FrameLoop loop(host);
  loop.startUp(std::move(config), romDir, options.cartridge);
  Runner& runner = loop.runner();
  Session& session = loop.session();
  runner.pacing().setFastTape(options.fastTape);
  runner.pacing().setFastDisk(options.fastDisk);
  loop.input().setTypingMode(options.typingMode);
  loop.input().setKeyMap(keyMap);
  DebugWindow& debug = loop.debug();
  debug.symbols = std::move(symbols);
  debug.symbolsRead = !options.symbols.empty();
  debug.debugger.breakpoints = std::move(breakpoints);
  // The disk dialog starts where it was last left.
  loop.commands().useSettings(settings, settingsFile);
  StatusDisplay& status = loop.status();
  // What the command line's files came to: a problem is also held over the
  // picture until seen (the program goes on: no box stops it).
  const auto tell = [&status](const std::string& text) {
    std::string line = text;
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    std::fprintf(stderr, "zuno: %s\n", line.c_str());
    Log::printf("ZUNO: %s\n", text.c_str());
    status.hold(text);
  };
  // The drives' write-protect switches, as the settings or the command line set them.
  for (int d = 0; d < 2; ++d) session.cpc().drives[d].protectSwitch = options.protect[d];
  if (!settingsProblems.empty()) status.showMessage(settingsProblems.front());
  runner.startSound({options.sound, options.mono, options.volume});
  for (std::size_t d = 0; d < options.disks.size(); ++d) {
    const char letter = static_cast<char>('A' + d);
    if (!session.insertDisk(static_cast<int>(d), options.disks[d].c_str(), cause))
      tell(std::string("Drive ") + letter + " stays empty: " + diskProblem(options.disks[d], cause));
    else if (const std::string cut = diskShortNote(loop.cpc().drives[d].image, options.disks[d]); !cut.empty())
      status.hold(std::string("Drive ") + letter + ": " + cut);  // logged and on standard error already
  }
  // A disk named, and no AMSDOS to read it (the 6128 starts without
  // cpcados.rom): RUN" would ask for a tape. Said plainly instead.
  const bool diskUnreadable = !options.disks.empty() && loop.cpc().drives[0].loaded &&
                              !hasDiskOperatingSystem(loop.cpc());
  if (diskUnreadable)
    tell("the disk operating system cpcados.rom is not in the firmware folder " + romDir + ", so the " +
             modelTraits(loop.cpc().model).name + " cannot read " + options.disks[0] +
             ", and it is not started; put cpcados.rom beside " + firmwareFile(loop.cpc().model) +
             " there (or name the folder with --roms DIR)");
  if (!options.tape.empty()) {
    std::string message;
    const bool inserted = session.tape().insert(session.cpc(), options.tape, true, message);
    Log::printf("ZUNO: %s\n", message.c_str());
    if (inserted) status.showMessage(message);
    else tell("The deck stays empty: " + message);
  }
  if (!options.snapshot.empty()) {
    std::string message;
    const bool loaded = session.loadSnapshot(options.snapshot, message);
    if (loaded) {
      Log::printf("ZUNO: %s\n", message.c_str());
      status.showMessage(message);
    } else {
      tell("Snapshot not loaded: " + message);
    }
  }
  // The program of the disk (or else the tape) named is started as a user
  // would start it, once the firmware is ready.
  if (!options.typed.empty()) {
    loop.commands().typeWhenReady(options.typed);
  } else if (options.autorun && options.snapshot.empty()) {
    if (!options.disks.empty() && loop.cpc().drives[0].loaded) {
      if (!diskUnreadable) loop.commands().autorunFile(options.disks[0]);
    } else if (!options.tape.empty() && loop.cpc().tapeDeck.tape()) {
      loop.commands().autorunFile(options.tape);
    }
  }
  // Changed disks are written back to their files 2 s after the disk motor
  // stops, and at quit.
  session.disks().setWriteBackAfterMotorStop(true);
  runner.run();
  const bool disksSaved = loop.shutdown();
  for (const std::string& report : loop.unsavedWork()) std::fprintf(stderr, "zuno: %s\n", report.c_str());
  Log::close();
  return disksSaved ? 0 : diskNotSavedStatus;
}
