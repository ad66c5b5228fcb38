#include "frontend/loop/runner.h"

#include <string>

#include "frontend/controls/keyboard_input.h"
#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "frontend/loop/commands.h"
#include "frontend/loop/debug_window.h"
#include "frontend/loop/session.h"
#include "frontend/loop/status.h"
#include "frontend/sound/sound_output.h"
#include "frontend/video/renderer.h"

namespace {

uint32_t ticksNow() { return tickCount.load(std::memory_order_relaxed); }

}  // namespace

Runner::Runner(Host& host, Session& session, Commands& commands, Renderer& renderer, SoundOutput& sound,
               StatusDisplay& status, KeyboardInput& input, DebugWindow& debug)
    : host(host),
      session(session),
      commands(commands),
      renderer(renderer),
      sound(sound),
      status(status),
      input(input),
      debug(debug),
      recording(host) {}

bool Runner::held() const { return pacer.paused() || debug.shown(); }

// ---------------------------------------------------------------------------
// Frames

void Runner::emulateFrame() {
  Cpc& cpc = session.cpc();
  cpc.emulateFrame();
  input.frame(cpc.keyboard, cpc.now(), pacer.loadingFast());
  pacer.countFrame();
  recording.takeSound(cpc.psg);
  if (!sound.flowing()) return;
  // While the tape moves, its signal is heard under the sound chip.
  TapeDeck& deck = cpc.tapeDeck;
  const bool hear = deck.moving();
  if (hear != deck.listeningOn()) deck.listen(hear);
  if (!hear) {
    sound.frame(host, cpc.psg, cpc.soundTime);
    return;
  }
  deck.update(cpc.soundTime);
  const TapeSignal signal{deck.levelBefore(), deck.edges(), deck.edgesLogged()};
  sound.frame(host, cpc.psg, cpc.soundTime, &signal);
  deck.clearEdges();
}

void Runner::waitForTick() {
  while (!tickFlag.load(std::memory_order_relaxed)) host.idle();
}

void Runner::start() {
  Log::line("CPC: running...");
  pacer.start();
  tickFlag = 0;
  waitForTick();
  pacer.setFrames(0);
  tickCount = 0;
  session.cpc().cycleCarry = 0;
}

bool Runner::drawDecision() const { return pacer.drawDecision(tickFlag.load(std::memory_order_relaxed)); }

bool Runner::step(const bool* draw, bool waitAlways) {
  const bool running = !pacer.paused() && !debug.holds();
  if (running) {
    debug.beforeFrame(session.cpc());
    emulateFrame();
    if (debug.afterFrame(session.cpc())) commands.updatePanel();
    if (pacer.waitsForTicks() || waitAlways) waitForTick();
    renderer.present(recording.recording() || (draw ? *draw : drawDecision()), true);
    if (recording.recording()) {
      const std::string said = recording.frame();
      if (!said.empty()) status.showMessage(said);
      status.setRecording(recording.recording());
    }
  } else if (waitAlways) {
    waitForTick();
  }
  if (!tickFlag.load(std::memory_order_relaxed)) {
    // A paused machine waits here for the next tick without burning a core.
    if (!running) host.idle();
    return false;
  }
  return tickStep();
}

void Runner::run() {
  start();
  while (!step()) {
  }
}

void Runner::startSound(const SoundSettings& settings) { sound.start(host, settings); }

// ---------------------------------------------------------------------------
// The tick

void Runner::scanKeys() {
  Cpc& cpc = session.cpc();
  input.scan(cpc.keyboard, cpc.now());
}

bool Runner::tickStep() {
  tickFlag = 0;
  pacer.advanceSkipPhase();
  host.pollEvents();
  commands.typeAutorun();
  // While the debugger is shown its keys are its own: the CPC's keyboard
  // stays as it was. So are the tape's block list's.
  input.setDebuggerShown(debug.shown() || commands.blockListShown());
  if (!debug.shown()) scanKeys();
  if (tickControls()) return true;
  commands.debuggerTick();
  // The controls may have replaced the machine (a snapshot, the DDI-1).
  Cpc& cpc = session.cpc();
  session.disks().afterTick(cpc, ticksNow());
  sound.update(host, cpc.psg, cpc.soundTime, !held() && pacer.waitsForTicks());
  if (!sound.flowing() && cpc.tapeDeck.listeningOn()) cpc.tapeDeck.listen(false);
  return false;
}

bool Runner::tickControls() {
  if (commands.actOnControls()) return true;
  Cpc& cpc = session.cpc();
  session.tape().tick(cpc);
  decideFastLoading();
  pacer.noteTick(!held() && pacer.waitsForTicks());
  const int speed = pacer.measureSpeed(ticksNow());
  if (pacer.slowSpeed() >= 0 && !slowSaid) {
    // Said once: the sound has gaps and the picture lags from here on.
    slowSaid = true;
    status.say("the PC is too slow for full speed: " + std::to_string(pacer.slowSpeed()) + " %");
  }
  status.update(cpc, pacer.paused(), speed, session.tape().text(cpc), cpc.tapeDeck.moving());
  return false;
}

void Runner::decideFastLoading() {
  // A load runs fast while the tape moves or the drive works, and nothing is heard.
  Cpc& cpc = session.cpc();
  const bool tapeLoading = pacer.fastTape() && cpc.tapeDeck.moving();
  const bool diskLoading = pacer.fastDisk() && cpc.diskBusy();
  pacer.setLoadingFast(pacer.limitSpeed() && !pacer.paused() && (tapeLoading || diskLoading) && cpc.psg.silent());
}
