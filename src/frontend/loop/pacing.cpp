#include "frontend/loop/pacing.h"

#include <algorithm>

std::atomic<uint8_t> tickFlag{0};
std::atomic<uint32_t> tickCount{0};

void real_int50() {
  tickFlag.store(1, std::memory_order_relaxed);
  tickCount.fetch_add(1, std::memory_order_relaxed);
}

void Pacing::defaults() {
  limit = true;
  sync = true;
  skip = 0;
  pause = false;
}

void Pacing::start() {
  phase = 0;
  frameCount = 0;
  speedTicks = speedFrames = 0;
  speedPercent = -1;
  secondAtRealTime = false;
  lastSecondSlow = -1;
  owed = 0;
  ticksStepped = tickBase = frameBase = 0;
  based = false;
}

bool Pacing::noteTicksPassed(uint32_t ticks, bool realTime) {
  const uint32_t passed = ticks - ticksStepped;
  ticksStepped = ticks;
  const bool hold = passed >= holdTicks;
  if (hold) interruptSpeed();
  // The counts at a tick step the loop reached in time are the base (the
  // frame of the next tick, run before this step, is in frameCount).
  if (hold || !realTime || !based) {
    based = realTime && !hold;
    // Counted afresh from here: what came before is not owed.
    owed = 0;
    tickBase = ticks;
    frameBase = frameCount;
    return hold;
  }
  // One frame per tick since the base: what is missing is owed, up to
  // catchUpTicks (the rest is lost, and the base moves on with it).
  const uint32_t behind = (ticks - tickBase) - (frameCount - frameBase);
  if (static_cast<int32_t>(behind) <= 0) {
    owed = 0;
  } else {
    owed = std::min(behind, catchUpTicks);
    tickBase += behind - owed;
  }
  return false;
}

bool Pacing::catchUpFrame() {
  if (owed == 0 || !waitsForTicks()) return false;
  --owed;
  return true;
}

bool Pacing::drawDecision(bool tickPending) const {
  if (fastNow) return tickPending && fastPhase == 0;
  if (sync) return tickPending && phase == 0;
  return frameCount % 50 == 0;
}

void Pacing::advanceSkipPhase() {
  fastPhase = fastPhase >= 9 ? 0 : static_cast<uint8_t>(fastPhase + 1);
  if (skip > phase) ++phase;
  else phase = 0;
}

int Pacing::measureSpeed(uint32_t ticks) {
  if (ticks - speedTicks >= 50) {
    speedPercent = static_cast<int>((static_cast<uint64_t>(frameCount - speedFrames) * 100 + (ticks - speedTicks) / 2) /
                                    (ticks - speedTicks));
    // A second without a frame was held up (a dialog, a stopped process), not slow.
    const bool slow = secondAtRealTime && frameCount != speedFrames && speedPercent < slowPercent;
    lastSecondSlow = slow ? speedPercent : -1;
    secondAtRealTime = true;
    speedTicks = ticks;
    speedFrames = frameCount;
  }
  return speedPercent;
}

double Pacing::relativeSpeed(uint32_t frames, uint32_t ticks) {
  // A quit at the very first tick step, before a second tick arrived, has
  // run for less than one tick: count it as one rather than divide by zero.
  if (ticks == 0) ticks = 1;
  return static_cast<double>(frames) / static_cast<double>(ticks);
}
