#include "machine/cpc.h"
#include "frontend/log.h"
#include "frontend/host.h"
#include "chips/keyboard.h"
#include "chips/crtc.h"
#include "frontend/renderer.h"
#include "chips/z80/z80.h"

FrameLoop frameLoop;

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
  cycleCarry = 0;
}

void FrameLoop::emulateFrame() {
  // The line step comes first, so the line on which the frame ends still
  // gets its Z80 run before the loop sees the flag.
  while (!crtc.endOfFrame) {
    crtc.lineStep();
    cycleCarry = z80.run(crtc.HTotal() + 1 + cycleCarry);
  }
  crtc.endOfFrame = false;
  crtc.frameEnd();
  ++frameCount;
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
  keyboard.scan();
  return tickControls();
}

void FrameLoop::run() {
  start();
  for (;;) {
    if (!paused) {
      emulateFrame();
      finishFrame();
    }
    if (!tickFlag.load(std::memory_order_relaxed)) {
      // A paused machine waits here for the next tick without burning a core.
      if (paused) host().idle();
      continue;
    }
    if (tickStep()) break;
  }
}

double FrameLoop::relativeSpeed(uint32_t frames, uint32_t ticks) {
  // A quit at the very first tick step, before a second tick arrived, has
  // run for less than one tick: count it as one rather than divide by zero.
  if (ticks == 0) ticks = 1;
  return static_cast<double>(frames) / static_cast<double>(ticks);
}
