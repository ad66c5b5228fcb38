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
      videoCapture(host) {}

bool Runner::held() const { return pacer.paused() || debug.shown() || session.rewind().active(); }

// ---------------------------------------------------------------------------
// Frames

void Runner::emulateFrame() {
  session.recording().beforeFrame(session);
  Cpc& cpc = session.cpc();
  cpc.emulateFrame();
  session.rewind().frameDone(cpc);
  input.frame(cpc.keyboard, cpc.now(), pacer.loadingFast());
  pacer.countFrame();
  // While the tape moves, its signal is heard under the sound chip: in the
  // window's sound and in zuno-batch's recording alike, whenever the sound
  // chip makes samples.
  Psg& psg = cpc.psg;
  TapeDeck& deck = cpc.tapeDeck;
  const bool hear = psg.generating() && deck.moving();
  if (hear != deck.listeningOn()) deck.listen(hear);
  if (!psg.generating() || cpc.soundTime < tapeSoundTime) tapeSound.reset();
  if (hear) deck.update(cpc.soundTime);
  if (hear || tapeSound.active()) {
    const TapeSignal signal{deck.levelBefore(), deck.edges(), deck.edgesLogged()};
    // The frame's samples over its time (1 unit = 1 us): their rate.
    const double seconds = static_cast<double>(cpc.soundTime - tapeSoundTime) / 1e6;
    const double rate = seconds > 0 ? static_cast<double>(psg.sampleFrames()) / seconds : 0;
    tapeSound.mix(psg.samplesToMix(), psg.sampleFrames(), rate, tapeSoundTime, cpc.soundTime, hear ? &signal : nullptr);
    if (hear) deck.clearEdges();
  }
  tapeSoundTime = cpc.soundTime;
  videoCapture.takeSound(psg);
  sound.frame(host, psg, cpc.soundTime);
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
  Rewind& rewind = session.rewind();
  if (rewind.active()) {
    // Shift+F7 held: each frame shown is a state one step older, silent.
    if (!input.pcKeyHeld(PcKey::F7)) {
      rewind.end();
      session.recording().noteRewound(session.cpc());
    } else {
      rewind.step(session.cpc(), renderer);
      waitForTick();
      renderer.present(true, true);
      status.showMessage(rewind.overlayText(), 2);
      return tickStep();
    }
  }
  const bool running = !pacer.paused() && !debug.holds();
  if (running) {
    debug.beforeFrame(session.cpc());
    emulateFrame();
    if (debug.afterFrame(session.cpc())) commands.updatePanel();
    // Frames owed after a stall run at once, undrawn (but drawn while a video records).
    if ((pacer.waitsForTicks() || waitAlways) && !pacer.catchUpFrame()) waitForTick();
    renderer.present(videoCapture.recording() || (draw ? *draw : drawDecision()), true);
    if (videoCapture.recording()) {
      const std::string said = videoCapture.frame();
      if (!said.empty()) status.showMessage(said);
      status.setRecording(videoCapture.recording());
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
  if (!cpc.psg.generating() && cpc.tapeDeck.listeningOn()) cpc.tapeDeck.listen(false);
  return false;
}

bool Runner::tickControls() {
  if (commands.actOnControls()) return true;
  Cpc& cpc = session.cpc();
  session.tape().tick(cpc);
  const std::string recordingNews = session.recording().news();
  if (!recordingNews.empty()) status.say(recordingNews);
  decideFastLoading();
  const bool realTime = !held() && pacer.waitsForTicks();
  // The ticks since the last step, the controls' own time included (a
  // dialog, a change of window mode): a hold, or frames to catch up.
  // After a hold, the tick that came during it is not the next frame's:
  // that waits for a fresh one (else it adds its sound on top of a queue
  // the sound output has just refilled).
  if (pacer.noteTicksPassed(ticksNow(), realTime)) tickFlag = 0;
  // A device that ran dry and was primed again needs no frames made up:
  // they would only lengthen the delay.
  if (sound.restartedLastFrame()) pacer.forgetOwed();
  // A dry spell of the sound that the controls caused is not told; one
  // from outside (the PC busy elsewhere) is, however long.
  if (commands.takeRunHeld()) sound.excuse();
  pacer.noteTick(realTime);
  const int speed = pacer.measureSpeed(ticksNow());
  if (pacer.slowSpeed() >= 0 && !slowSaid) {
    // Said once: the sound has gaps and the picture lags from here on.
    slowSaid = true;
    status.say("the PC is too slow for full speed: " + std::to_string(pacer.slowSpeed()) + " %");
  } else if (sound.takeDryNotice()) {
    status.say(sound.dryMessage());
  }
  // A recording a failure stopped says why; while one runs the overlay says so.
  if (std::string stopped; sound.takeRecordingNotice(stopped)) status.say(stopped);
  status.setMarker(sound.recording() ? "REC WAV" : "");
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
