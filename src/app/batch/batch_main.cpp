/*
 * Turns a command line into one run of the emulated machine and an exit status. The arguments are
 * first sorted into options, which are only stored, and steps, which are queued with their
 * arguments. main then checks the options together, builds a CpcConfig from them, starts the frame
 * loop and inserts the disks. Only then do the queued steps run in order on the shared
 * BatchContext, until one returns a status other than batchOk, the machine quits or a signal
 * arrives. Once steps may have run, each way out passes through the same ending, which closes the
 * recordings and writes disks back.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "app/command_line.h"
#include "frontend/media/disk_files.h"
#include "frontend/media/firmware.h"
#include "frontend/files/log.h"

namespace {

// The order here is both the search order of findStep and the order of the steps in the usage
// text. A table listed here must end with its null-named entry, because both loops stop only
// there.
const BatchStep* const stepTables[] = {machineSteps, videoSteps, keyboardSteps, diskSteps, snapshotSteps,
                                       soundSteps,   tapeSteps,  runSteps,      debugSteps,   rewindSteps};

// Returns the first match in table order, so a name present in two tables would resolve to the
// earlier one. The result points into the constant tables and can be kept for the whole run.
const BatchStep* findStep(const char* name) {
  for (const BatchStep* table : stepTables)
    for (const BatchStep* step = table; step->name; ++step)
      if (std::strcmp(step->name, name) == 0) return step;
  return nullptr;
}

// What the options set up before the first step.
struct BatchOptions {
  // Empty means not given: main then tries ZUNO_ROMS and after that the directory ROM.
  std::string romDir;
  // Index 0 is drive A and 1 is drive B. In a replay these paths go to startReplay instead of
  // being inserted by main.
  std::string disks[2];
  std::string logPath;
  bool mono = false;
  bool ddi1 = false;
  // Kept as text so that a wrong value can be quoted in the error message; empty leaves type 0. A
  // replay overwrites it with the recording's type.
  std::string crtc;
  std::string model;  // as given; without --model the 6128, or the 6128 Plus for a cartridge
  // Tells main whether to parse model at all; when false, the default depends on whether a
  // cartridge was named.
  bool modelGiven = false;
  std::string cartridge;
  std::string symbols;
  std::vector<std::string> roms;  // --rom N=FILE, as given
  // Empty leaves the choice to the steps, while "0" is a given value and sets 0 seconds even with
  // a --rewind step.
  std::string rewindKeep;         // --rewind-keep, as given
  std::string record;  // --record: the input recording written at the end
  std::string replay;  // --replay: the recording whose input the run takes
};

struct BatchOption {
  const char* name;
  const char* help;
  // Only stores the text. Checking waits until the whole command line is read, so options may come
  // in any order and a replay can still replace some of them.
  void (*apply)(BatchOptions& options, const char* value);
};

// Every option takes one value; a new option is one more line here.
const BatchOption batchOptions[] = {
    {"--roms", "DIR: read the firmware from DIR (default $ZUNO_ROMS, else ROM/)",
     [](BatchOptions& o, const char* v) { o.romDir = v; }},
    {"--disk-a", "FILE: a DSK file (or a ZIP archive holding one) in drive A from the start",
     [](BatchOptions& o, const char* v) { o.disks[0] = v; }},
    {"--disk-b", "FILE: a DSK file (or a ZIP archive holding one) in drive B from the start",
     [](BatchOptions& o, const char* v) { o.disks[1] = v; }},
    {"--log", "FILE: write the log there (an error when it cannot be written)",
     [](BatchOptions& o, const char* v) { o.logPath = v; }},
    {"--crtc", "0|1: the CRTC type (default 0)", [](BatchOptions& o, const char* v) { o.crtc = v; }},
    {"--model",
     "464|664|6128|464plus|6128plus|gx4000: the CPC model (default 6128; with --cart 6128plus; the GX4000 needs "
     "--cart)",
     [](BatchOptions& o, const char* v) {
       o.model = v;
       o.modelGiven = true;
     }},
    {"--cart",
     "FILE: a CPC Plus cartridge (.cpr, or a ZIP archive holding one) to start from, instead of the system "
     "cartridge cpcplus.cpr",
     [](BatchOptions& o, const char* v) { o.cartridge = v; }},
    {"--symbols", "FILE: labels for the debugging steps (label = value, label EQU value lines)",
     [](BatchOptions& o, const char* v) { o.symbols = v; }},
    {"--rom",
     "N=FILE: an expansion ROM (16 KB, an AMSDOS header allowed) in upper ROM slot N, 1-15 (7 replaces AMSDOS); "
     "may be given for several slots, a later one for a slot replacing the earlier (classic models only)",
     [](BatchOptions& o, const char* v) { o.roms.emplace_back(v); }},
    {"--rewind-keep", "SECONDS: keep that many seconds of states for --rewind (default 60 when a --rewind step is given)",
     [](BatchOptions& o, const char* v) { o.rewindKeep = v; }},
    {"--record", "FILE: record the run's input (keys, typing, joysticks, resets, disks, tapes, snapshots) into FILE",
     [](BatchOptions& o, const char* v) { o.record = v; }},
    {"--replay",
     "FILE: replay an input recording: the machine, firmware and disks it names, its input only; the run goes on to "
     "its last frame",
     [](BatchOptions& o, const char* v) { o.replay = v; }},
};

// Goes to stdout for --help and to stderr after a mistake. The options without a value are not in
// batchOptions, so their lines are written by hand here and must be kept in step with main.
void printUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: zuno-batch [OPTION...] STEP...\nRuns a CPC 464, 664 or 6128, or a CPC Plus (464 Plus, 6128 Plus, "
               "GX4000), without a window.\noptions:\n");
  for (const BatchOption& option : batchOptions) std::fprintf(out, "  %s %s\n", option.name, option.help);
  std::fprintf(out, "  --mono: the sound mixed as the internal speaker plays it (both sides alike)\n");
  std::fprintf(out,
               "  --ddi1: fit the DDI-1 disk interface to the 464 or 464 Plus (done anyway with --disk-a or --disk-b)\n");
  std::fprintf(out, "  --version: print the version and stop\n");
  std::fprintf(out, "steps:\n");
  for (const BatchStep* table : stepTables)
    for (const BatchStep* step = table; step->name; ++step) std::fprintf(out, "  %s %s\n", step->name, step->help);
}

// Returns the status so that main can print the problem and leave in one statement. The text is
// used only during the call, so a temporary string's c_str() is enough.
int usage(const char* problem) {
  std::fprintf(stderr, "zuno-batch: %s\n", problem);
  printUsage(stderr);
  return batchUsage;
}

// Owns nothing: argument points into argv or at an empty literal, so it is never null and lasts as
// long as main.
struct PlannedStep {
  const BatchStep* step;
  const char* argument;
};

// Whether the picture of the frames step s emulates may be looked at: a
// --screenshot comes later with no --frames or --until before it. One pass
// from the end answers it for every step.
std::vector<bool> pictureWantedByStep(const std::vector<PlannedStep>& steps) {
  std::vector<bool> wanted(steps.size(), false);
  bool later = false;
  // The index is unsigned, so it is tested before it is decremented; an empty list runs no pass.
  for (std::size_t s = steps.size(); s-- > 0;) {
    // Stored before the step's own name is looked at, so a step answers only for what follows it.
    // With --frames 10, --frames 5, --screenshot the pass from the end gives false for the
    // screenshot, true for --frames 5, which then clears later, and false for --frames 10.
    wanted[s] = later;
    const char* name = steps[s].step->name;
    if (std::strcmp(name, "--screenshot") == 0) later = true;
    else if (std::strcmp(name, "--frames") == 0 || std::strcmp(name, "--until") == 0 ||
             std::strcmp(name, "--until-frame") == 0 || std::strcmp(name, "--until-end") == 0)
      later = false;
  }
  return wanted;
}

}  // namespace

int main(int argc, char** argv) {
  static BatchContext context;
  BatchOptions options;
  std::vector<PlannedStep> steps;

  // Nothing is emulated while arguments are read, so an unknown step at the end of the line is
  // refused before the first step has run.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      printUsage(stdout);
      return batchOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("zuno-batch %s\n", ZUNO_VERSION);
      return batchOk;
    }
    if (std::strcmp(arg, "--mono") == 0) {
      options.mono = true;
      continue;
    }
    if (std::strcmp(arg, "--ddi1") == 0) {
      options.ddi1 = true;
      continue;
    }
    // Options are looked up before steps, so an option would hide a step of the same name.
    const BatchOption* option = nullptr;
    for (const BatchOption& o : batchOptions)
      if (std::strcmp(o.name, arg) == 0) option = &o;
    if (option) {
      if (i + 1 >= argc) return usage((std::string(arg) + " needs a value").c_str());
      // The next argument is taken as the value whatever it looks like: "--log --frames" names a
      // log file called --frames.
      option->apply(options, argv[++i]);
      continue;
    }
    const BatchStep* step = findStep(arg);
    if (!step) return usage((std::string("unknown step ") + arg).c_str());
    if (step->takesArgument) {
      if (i + 1 >= argc) return usage((std::string(arg) + " needs a value").c_str());
      steps.push_back({step, argv[++i]});
    } else {
      // A step without an argument gets an empty string, not null.
      steps.push_back({step, ""});
    }
  }
  // A replay needs no steps, as the loop after the steps runs it to its last frame.
  if (steps.empty() && options.replay.empty()) return usage("no steps given");
  if (!options.record.empty() && !options.replay.empty())
    return usage("--record and --replay cannot be used together");
  InputRecording& recording = context.loop.session().recording();
  if (!options.replay.empty()) {
    std::string message;
    if (!recording.load(options.replay, message)) {
      std::fprintf(stderr, "zuno-batch: %s\n", message.c_str());
      return batchUsage;
    }
    // The machine is the recording's, whatever the options say.
    const RecordingFile& file = recording.recordingFile();
    // Written back as option text so that the recording's model passes through the same parsing
    // and cartridge checks below as one given by hand. This must therefore come before those
    // checks.
    options.model = modelTraits(static_cast<CpcModel>(file.model)).number;
    options.modelGiven = true;
    options.ddi1 = file.ddi1;
    options.crtc = std::to_string(file.crtcType);
  }
  int crtcType = 0;
  if (!options.crtc.empty()) {
    if (options.crtc != "0" && options.crtc != "1")
      return usage(("--crtc takes the CRTC type, 0 or 1, not '" + options.crtc + "'").c_str());
    // The text is exactly "0" or "1" here, so the subtraction gives 0 or 1.
    crtcType = options.crtc[0] - '0';
  }
  // The default stands only without --model; a given model replaces it even when a cartridge is
  // named.
  CpcModel model = options.cartridge.empty() ? CpcModel::cpc6128 : CpcModel::cpc6128plus;
  if (options.modelGiven && !modelFromNumber(options.model, model))
    return usage(("--model takes the CPC model, 464, 664, 6128, 464plus, 6128plus or gx4000, not '" + options.model +
                  "'")
                     .c_str());
  if (!options.cartridge.empty() && !modelTraits(model).plus)
    return usage(("the cartridge " + options.cartridge +
                  " needs a CPC Plus model (--model 464plus, 6128plus or gx4000): the " + modelTraits(model).name +
                  " has no cartridge port")
                     .c_str());
  if (model == CpcModel::gx4000 && options.cartridge.empty())
    return usage(
        "the GX4000 has no firmware of its own: it starts from a game's cartridge; name one with --cart FILE");

  std::array<std::string, MemoryMap::romSlots> romFiles;
  for (const std::string& choice : options.roms) {
    int slot = 0;
    std::string file, problem;
    if (!parseRomChoice(choice, slot, file, problem)) return usage(problem.c_str());
    // Assigned by slot, so a later --rom for the same slot replaces the earlier one; an empty
    // entry means no file was chosen.
    romFiles[slot] = file;
  }

  std::string symbolsCause;
  // Steps parse their addresses when they run, so reading the symbols here lets --symbols stand
  // anywhere on the command line, even after the steps that use its labels.
  if (!options.symbols.empty() && !batchReadSymbols(options.symbols, symbolsCause)) {
    std::fprintf(stderr, "zuno-batch: the symbols file %s cannot be used: %s\n", options.symbols.c_str(),
                 symbolsCause.c_str());
    return batchUsage;
  }
  // The states --rewind goes back to are taken from the first frame on.
  int rewindSeconds = 0;
  for (const PlannedStep& s : steps)
    if (std::strcmp(s.step->name, "--rewind") == 0) rewindSeconds = 60;
  if (!options.rewindKeep.empty()) {
    unsigned long keep = 0;
    if (!parseCount(options.rewindKeep.c_str(), 3600, keep))
      return usage(("--rewind-keep takes the seconds kept, 0 to 3600, not '" + options.rewindKeep + "'").c_str());
    // Replaces the 60 set by a --rewind step, and also applies when there is no such step.
    rewindSeconds = static_cast<int>(keep);
  }
  if (options.romDir.empty()) {
    const char* env = std::getenv("ZUNO_ROMS");
    // A variable that is set but empty counts as not set.
    options.romDir = env && *env ? env : "ROM";
  }

  catchStopSignals();
  context.mono = options.mono;
  std::string cause;
  if (!options.logPath.empty() && !Log::open(options.logPath.c_str(), &cause)) {
    std::fprintf(stderr, "zuno-batch: cannot write the log %s: %s\n", options.logPath.c_str(), cause.c_str());
    return batchUsage;
  }

  CpcConfig config;
  config.model = model;
  // Only the two 464 models can get the interface here: a 464 with just --disk-b gets it, a 6128
  // with --ddi1 does not.
  config.ddi1 = (model == CpcModel::cpc464 || model == CpcModel::cpc464plus) &&
                (options.ddi1 || !options.disks[0].empty() || !options.disks[1].empty());
  std::vector<std::string> cartridgeNotes;
  if (!options.cartridge.empty() && !readCartridge(options.cartridge, config, cause, &cartridgeNotes)) {
    std::fprintf(stderr, "zuno-batch: %s.\n", cause.c_str());
    return batchUsage;
  }
  // The cartridge was accepted at this point; the notes are printed and the run goes on.
  for (const std::string& note : cartridgeNotes)
    std::fprintf(stderr, "zuno-batch: %s: %s\n", options.cartridge.c_str(), note.c_str());
  // The expansion ROMs before the firmware, which keeps them.
  if (!readExpansionRoms(romFiles, config, cause)) {
    std::fprintf(stderr, "zuno-batch: %s.\n", cause.c_str());
    return batchUsage;
  }
  if (!readFirmware(options.romDir.c_str(), config, cause)) {
    std::fprintf(stderr, "zuno-batch: %s.\n", cause.c_str());
    return batchUsage;
  }
  // The configuration gets only the raw pointer, so the owner stays in main's scope until after
  // the shutdown below.
  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  config.trace = trace.get();
  config.crtcType = crtcType;
  FrameLoop& loop = context.loop;
  loop.session().tape().setTakesRecording(false);  // the tape steps take the recordings, to print what happened
  loop.commands().setDebuggerKey(false);           // the debugging steps are its debugger
  // The configuration is moved away here, so anything to be set in it must be set above.
  loop.startUp(std::move(config), options.romDir, options.cartridge);
  if (!options.replay.empty()) {
    loop.input().setTypingMode(recording.recordingFile().typing);
    if (!recording.startReplay(loop.session(), options.disks, cause)) {
      std::fprintf(stderr, "zuno-batch: the recording %s cannot be replayed: %s\n", options.replay.c_str(),
                   cause.c_str());
      return batchUsage;
    }
  }
  for (int d = 0; d < 2; ++d)
    if (options.replay.empty() && !options.disks[d].empty()) {
      if (!loop.session().insertDisk(d, options.disks[d].c_str(), cause)) {
        std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + d, diskProblem(options.disks[d], cause).c_str());
        return batchUsage;
      }
      // A note about the image is only a warning, unlike a failed insertion, which ends the run.
      const std::string cut = diskShortNote(loop.cpc().drives[d].image, options.disks[d]);
      if (!cut.empty()) std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + d, cut.c_str());
    }

  loop.session().rewind().setSeconds(rewindSeconds);
  // Starts after the disks are inserted and before the runner, so no step's frames come before the
  // recording.
  if (!options.record.empty() &&
      !recording.start(loop.session(), options.record, false, loop.input().typingMode(),
                       loop.runner().pacing().fastTape(), loop.runner().pacing().fastDisk(), cause)) {
    std::fprintf(stderr, "zuno-batch: no input recording: %s\n", cause.c_str());
    return batchUsage;
  }
  loop.runner().start();
  context.startSeconds = batchClock();
  // Indexed by context.current, so it must be filled before the first step runs.
  context.pictureWanted = pictureWantedByStep(steps);
  int status = batchOk;
  // The stop conditions are tested between steps, so a signal that came during the set-up skips
  // them all and goes straight to the ending.
  for (std::size_t s = 0; s < steps.size() && status == batchOk && !context.quit && !batchStopSignal(); ++s) {
    context.current = s;
    status = steps[s].step->run(context, steps[s].argument);
    if (context.breakHit) {
      // A breakpoint ended the step: whatever it would have said, the run
      // goes on from the stop (or ends, for --fail-at).
      context.breakHit = false;
      // Left set, it would end the loop at the stop instead of going on to the next step.
      context.quit = false;
      status = batchDebugReport(context);
    }
  }

  // A replay goes on to the recording's last frame.
  while (status == batchOk && recording.replaying() && !recording.replayDone() && !context.quit &&
         !batchStopSignal())
    if (!batchFrame(context, false)) context.quit = true;
  if (!options.replay.empty() && !recording.divergence().empty()) {
    std::fprintf(stderr, "zuno-batch: %s: %s\n", options.replay.c_str(), recording.divergence().c_str());
    // A divergence turns only a success into a failure; a status set by a step is kept.
    if (status == batchOk) status = batchFailed;
  }

  const int signal = batchStopSignal();
  if (signal) {
    std::fprintf(stderr, "zuno-batch: stopped by %s after %llu frames; ending the run as at its last step\n",
                 stopSignalName(signal), static_cast<unsigned long long>(context.frames));
    Log::printf("ZUNO: zuno-batch stopped by %s\n", stopSignalName(signal));
  }

  batchEndSound(context);
  // Needs the machine, so it comes before the shutdown. From here a failure does not cut the
  // ending short: it sets the status, replacing an earlier one, so a failed expectation (1)
  // followed by an unwritable file ends as diskNotSavedStatus.
  if (!recording.stop(loop.cpc(), cause)) {
    std::fprintf(stderr, "zuno-batch: %s\n", cause.c_str());
    status = diskNotSavedStatus;
  }
  if (!batchTapeEnd(context)) status = diskNotSavedStatus;
  // batchEndVideo stands first so that it is called even when videoFailed is already set.
  if (!batchEndVideo(context) || context.videoFailed) status = diskNotSavedStatus;
  loop.runner().pacing().setTicksAtQuit(tickCount);
  // Changed disks go back to their files whatever happened; one whose file
  // cannot be written ends in an unsaved copy and the run with its status.
  if (!loop.shutdown()) {
    for (const std::string& report : loop.session().disks().unsavedDisks())
      std::fprintf(stderr, "zuno-batch: %s\n", report.c_str());
    status = diskNotSavedStatus;
  }
  for (const std::string& report : loop.session().disks().writtenAgain())
    std::fprintf(stderr, "zuno-batch: %s\n", report.c_str());
  if (signal) {
    for (const std::string& report : loop.session().disks().writtenBackAtQuit())
      std::fprintf(stderr, "zuno-batch: %s\n", report.c_str());
    // Set last, so it replaces even a write failure's status: SIGINT, signal 2, ends the run with
    // 130.
    status = 128 + signal;
  }
  Log::close();
  return status;
}
