/*
 * Brings the emulator up on a host and shuts it down again. Startup hands the firmware
 * configuration to the session, then installs the keyboard, mouse and 50 Hz tick, and resets the
 * machine last. Shutdown completes the video and closes the session before the sound, picture and
 * tick go, then logs the run's statistics.
 */
#include "frontend/loop/frame_loop.h"

#include <cstdlib>
#include <string>

#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "frontend/host/startup_check.h"

namespace {

// ZUNO_TRACE=<line budget>: a plain decimal number turns the trace on.
bool parseTraceBudget(uint32_t& budget) {
  const char* text = std::getenv("ZUNO_TRACE");
  // Requiring a digit first keeps out what strtoull would accept: leading spaces, and a sign, with
  // which "-1" would wrap to a huge value.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // Text after the number refuses the whole value: "100x" leaves the trace off.
  if (*end != '\0') return false;
  // Clamped, since a plain cast would wrap: 4294967296 would become 0.
  budget = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
  return true;
}

}  // namespace

std::unique_ptr<Trace> traceFromEnvironment() {
  uint32_t budget = 0;
  if (!parseTraceBudget(budget)) return nullptr;
  return std::make_unique<Trace>(budget, [](const char* text, bool flush) {
    // Passed through "%s", so a percent sign in the trace text is not read as a format.
    if (flush) Log::printf("%s", text);
    else Log::printfNoFlush("%s", text);
  });
}

// The parts are wired to each other here; none uses another before the
// loop is built.
FrameLoop::FrameLoop(Host& host)
    : host(host),
      picture(host),
      statusDisplay(host),
      keyboardInput(host),
      owner(host, picture, statusDisplay, keyboardInput),
      stepper(host, owner, controls, picture, soundOutput, statusDisplay, keyboardInput, debugWindow),
      controls(host, owner, stepper.pacing(), picture, soundOutput, statusDisplay, keyboardInput, debugWindow,
               stepper.video()) {}

void FrameLoop::startUp(const char* romDir, Trace* trace) {
  CpcConfig config = readFirmware(romDir);
  config.trace = trace;
  startUp(std::move(config), romDir ? romDir : "");
}

void FrameLoop::startUp(CpcConfig config, const std::string& romFolder, const std::string& cartridgeFile) {
  owner.start(std::move(config), romFolder, cartridgeFile);
  host.installKeyboard();
  Log::printfNoFlush("KEYBOARD: initialized\n");
  Log::line("Z80: alive");
  host.installMouse();
  host.setDialogColours(20, 11);  // black on bright white in the CPC palette
  startupCheck(host, host.installTick(real_int50), "cpc", __LINE__, "!install_int_ex(real_int50, BPS_TO_TIMER(50))");
  owner.cpc().reset();
  picture.toggleScanlines();
  stepper.pacing().defaults();
}

bool FrameLoop::shutdown() {
  // A video still recording is completed and given its name.
  stepper.video().stop();
  // Kept until the end: a failed save does not cut the rest of the shutdown short.
  const bool saved = owner.close();
  soundOutput.stop(host);
  picture.shutdown();
  Log::line("CPC: shutdown");
  host.removeTick();
  const Pacing& pacing = stepper.pacing();
  Log::printf("CPC: total frames %lu, average relative speed = %4.2f\n", static_cast<unsigned long>(pacing.frames()),
              Pacing::relativeSpeed(pacing.frames(), pacing.ticksAtQuit()));
  return saved;
}
