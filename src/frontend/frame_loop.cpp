/*
 * Runs the emulated machine against a 50 Hz tick: real_int50 raises tickFlag, and step emulates a
 * frame, waits if speed is limited, presents the picture and, once the flag is up, does the
 * per-tick work of scanning keys and handling controls. startUp must come first, since it builds
 * the machine the rest uses; start then lines the counters up with a tick, and run repeats step
 * until it returns true.
 */
#include "frontend/frame_loop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/host.h"
#include "frontend/log.h"
#include "frontend/startup_check.h"

// Ticks that arrive before the flag is cleared merge into one, while tickCount still counts each.
// Relaxed order is enough, as the flag publishes no other data.
std::atomic<uint8_t> tickFlag{0};
std::atomic<uint32_t> tickCount{0};

void real_int50() {
  tickFlag.store(1, std::memory_order_relaxed);
  tickCount.fetch_add(1, std::memory_order_relaxed);
}

namespace {

constexpr std::size_t romSize = MemoryMap::blockSize;

// A 16 KB ROM file for an upper ROM slot; a missing or short file is
// reported on standard output and gives no image.
std::vector<uint8_t> readUpperRom(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::printf("Error: %s not found !\n", path.c_str());
    return {};
  }
  std::vector<uint8_t> image(romSize);
  const std::size_t got = std::fread(image.data(), 1, romSize, file);
  std::fclose(file);
  if (got != romSize) {
    std::printf("Error while loading %s !\n", path.c_str());
    return {};
  }
  return image;
}

// ZUNO_TRACE=<line budget>: a plain decimal number turns the trace on.
bool parseTraceBudget(uint32_t& budget) {
  const char* text = std::getenv("ZUNO_TRACE");
  // strtoull would skip blanks and accept a sign, so the first character must be a digit. Below,
  // "100x" is refused for its tail and 5000000000 is clamped to 4294967295.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  budget = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
  return true;
}

}  // namespace

CpcConfig readFirmware(const char* romDir) {
  CpcConfig config;
  const std::string dir = romDir;
  const std::string firmware = dir + "/cpc6128.rom";
  std::FILE* rom32 = std::fopen(firmware.c_str(), "rb");
  startupCheck(rom32 != nullptr, "cpc", __LINE__, "rom32 != NULL");
  config.lowerRom.resize(romSize);
  config.upperRoms[0].resize(romSize);
  const std::size_t lower = std::fread(config.lowerRom.data(), 1, romSize, rom32);
  // The file holds two 16 KB images back to back, lower ROM then upper ROM 0, so this read relies
  // on the position the first one left.
  const std::size_t basic = lower == romSize ? std::fread(config.upperRoms[0].data(), 1, romSize, rom32) : 0;
  std::fclose(rom32);
  startupCheck(lower == romSize, "cpc", __LINE__, "fread(LRom, 1, 0x4000, rom32) == 0x4000");
  startupCheck(basic == romSize, "cpc", __LINE__, "fread(URom, 1, 0x4000, rom32) == 0x4000");
  config.upperRoms[7] = readUpperRom(dir + "/cpcados.rom");
  return config;
}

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
  CpcConfig config = readFirmware(romDir);
  config.trace = trace;
  config.crtcType = crtcType;
  machine = std::make_unique<Cpc>(config);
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

void FrameLoop::reset() { machine->reset(); }

void FrameLoop::shutdown() {
  renderer.shutdown();
  Log::line("CPC: shutdown");
  host().removeTick();
  // Destroys the machine, where machine->reset() only resets it. The renderer was set up on its
  // displayList and so is shut down earlier.
  machine.reset();
  Log::printf("CPC: total frames %lu, average relative speed = %4.2f\n", static_cast<unsigned long>(frameCount),
              relativeSpeed(frameCount, ticksAtQuit));
}

void FrameLoop::waitForTick() {
  while (!tickFlag.load(std::memory_order_relaxed)) host().idle();
}

void FrameLoop::start() {
  Log::line("CPC: running...");
  skipPhase = 0;
  // Discards an old tick so that counting starts on a fresh one. The flag is left set afterwards,
  // so the first step does not wait.
  tickFlag = 0;
  waitForTick();
  frameCount = 0;
  tickCount = 0;
  machine->cycleCarry = 0;
}

// With syncDraw, a frame that ends before its tick is not drawn, which drops the surplus frames
// when speed is unlimited. Without it, one frame in 50 is drawn whatever the ticks do.
bool FrameLoop::drawDecision() const {
  if (syncDraw) return tickFlag.load(std::memory_order_relaxed) && skipPhase == 0;
  return frameCount % 50 == 0;
}

void FrameLoop::finishFrame() {
  if (limitSpeed) waitForTick();
  renderer.present(drawDecision(), true);
}

void FrameLoop::advanceSkipPhase() {
  // The phase runs from 0 to frameSkip and wraps: with frameSkip 2 it goes 0, 1, 2, 0, so one tick
  // in three allows drawing.
  if (frameSkip > skipPhase) ++skipPhase;
  else skipPhase = 0;
}

bool FrameLoop::tickStep() {
  // Cleared before the work below, so a tick that arrives meanwhile is kept for the next step.
  tickFlag = 0;
  advanceSkipPhase();
  scanKeyboard(machine->keyboard);
  return tickControls();
}

// Returns false when no tick has come yet, otherwise what tickControls returns. A non-null draw
// overrides drawDecision. Controls are still handled while paused, though no frame is emulated.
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
