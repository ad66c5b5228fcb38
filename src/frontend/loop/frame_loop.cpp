/*
 * Runs the emulator from start-up to shutdown: it emulates frames, paces them by a 50 Hz tick and
 * acts on the user's controls. step is the centre: it emulates and draws a frame unless the
 * machine is paused or held, and when a tick is pending it hands over to tickStep, which polls the
 * host, reads the keys and serves controls, debugger, disks and sound. startUp must come first,
 * since the loop uses the machine without a check. A snapshot or a fitted disk interface replaces
 * the machine, so a reference to the old one must not be used after replaceMachine.
 */
#include "frontend/loop/frame_loop.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "frontend/files/file_io.h"
#include "frontend/media/tape_files.h"
#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "frontend/host/startup_check.h"
#include "frontend/media/snapshots.h"
#include "frontend/video/png_file.h"
#include "machine/snapshot.h"

// The flag says that a tick is pending, the counter how many there were: two ticks before the flag
// is cleared leave it at 1 but add 2 to the count. Relaxed order is enough, as no other data is
// handed over with them.
std::atomic<uint8_t> tickFlag{0};
std::atomic<uint32_t> tickCount{0};

void real_int50() {
  tickFlag.store(1, std::memory_order_relaxed);
  tickCount.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// ZUNO_TRACE=<line budget>: a plain decimal number turns the trace on.
bool parseTraceBudget(uint32_t& budget) {
  const char* text = std::getenv("ZUNO_TRACE");
  // strtoull would accept leading spaces and a sign, so the first character must be a digit; an
  // unset or empty variable ends here too.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  // A budget beyond 32 bits is held at the maximum: 5000000000 becomes 4294967295. On overflow
  // strtoull gives its own largest value, which ends the same way.
  budget = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
  return true;
}

uint32_t ticksNow() { return tickCount.load(std::memory_order_relaxed); }

}  // namespace

std::unique_ptr<Trace> traceFromEnvironment() {
  uint32_t budget = 0;
  if (!parseTraceBudget(budget)) return nullptr;
  // The text goes through %s so that a percent sign in it is not read as a format.
  return std::make_unique<Trace>(budget, [](const char* text, bool flush) {
    if (flush) Log::printf("%s", text);
    else Log::printfNoFlush("%s", text);
  });
}

