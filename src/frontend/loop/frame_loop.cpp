#include "frontend/loop/frame_loop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/host/host.h"
#include "frontend/host/log.h"
#include "frontend/files/open_file.h"
#include "frontend/host/startup_check.h"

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
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  budget = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
  return true;
}

}  // namespace

std::unique_ptr<Trace> traceFromEnvironment() {
  uint32_t budget = 0;
  if (!parseTraceBudget(budget)) return nullptr;
  return std::make_unique<Trace>(budget, [](const char* text, bool flush) {
    if (flush) Log::printf("%s", text);
    else Log::printfNoFlush("%s", text);
  });
}

void scanKeyboard(Keyboard& keyboard) {
  Host& pc = host();
  keyboard.releaseAll();
  for (int k = 1; k < pcKeyCount; ++k) {
    int row = 0, bit = 0;
    const PcKey key = static_cast<PcKey>(k);
    if (cpcKeyOf(key, row, bit) && pc.keyDown(key)) keyboard.press(row, bit);
  }
}

void FrameLoop::startUp(const char* romDir, Trace* trace) {
  romFolder = romDir ? romDir : "";
  CpcConfig config = readFirmware(romDir);
  config.trace = trace;
  config.crtcType = crtcType;
  startUp(std::move(config));
}

void FrameLoop::startUp(CpcConfig config) {
  machine = std::make_unique<Cpc>(config);
  logModel();
  renderer.init(machine->displayList);
  host().installKeyboard();
  Log::printfNoFlush("KEYBOARD: initialized\n");
  Log::line("Z80: alive");
  host().installMouse();
  host().setDialogColours(20, 11);  // black on bright white in the CPC palette
  startupCheck(host().installTick(real_int50), "cpc", __LINE__,
               "!install_int_ex(real_int50, BPS_TO_TIMER(50))");
  machine->reset();
  renderer.toggleScanlines();
  paused = 0;
  frameSkip = 0;
  limitSpeed = 1;
  syncDraw = 1;
}

bool FrameLoop::keyDown(PcKey key) {
  const bool down = host().keyDown(key);
  bool& ignored = ignoredUntilUp[static_cast<int>(key)];
  if (!down) ignored = false;
  return down && !ignored;
}

int FrameLoop::mouseButtons() {
  const int buttons = host().mouseButtons();
  ignoredButtons &= buttons;
  return buttons & ~ignoredButtons;
}

void FrameLoop::ignoreHeldInput() {
  // Pause is left out: its host reports each press once, and looking at it
  // here would lose that press.
  for (int k = 1; k < pcKeyCount; ++k)
    if (static_cast<PcKey>(k) != PcKey::Pause && host().keyDown(static_cast<PcKey>(k))) ignoredUntilUp[k] = true;
  ignoredButtons = host().mouseButtons();
}

void FrameLoop::scanKeys() {
  Keyboard& keyboard = machine->keyboard;
  keyboard.releaseAll();
  for (int k = 1; k < pcKeyCount; ++k) {
    int row = 0, bit = 0;
    const PcKey key = static_cast<PcKey>(k);
    if (cpcKeyOf(key, row, bit) && keyDown(key)) keyboard.press(row, bit);
  }
  // The first two joysticks are CPC joysticks 0 and 1.
  const int joysticks = host().joystickCount();
  for (int j = 0; j < 2 && j < joysticks; ++j) {
    JoystickState state;
    if (host().joystick(j, state)) pressJoystick(keyboard, j, cpcJoystickBits(state));
  }
}

void FrameLoop::reset() { machine->reset(); }

void FrameLoop::logModel() const {
  Log::printf("CPC: model %s%s\n", modelTraits(machine->model).name,
              machine->ddi1 ? " with the DDI-1 disk interface" : "");
}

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
  for (int d = 0; d < 2; ++d) std::swap(fitted->drives[d], machine->drives[d]);
  replaceMachine(std::move(fitted));
  machine->reset();
  return true;
}

void FrameLoop::replaceMachine(std::unique_ptr<Cpc> next) {
  const bool otherModel = !machine || machine->model != next->model || machine->ddi1 != next->ddi1;
  machine = std::move(next);
  if (otherModel) logModel();
  renderer.attach(machine->displayList, machine->gateArray.ink, machine->gateArray.mode);
}

bool FrameLoop::shutdown() {
  const bool disksSaved = !machine || writeBackAtQuit();  // disk_persistence.cpp
  sound.stop(host());
  renderer.shutdown();
  Log::line("CPC: shutdown");
  host().removeTick();
  machine.reset();
  Log::printf("CPC: total frames %lu, average relative speed = %4.2f\n", static_cast<unsigned long>(frameCount),
              relativeSpeed(frameCount, ticksAtQuit));
  return disksSaved;
}

void FrameLoop::waitForTick() {
  while (!tickFlag.load(std::memory_order_relaxed)) host().idle();
}

void FrameLoop::start() {
  Log::line("CPC: running...");
  skipPhase = 0;
  tickFlag = 0;
  waitForTick();
  frameCount = 0;
  tickCount = 0;
  machine->cycleCarry = 0;
  speedTicks = speedFrames = 0;
  speedPercent = -1;
}

bool FrameLoop::drawDecision() const {
  if (syncDraw) return tickFlag.load(std::memory_order_relaxed) && skipPhase == 0;
  return frameCount % 50 == 0;
}

void FrameLoop::finishFrame() {
  if (limitSpeed) waitForTick();
  renderer.present(drawDecision(), true);
}

void FrameLoop::advanceSkipPhase() {
  if (frameSkip > skipPhase) ++skipPhase;
  else skipPhase = 0;
}

bool FrameLoop::tickStep() {
  tickFlag = 0;
  advanceSkipPhase();
  host().pollEvents();
  scanKeys();
  if (tickControls()) return true;
  writeBackAfterMotorStopped();  // disk_persistence.cpp
  updateSound();                 // sound_output.cpp
  return false;
}

bool FrameLoop::step(const bool* draw, bool waitAlways) {
  if (!paused) {
    emulateFrame();
    if (limitSpeed || waitAlways) waitForTick();
    renderer.present(draw ? *draw : drawDecision(), true);
  } else if (waitAlways) {
    waitForTick();
  }
  if (!tickFlag.load(std::memory_order_relaxed)) {
    // A paused machine waits here for the next tick without burning a core.
    if (paused) host().idle();
    return false;
  }
  return tickStep();
}

void FrameLoop::run() {
  start();
  while (!step()) {
  }
}

double FrameLoop::relativeSpeed(uint32_t frames, uint32_t ticks) {
  // A quit at the very first tick step, before a second tick arrived, has
  // run for less than one tick: count it as one rather than divide by zero.
  if (ticks == 0) ticks = 1;
  return static_cast<double>(frames) / static_cast<double>(ticks);
}
