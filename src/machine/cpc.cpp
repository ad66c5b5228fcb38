#include "machine/cpc.h"

#include <cstdio>

#include "frontend/log.h"
#include "machine/memory_map.h"
#include "frontend/startup_check.h"
#include "chips/fdc.h"
#include "frontend/host.h"
#include "chips/ppi.h"
#include "chips/crtc.h"
#include "chips/gate_array.h"
#include "frontend/renderer.h"
#include "chips/z80/z80.h"

std::atomic<uint8_t> tickFlag{0};
std::atomic<uint32_t> tickCount{0};

Machine machine;

void real_int50() {
  tickFlag.store(1, std::memory_order_relaxed);
  tickCount.fetch_add(1, std::memory_order_relaxed);
}

void Machine::init(const char* romDir) {
  memoryMap.init(romDir);
  renderer.init();
  fdc.init();
  crtc = Crtc{};
  gateArray = GateArray{};
  ppi.init();
  z80.init();
  host().installMouse();
  host().setDialogColours(20, 11);  // black on bright white in the CPC palette
  startupCheck(host().installTick(real_int50), "cpc", __LINE__,
               "!install_int_ex(real_int50, BPS_TO_TIMER(50))");
  reset();
  renderer.toggleScanlines();
  frameLoop.paused = 0;
  frameLoop.frameSkip = 0;
  frameLoop.limitSpeed = 1;
  frameLoop.syncDraw = 1;
}

void Machine::reset() {
  z80.reset();
  fdc.reset();
  memoryMap.reset();
}

void Machine::shutdown() {
  z80.shutdown();
  ppi.shutdown();
  fdc.shutdown();
  renderer.shutdown();
  Log::line("CPC: shutdown");
  host().removeTick();
  memoryMap.free();
  Log::printf("CPC: total frames %lu, average relative speed = %4.2f\n",
              static_cast<unsigned long>(frameLoop.frameCount),
              FrameLoop::relativeSpeed(frameLoop.frameCount, frameLoop.ticksAtQuit));
}
