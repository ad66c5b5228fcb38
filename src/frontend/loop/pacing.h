// Pacing: how the frame loop spends real time, and what it counts.
//
// The settings the user switches: the speed limiter (F3: wait for a 50 Hz
// tick after every frame), the draw rule (Print Screen: draw on ticks, or one
// frame in 50), the frame skip (keypad minus and plus: ticks without drawing
// between drawn ticks) and the pause. The counts: frames emulated since the
// loop started, the tick of the quit request, and the speed over the last
// second of ticks for the window title.
//
// Fast loading: while a tape plays or the disk drive is busy with a load
// (and the sound chip is silent), the frame loop runs as fast as the PC
// allows and draws five frames a second (fastTape / fastDisk switch it,
// --no-fast-tape, --no-fast-disk and Ctrl+F5); the frame loop decides at
// each tick whether a load is running (setLoadingFast).
//
// Stalls: ticks that came while the loop was held up (the PC busy with
// other programs, the window manager) are frames owed. Up to catchUpTicks
// of them are run at once, without waiting and without drawing, so that
// the machine, and its sound queued ahead of the device, are back at real
// time; a longer gap is a hold (a dialog, a change of window mode, the
// process stopped): its frames are not made up, and the second it fell in
// says nothing of the PC's speed.
//
// A PC too slow for real time: a second of ticks run at real time (the
// limiter on, no fast loading, not paused, no dialog, no hold) in which
// fewer frames than ticks were emulated is a slow second (slowSpeed): a
// slow PC falls behind a little at every frame, not all at once.
#pragma once

#include <atomic>
#include <cstdint>

// Shared with the tick handler, which may run on another thread: a pending
// tick, and the ticks counted since the run started.
extern std::atomic<uint8_t> tickFlag;
extern std::atomic<uint32_t> tickCount;

// The 50 Hz tick handler: sets tickFlag and counts the tick, nothing else.
void real_int50();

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
  bool fastTape() const { return tapeFast; }
  bool fastDisk() const { return diskFast; }
  void setFastTape(bool on) { tapeFast = on; }
  void setFastDisk(bool on) { diskFast = on; }
  bool loadingFast() const { return fastNow; }
  void setLoadingFast(bool on) { fastNow = on; }
  // Whether the loop waits for a tick after each frame.
  bool waitsForTicks() const { return limit && !fastNow; }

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

  // At each tick step, with the tick count now: while the machine runs at
  // real time, the frames missing for one a tick are owed (up to
  // catchUpTicks); a gap of holdTicks or more since the last tick step is
  // a hold: nothing is owed and the second is interrupted. Returns whether
  // it was a hold.
  static constexpr uint32_t catchUpTicks = 3;
  static constexpr uint32_t holdTicks = catchUpTicks + 1;
  bool noteTicksPassed(uint32_t ticks, bool realTime);
  // Whether a frame owed is run now instead of waiting for a tick (and
  // counts it as run).
  bool catchUpFrame();
  uint32_t framesOwed() const { return owed; }
  void forgetOwed() { owed = 0; }

  // The speed in % of real time, measured over each second of ticks; -1
  // before the first second has passed. Called with the tick count now.
  int measureSpeed(uint32_t ticks);
  // Once per tick, before measureSpeed: whether this tick ran at real time.
  void noteTick(bool realTime) { secondAtRealTime = secondAtRealTime && realTime; }
  // The current second does not count for slowSpeed (a dialog held the loop).
  void interruptSpeed() { secondAtRealTime = false; }
  // The speed of the last second measured when it was run at real time
  // throughout and fell below 95 %; -1 otherwise.
  int slowSpeed() const { return lastSecondSlow; }
  static constexpr int slowPercent = 95;
  // Frames per tick over a run; a run shorter than a tick counts as one tick.
  static double relativeSpeed(uint32_t frames, uint32_t ticks);

private:
  bool limit = true;
  bool sync = true;
  uint8_t skip = 0;
  uint8_t phase = 0;  // position in the skip cycle
  bool pause = false;
  bool tapeFast = true;
  bool diskFast = true;
  bool fastNow = false;
  uint8_t fastPhase = 0;  // draws while loading fast: one tick in 10
  bool secondAtRealTime = false;
  int lastSecondSlow = -1;
  uint32_t frameCount = 0;
  uint32_t owed = 0;          // frames to catch up
  uint32_t ticksStepped = 0;  // the tick count at the last tick step
  uint32_t tickBase = 0;      // the tick and frame counts the frames owed are counted from
  uint32_t frameBase = 0;
  bool based = false;  // they were taken since the run or real time began
  uint32_t quitTick = 0;
  int speedPercent = -1;
  uint32_t speedTicks = 0;  // the tick and frame counts when the current second began
  uint32_t speedFrames = 0;
};
