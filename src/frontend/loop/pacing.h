// Pacing: how the frame loop spends real time, and what it counts.
//
// The settings the user switches: the speed limiter (F3: wait for a 50 Hz
// tick after every frame), the draw rule (Print Screen: draw on ticks, or one
// frame in 50), the frame skip (keypad minus and plus: ticks without drawing
// between drawn ticks) and the pause. The counts: frames emulated since the
// loop started, the tick of the quit request, and the speed over the last
// second of ticks for the window title.
#pragma once

#include <cstdint>

class Pacing {
public:
  // The start-up settings: limiter on, draw on ticks, no frame skip, running.
  void defaults();
  // The counts back to 0 at the start of the run.
  void start();

  bool limitSpeed() const { return limit; }
  bool syncDraw() const { return sync; }
  uint8_t frameSkip() const { return skip; }
  uint8_t skipPhase() const { return phase; }
  bool paused() const { return pause; }
  void setLimitSpeed(bool on) { limit = on; }
  void setSyncDraw(bool on) { sync = on; }
  void setFrameSkip(uint8_t ticks) { skip = ticks; }
  void setPaused(bool on) { pause = on; }

  // Whether the frame just emulated is drawn: on a tick at the start of the
  // skip cycle, or (one frame in 50) every 50th frame.
  bool drawDecision(bool tickPending) const;
  // One tick further in the skip cycle.
  void advanceSkipPhase();

  uint32_t frames() const { return frameCount; }
  void countFrame() { ++frameCount; }
  void setFrames(uint32_t count) { frameCount = count; }
  uint32_t ticksAtQuit() const { return quitTick; }
  void setTicksAtQuit(uint32_t tick) { quitTick = tick; }

  // The speed in % of real time, measured over each second of ticks; -1
  // before the first second has passed. Called with the tick count now.
  int measureSpeed(uint32_t ticks);
  // Frames per tick over a run; a run shorter than a tick counts as one tick.
  static double relativeSpeed(uint32_t frames, uint32_t ticks);

private:
  bool limit = true;
  bool sync = true;
  uint8_t skip = 0;
  uint8_t phase = 0;  // position in the skip cycle
  bool pause = false;
  uint32_t frameCount = 0;
  uint32_t quitTick = 0;
  int speedPercent = -1;
  uint32_t speedTicks = 0;  // the tick and frame counts when the current second began
  uint32_t speedFrames = 0;
};