FrameLoop::FrameLoop() {
  // The callback holds this, so the loop must stay at its address for as long as disks may speak.
  disks.setSay([this](const std::string& text) { showMessage(text); });
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void FrameLoop::startUp(const char* romDir, Trace* trace) {
  // Kept for buildMachine, which reads the firmware again for another machine; a null folder is
  // kept as empty.
  romFolder = romDir ? romDir : "";
  CpcConfig config = readFirmware(romDir);
  config.trace = trace;
  config.crtcType = crtcType;
  startUp(std::move(config));
}

void FrameLoop::startUp(CpcConfig config) {
  // What a ZUNO killed while writing left in the folders new files go to
  // (unsaved disk copies and screenshots, recordings, snapshots, blank disks).
  for (const char* folder : {".", "TAPE", "SNA", "DSK"}) FileIo::removeLeftoverTemporaries(folder);
  machine = std::make_unique<Cpc>(config);
  logModel();
  renderer.init(machine->displayList);
  host().installKeyboard();
  Log::printfNoFlush("KEYBOARD: initialized\n");
  Log::line("Z80: alive");
  host().installMouse();
  host().setDialogColours(20, 11);  // black on bright white in the CPC palette
  startupCheck(host().installTick(real_int50), "cpc", __LINE__, "!install_int_ex(real_int50, BPS_TO_TIMER(50))");
  machine->reset();
  renderer.toggleScanlines();
  pacing.defaults();
}

bool FrameLoop::shutdown() {
  // Disks and tape are saved while the machine still exists, and a failed disk does not keep the
  // tape from being tried. Without a machine there is nothing to write, and both count as saved.
  const bool disksSaved = !machine || disks.writeBackAtQuit(*machine);
  bool tapeSaved = true;
  if (machine) {
    std::string message;
    tapeSaved = recorder.close(machine->tapeDeck, machine->now(), message, true);
    // Kept for unsavedWork, which can still report it after the machine is gone.
    if (!tapeSaved) recordingNotSaved = message;
    if (!message.empty()) Log::printf("ZUNO: %s\n", message.c_str());
  }
  sound.stop(host());
  renderer.shutdown();
  Log::line("CPC: shutdown");
  host().removeTick();
  machine.reset();
  Log::printf("CPC: total frames %lu, average relative speed = %4.2f\n", static_cast<unsigned long>(pacing.frames()),
              Pacing::relativeSpeed(pacing.frames(), pacing.ticksAtQuit()));
  return disksSaved && tapeSaved;
}

std::vector<std::string> FrameLoop::unsavedWork() const {
  std::vector<std::string> reports = disks.unsavedDisks();
  if (!recordingNotSaved.empty()) reports.push_back(recordingNotSaved);
  return reports;
}

void FrameLoop::reset() { machine->reset(); }

// ---------------------------------------------------------------------------
// The machine and its model

void FrameLoop::logModel() const {
  Log::printf("CPC: model %s%s\n", modelTraits(machine->model).name,
              machine->ddi1 ? " with the DDI-1 disk interface" : "");
}

// Builds a machine beside the running one, which stays untouched, and gives null with the cause
// when the firmware cannot be read. The CRTC type and the trace come from the running machine, so
// there must be one.
std::unique_ptr<Cpc> FrameLoop::buildMachine(CpcModel model, bool ddi1, std::string& cause) const {
  CpcConfig config;
  config.model = model;
  config.ddi1 = ddi1;
  if (!readFirmware(romFolder.c_str(), config, cause)) return nullptr;
  config.crtcType = machine->crtcType;
  config.trace = machine->trace;
  return std::make_unique<Cpc>(config);
}

bool FrameLoop::fitDiskInterface(std::string& cause) {
  if (machine->diskInterface) return true;
  std::unique_ptr<Cpc> fitted = buildMachine(machine->model, true, cause);
  if (!fitted) return false;
  // The drives change places, so the disks come along; the memory does not, as the fitted machine
  // is new. After replaceMachine the reset acts on the fitted one.
  for (int d = 0; d < 2; ++d) std::swap(fitted->drives[d], machine->drives[d]);
  replaceMachine(std::move(fitted));
  machine->reset();
  return true;
}

void FrameLoop::replaceMachine(std::unique_ptr<Cpc> next) {
  // The tape stays in its deck, where it was (a snapshot holds no tape).
  if (machine) next->takeTapeDeck(*machine);
  // Compared before the move, which destroys the old machine and leaves next empty.
  const bool otherModel = !machine || machine->model != next->model || machine->ddi1 != next->ddi1;
  machine = std::move(next);
  if (otherModel) logModel();
  // The display list belongs to the machine, so the renderer needs the new one, with the inks and
  // the mode as they now stand, which a loaded snapshot may have set.
  renderer.attach(machine->displayList, machine->gateArray.inks(), machine->gateArray.mode());
}

bool FrameLoop::loadSnapshot(const std::string& path, std::string& message) {
  SnaFile snapshot;
  std::vector<std::string> notes;
  if (!readSnapshotFile(path, snapshot, notes, message)) return false;

  // A machine of its own first, of the model the snapshot was taken on: the
  // running one stays as it is unless the snapshot can be used.
  const CpcModel runningModel = machine->model;
  const bool runningDdi1 = machine->ddi1;
  CpcModel model = runningModel;
  bool ddi1 = runningDdi1;
  std::string error;
  if (!snapshotMachine(snapshot, machine->config(), model, ddi1, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  std::unique_ptr<Cpc> loaded;
  // The same model needs no new reading of the firmware: the running machine's configuration
  // serves. For another model, ROMs that cannot be read refuse the snapshot here.
  if (model == runningModel && ddi1 == runningDdi1) {
    loaded = std::make_unique<Cpc>(machine->config());
  } else {
    loaded = buildMachine(model, ddi1, error);
    if (!loaded) {
      message = path + " cannot be loaded: it was taken on a " + modelTraits(model).name + ", and " + error;
      return false;
    }
  }
  if (!restoreSnapshot(*loaded, snapshot, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  // Nothing can refuse the snapshot from here on. The failed returns above leave the running
  // machine, its drives and lastSnapshot as they were.
  for (int d = 0; d < 2; ++d) std::swap(loaded->drives[d], machine->drives[d]);
  replaceMachine(std::move(loaded));

  lastSnapshot = path;
  message = "Snapshot " + path + " loaded";
  if (model != runningModel || ddi1 != runningDdi1)
    message += std::string(" on a ") + modelTraits(model).name + (ddi1 ? " with the DDI-1" : "");
  if (machine->drives[0].loaded || machine->drives[1].loaded) message += "; the disks stay in their drives";
  for (const std::string& note : notes) message += "; " + note;
  return true;
}

// ---------------------------------------------------------------------------
// Frames and ticks

void FrameLoop::emulateFrame() {
  machine->emulateFrame();
  input.frame(machine->keyboard, machine->now(), pacing.loadingFast());
  pacing.countFrame();
  if (!sound.flowing()) return;
  // While the tape moves, its signal is heard under the sound chip.
  TapeDeck& deck = machine->tapeDeck;
  const bool hear = deck.moving();
  if (hear != deck.listeningOn()) deck.listen(hear);
  if (!hear) {
    sound.frame(host(), machine->psg, machine->soundTime);
    return;
  }
  // The deck is brought up to the sound's time first, so that its edges reach as far as the sound
  // does. They are cleared after the sound has used them, and the next frame starts with its own.
  deck.update(machine->soundTime);
  const TapeSignal signal{deck.levelBefore(), deck.edges(), deck.edgesLogged()};
  sound.frame(host(), machine->psg, machine->soundTime, &signal);
  deck.clearEdges();
}

// Returns at once when a tick is pending and leaves the flag set; start and tickStep clear it.
// Without an installed tick the wait would not end.
void FrameLoop::waitForTick() {
  while (!tickFlag.load(std::memory_order_relaxed)) host().idle();
}

void FrameLoop::start() {
  Log::line("CPC: running...");
  pacing.start();
  // Waiting for a new tick makes the counts begin at a tick's edge. Frames and ticks are zeroed
  // together, so that the average speed compares the same stretch of time.
  tickFlag = 0;
  waitForTick();
  pacing.setFrames(0);
  tickCount = 0;
  machine->cycleCarry = 0;
}

bool FrameLoop::drawDecision() const { return pacing.drawDecision(tickFlag.load(std::memory_order_relaxed)); }

void FrameLoop::finishFrame() {
  // The wait comes before drawDecision because the decision reads the tick flag.
  if (pacing.waitsForTicks()) waitForTick();
  renderer.present(drawDecision(), true);
}

bool FrameLoop::tickStep() {
  // Cleared before the work, so that a tick which comes during it stays pending for the next step.
  tickFlag = 0;
  pacing.advanceSkipPhase();
  host().pollEvents();
  // An auto-run types its command through the character queue when the
  // firmware is ready for it.
  autorun.frame(*machine, renderer.mode, input.typist);
  // While the debugger is shown its keys are its own: the CPC's keyboard
  // stays as it was.
  input.setDebuggerShown(debug.shown());
  if (!debug.shown()) scanKeys();
  // True means quit, and the rest of the tick is skipped. The controls can open or close the
  // debugger, so shown is asked again after them.
  if (tickControls()) return true;
  if (debug.shown()) debuggerKeys();
  updatePanel();
  disks.afterTick(*machine, ticksNow());
  sound.update(host(), machine->psg, machine->soundTime, !held() && pacing.waitsForTicks());
  // Without flowing sound emulateFrame returns before it clears the logged edges, so the deck
  // stops listening until the sound flows again.
  if (!sound.flowing() && machine->tapeDeck.listeningOn()) machine->tapeDeck.listen(false);
  return false;
}

bool FrameLoop::step(const bool* draw, bool waitAlways) {
  // A step or a run to the line's end asked for in the debugger counts as running though the panel
  // is up: holds is false until the stop.
  const bool running = !pacing.paused() && !debug.holds();
  if (running) {
    debug.beforeFrame(*machine);
    emulateFrame();
    // The panel is set before present, so that this frame's picture already shows the stop.
    if (debug.afterFrame(*machine)) updatePanel();
    if (pacing.waitsForTicks() || waitAlways) waitForTick();
    renderer.present(draw ? *draw : drawDecision(), true);
  } else if (waitAlways) {
    waitForTick();
  }
  // When frames do not wait for ticks, several can pass between two of them; such a step ends here
  // and leaves the controls to a later one.
  if (!tickFlag.load(std::memory_order_relaxed)) {
    // A paused machine waits here for the next tick without burning a core.
    if (!running) host().idle();
    return false;
  }
  return tickStep();
}

void FrameLoop::run() {
  start();
  while (!step()) {
  }
}

void FrameLoop::scanKeys() { input.scan(machine->keyboard, machine->now()); }

void FrameLoop::startSound(const SoundSettings& settings) { sound.start(host(), settings); }

// ---------------------------------------------------------------------------
// The controls, acted on

bool FrameLoop::tickControls() {
  // Every press acts, in order: a control pressed again within the tick
  // comes in a set of its own.
  do {
    // On quit the later sets are left unread, and the tape and status work below is skipped.
    if (actOn(input.controls())) return true;
  } while (input.moreControls());

  tapeTick();
  pacing.noteTick(!held() && pacing.waitsForTicks());
  const int speed = pacing.measureSpeed(ticksNow());
  if (pacing.slowSpeed() >= 0 && !slowSaid) {
    // Said once: the sound has gaps and the picture lags from here on.
    slowSaid = true;
    say("the PC is too slow for full speed: " + std::to_string(pacing.slowSpeed()) + " %");
  }
  status.update(*machine, pacing.paused(), speed, tapeText(), machine->tapeDeck.moving());
  return false;
}

bool FrameLoop::actOn(const ControlSet& used) {
  if (!used.any()) return false;
  if (used[Control::diskA] || used[Control::diskB]) {
    // The callback gives the machine as it is after the offer, since fitting the interface
    // replaces it; null says that the user declined or the fitting failed.
    disks.chooseDisk(*machine, used[Control::diskB] ? 1 : 0,
                     [this]() -> Cpc* { return offerDiskInterface() ? machine.get() : nullptr; });
    // rememberFolder keeps the parent of what it is given, and the added slash makes that the
    // folder itself: games/disks/ gives games/disks, while games/disks would give games.
    if (!disks.lastFolder.empty()) rememberFolder("disk", disks.lastFolder + "/");
    // What was pressed to answer the dialog stays with the dialog.
    input.ignoreHeldInput();
    renderer.redraw();
  }
  if (used[Control::speedLimit]) {
    pacing.setLimitSpeed(!pacing.limitSpeed());
    showMessage(pacing.limitSpeed() ? "Speed limit on" : "Speed limit off");
  }
  if (used[Control::scanLines]) {
    renderer.toggleScanlines();
    showMessage(renderer.scanlines ? "Scan lines on" : "Scan lines off");
  }
  if (used[Control::reset]) {
    machine->reset();
    showMessage("Reset");
  }
  if (used[Control::quit]) {
    // The tick count is taken now, so that the time spent saving at shutdown does not lower the
    // average speed.
    pacing.setTicksAtQuit(ticksNow());
    return true;
  }
  if (used[Control::drawRule]) {
    pacing.setSyncDraw(!pacing.syncDraw());
    showMessage(pacing.syncDraw() ? "Draw every tick" : "Draw one frame in 50");
  }
  // At 0 the key does nothing: one less would wrap to 255 in a uint8_t.
  if (used[Control::skipLess] && pacing.frameSkip() != 0) {
    pacing.setFrameSkip(static_cast<uint8_t>(pacing.frameSkip() - 1));
    showMessage("Frame skip " + std::to_string(pacing.frameSkip()));
  }
  if (used[Control::skipMore]) {
    pacing.setFrameSkip(static_cast<uint8_t>(pacing.frameSkip() + 1));
    showMessage("Frame skip " + std::to_string(pacing.frameSkip()));
  }
  if (used[Control::pause]) {
    pacing.setPaused(!pacing.paused());
    showMessage(pacing.paused() ? "Paused" : "Running");
  }
  if (used[Control::fullScreen]) settings.fullScreen = host().toggleFullScreen();
  if (used[Control::sound] && sound.started()) showMessage(sound.toggle(host()));
  if (used[Control::saveSnapshot]) {
    std::string message;
    saveSnapshotNow(*machine, message, &lastSnapshot);
    showMessage(message);
  }
  if (used[Control::loadSnapshot]) {
    loadChosenSnapshot();
    input.ignoreHeldInput();
    renderer.redraw();
  }
  if (used[Control::blankDiskA] || used[Control::blankDiskB]) {
    disks.chooseBlankDisk(*machine, used[Control::blankDiskB] ? 1 : 0);
    input.ignoreHeldInput();
    renderer.redraw();
  }
  if (used[Control::screenshot]) saveScreenshot();
  useTapeKeys(used);
  if (used[Control::fastLoading]) {
    // With just one of the two on, the key turns both on; it turns them off when both were on.
    const bool on = !(pacing.fastTape() && pacing.fastDisk());
    pacing.setFastTape(on);
    pacing.setFastDisk(on);
    say(on ? "Fast loading on: tapes and disks load as fast as the PC allows"
           : "Fast loading off: tapes and disks load at the CPC's own speed");
    saveSettings();
  }
  if (used[Control::typingMode]) {
    input.setTypingMode(!input.typingMode());
    say(input.typingMode() ? "Typing mode: each key types its character, as the desktop's layout says"
                           : "Positional keys: each key is the CPC key in its place (for games)");
    saveSettings();
  }
  if (used[Control::paste]) {
    std::string text;
    if (host().clipboardText(text)) paste(text);
    else say("Nothing to paste: the clipboard holds no text");
  }
  if (used[Control::insertAndRun]) {
    chooseAndRun();
    input.ignoreHeldInput();
    renderer.redraw();
  }
  if (used[Control::help]) showHelp();
  // open needs no updatePanel here, as tickStep calls it after the controls. With debuggerKey off
  // the control has no effect.
  if (used[Control::debugger] && debuggerKey) {
    if (debug.shown()) {
      debug.close();
      leaveDebugger();
    } else {
      debug.open(*machine);
    }
  }
  if (used[Control::fullScreen] || (used[Control::sound] && sound.started())) saveSettings();
  // A dialog held the loop: the second it fell in says nothing of the PC's speed.
  if (used[Control::diskA] || used[Control::diskB] || used[Control::loadSnapshot] || used[Control::blankDiskA] ||
      used[Control::blankDiskB] || used[Control::chooseTape] || used[Control::insertAndRun])
    pacing.interruptSpeed();
  return false;
}

// ---------------------------------------------------------------------------
// The debugger

void FrameLoop::debuggerKeys() {
  // The emulator's own keys stay with the controls.
  for (const KeyboardInput::Press& press : input.takeDebuggerPresses()) {
    // A press can close the panel, and those behind it in the same tick are dropped: an S after
    // Esc does not step.
    if (!debug.shown()) break;
    if (debug.key(*machine, press.key, press.character) == DebugWindow::Action::resume) leaveDebugger();
  }
}

void FrameLoop::leaveDebugger() {
  updatePanel();
  // What was pressed for the debugger (Esc) does not reach the CPC.
  input.ignoreHeldInput();
  // A goal is what a step over a CALL or a run to the cursor leaves behind: the machine will stop
  // again by itself when it is reached.
  showMessage(debug.debugger.hasGoal() ? "Running to the debugger's goal (Ctrl+F9 stops)"
                                       : "Running (Ctrl+F9 opens the debugger)");
}

void FrameLoop::updatePanel() {
  std::vector<std::string> lines;
  Host::PanelSpan span;
  if (debug.shown()) lines = debug.lines(*machine, span);
  // The host is called on a change alone. Of the span the row is enough to compare, as lines gives
  // the highlights it finds the same column and length. With the debugger hidden the list is
  // empty, which takes the panel away.
  if (lines == panelShown && span.row == spanShown.row) return;
  panelShown = lines;
  spanShown = span;
  host().setPanel(lines, span);
}

// ---------------------------------------------------------------------------
// The tape deck

void FrameLoop::say(const std::string& text) {
  showMessage(text);
  Log::printf("ZUNO: %s\n", text.c_str());
}

bool FrameLoop::insertTape(const std::string& path, bool play, std::string& message) {
  std::string error;
  // The file is read before the deck is touched, so one that fails leaves the earlier tape in
  // place.
  std::unique_ptr<Tape> tape = loadTapeFile(path, error);
  if (!tape) {
    message = error;
    return false;
  }
  for (const std::string& note : tape->notes) Log::printf("ZUNO: %s: %s\n", path.c_str(), note.c_str());
  // What the CPC recorded so far belongs to the tape before: its file is closed.
  TapeDeck& deck = machine->tapeDeck;
  std::string closed;
  recorder.close(deck, machine->now(), closed);
  const std::string description = describeTape(*tape);
  deck.insert(std::move(tape), machine->now());
  if (play) deck.play(machine->now());
  tapeFile = path;
  tapeErrorSaid = false;
  message = "Tape " + FileIo::baseName(path) + " in the deck (" + description + ")" + (play ? ", PLAY pressed" : "");
  if (!closed.empty()) message += "; " + closed;
  return true;
}

void FrameLoop::ejectTape() {
  TapeDeck& deck = machine->tapeDeck;
  std::string closed;
  // The recording is closed while its tape is still in the deck.
  recorder.close(deck, machine->now(), closed);
  const bool had = deck.eject(machine->now()) != nullptr;
  std::string text = had ? "Tape " + FileIo::baseName(tapeFile) + " taken out" : "No tape in the deck";
  if (!closed.empty()) text += "; " + closed;
  tapeFile.clear();
  say(text);
}

// The folder of a file chosen in a dialog, kept in the settings.
void FrameLoop::rememberFolder(const std::string& dialog, const std::string& chosen) {
  // TAPE/game.cdt gives TAPE. A bare file name has no parent folder and changes nothing.
  const std::string folder = std::filesystem::path(chosen).parent_path().string();
  if (folder.empty() || settings.lastFolders[dialog] == folder) return;
  settings.lastFolders[dialog] = folder;
  saveSettings();
}

void FrameLoop::chooseTape() {
  std::string chosen;
  // The dialog starts at the present tape, or at the folder used last when there is none; a cancel
  // changes nothing.
  if (!chooseTapeFile(tapeFile.empty() ? settings.lastFolders["tape"] : tapeFile, chosen)) return;
  rememberFolder("tape", chosen);
  std::string message;
  if (insertTape(chosen, true, message)) say(message);
  else say("Tape not put in: " + message);
}

void FrameLoop::useTapeKeys(const ControlSet& used) {
  TapeDeck& deck = machine->tapeDeck;
  if (used[Control::chooseTape]) {
    chooseTape();
    input.ignoreHeldInput();
    renderer.redraw();
  }
  const bool tapeKey = used[Control::tapePlay] || used[Control::tapeRewind];
  if (tapeKey && !deck.tape()) {
    say("No tape in the deck: Ctrl+F1 chooses one");
    return;
  }
  if (used[Control::tapeRewind]) {
    deck.rewind(machine->now());
    tapeErrorSaid = false;
    say("Tape rewound to its start");
  }
  if (used[Control::tapePlay]) {
    if (deck.playPressed()) {
      deck.stop(machine->now());
      say("Tape stopped: " + tapeText());
    } else {
      deck.play(machine->now());
      say("Tape PLAY pressed: " + tapeText());
    }
  }
  if (used[Control::tapeEject]) ejectTape();
}

// ---------------------------------------------------------------------------
// Typing for the user: paste and auto-run

void FrameLoop::paste(const std::string& text) {
  // type queues the keys and returns how many characters it had to leave out. One left out adds ";
  // 1 character the CPC keyboard cannot make left out" to the message.
  const std::size_t skipped = input.typist.type(text);
  std::string message = "Pasting " + std::to_string(input.typist.pending()) + " keys";
  if (skipped > 0)
    message += "; " + std::to_string(skipped) + (skipped == 1 ? " character" : " characters") +
               " the CPC keyboard cannot make left out";
  say(message);
}

void FrameLoop::autorunFile(const std::string& path) {
  // The command depends on whether the machine has a disk operating system, so a disk interface
  // must be fitted before this. When no steps come back the message is said and nothing is typed.
  Autorun run = autorunCommand(path, hasDiskOperatingSystem(*machine));
  say(run.message);
  if (!run.steps.empty()) autorun.start(std::move(run));
}

bool FrameLoop::insertAndRun(const std::string& path) {
  std::string message;
  if (isTapeFile(path)) {
    if (!insertTape(path, true, message)) {
      say("Tape not put in: " + message);
      return false;
    }
    Log::printf("ZUNO: %s\n", message.c_str());
  } else {
    // A file that is not a tape is taken as a disk for drive A. The offer comes before the disk
    // goes in, because fitting the interface replaces and resets the machine.
    if (!offerDiskInterface()) return false;
    if (!insertDisk(0, path.c_str(), message)) {
      say("Drive A stays empty: " + message);
      return false;
    }
  }
  autorunFile(path);
  return true;
}

void FrameLoop::chooseAndRun() {
  std::string chosen;
  const std::string& folder = settings.lastFolders["run"];
  if (!host().fileSelect("Insert and run a disk or tape", folder.empty() ? "" : folder + "/",
                         "*.[dD][sS][kK];*.[cC][dD][tT];*.[tT][zZ][xX];*.[cC][sS][wW];*.[wW][aA][vV];*.[zZ][iI][pP]",
                         chosen))
    return;
  rememberFolder("run", chosen);
  insertAndRun(chosen);
}

void FrameLoop::showHelp() {
  std::string state = std::string(modelTraits(machine->model).name) + (machine->ddi1 ? " with the DDI-1" : "");
  for (int d = 0; d < 2; ++d) {
    // A drive without a disk, or with one that has no file name, shows as a dash.
    const char* name = machine->drives[d].fileName();
    state += std::string(d == 0 ? "; A: " : ", B: ") +
             (machine->drives[d].loaded && name && *name ? FileIo::baseName(name) : "-");
  }
  const std::string tape = tapeText();
  state += "; tape: " + (tape.empty() ? std::string("-") : tape);
  state += std::string("; ") + (input.typingMode() ? "typing mode" : "positional keys") + ", fast loading " +
           (pacing.fastTape() && pacing.fastDisk() ? "on" : "off") + ", sound " + (sound.on() ? "on" : "off");
  status.showMessage(std::string(controlKeysSummary()) + "  Now: " + state, StatusDisplay::helpTicks);
}

void FrameLoop::saveSettings() {
  if (settingsFile.empty()) return;
  settings.fastTape = pacing.fastTape();
  settings.fastDisk = pacing.fastDisk();
  settings.typingMode = input.typingMode();
  // Sound that was not started says nothing of the user's choice, so the setting keeps the value
  // it had.
  if (sound.started()) settings.sound = sound.on();
  std::string error;
  if (!writeSettings(settingsFile, settings, error)) say("The settings cannot be kept: " + error);
}

std::string FrameLoop::tapeText() {
  if (!machine->tapeDeck.tape()) return "";
  return tapeStatus(machine->tapeDeck, tapeFile);
}

void FrameLoop::tapeTick() {
  Cpc& cpc = *machine;
  TapeDeck& deck = cpc.tapeDeck;
  std::string message;
  if (recordTape) recorder.collect(deck, cpc.now(), message);
  if (!message.empty()) say(message);
  Tape* tape = deck.tape();
  // Said once, not at each tick while the error stands; putting in a tape or rewinding lets it be
  // said again.
  if (tape && !tape->error().empty() && !tapeErrorSaid) {
    tapeErrorSaid = true;
    say("The tape " + FileIo::baseName(tapeFile) + " stopped at a damaged block: " + tape->error());
  }
  // A load runs fast while the tape moves or the drive works, and nothing is heard.
  const bool tapeLoading = pacing.fastTape() && deck.moving();
  const bool diskLoading = pacing.fastDisk() && cpc.diskBusy();
  // The sound chip must be silent too, so a loader that plays music keeps its normal speed. With
  // the speed limit off or the machine paused, the fast state is not set either.
  pacing.setLoadingFast(pacing.limitSpeed() && !pacing.paused() && (tapeLoading || diskLoading) && cpc.psg.silent());
}

void FrameLoop::loadChosenSnapshot() {
  std::string chosen;
  if (!chooseSnapshotFile(lastSnapshot, chosen)) return;
  std::string message;
  const bool loaded = loadSnapshot(chosen, message);
  showMessage(loaded ? message : "Snapshot not loaded: " + message);
  Log::printf("ZUNO: %s\n", message.c_str());
}

void FrameLoop::saveScreenshot() {
  std::string name, cause;
  if (saveNewScreenshot(host(), ".", name, cause)) {
    showMessage("Saved " + name);
    Log::printf("ZUNO: picture saved as %s\n", name.c_str());
  } else {
    showMessage("Picture not saved: " + cause);
    Log::printf("ZUNO: picture not saved: %s\n", cause.c_str());
  }
}

// A 464 without its disk interface: the DDI-1 is fitted when the user
// agrees, and the CPC reset (AMSDOS starts only at a reset).
bool FrameLoop::offerDiskInterface() {
  if (machine->diskInterface) return true;
  // alert gives 1 for the first button; another answer leaves the machine and its memory as they
  // are.
  if (host().alert("The CPC 464 has no disk drive of its own.", "Fit the DDI-1 disk interface and reset the CPC?",
                   "(what is in its memory is lost)", "&Fit and reset", "&Cancel", 'F', 'C') != 1)
    return false;
  std::string cause;
  if (!fitDiskInterface(cause)) {
    showMessage("The DDI-1 disk interface cannot be fitted: " + cause);
    Log::printf("ZUNO: the DDI-1 disk interface cannot be fitted: %s\n", cause.c_str());
    return false;
  }
  Log::line("ZUNO: the DDI-1 disk interface was fitted and the CPC reset");
  showMessage("DDI-1 disk interface fitted, CPC reset");
  return true;
}

// The present machine is passed with the call, as replaceMachine may have put another in place
// since the last one.
bool FrameLoop::insertDisk(int drive, const char* path, std::string& cause) {
  return disks.insertDisk(*machine, drive, path, cause);
}

bool FrameLoop::insertBlankDisk(int drive, const std::string& path, std::string& cause) {
  return disks.insertBlankDisk(*machine, drive, path, cause);
}
