// The machine's spine: start-up, reset and shutdown of the emulated CPC 6128,
// the 50 Hz tick, and the frame loop that paces the emulation against it.
//
// Time inside the machine is counted in units of 1 us (one NOP, one CRTC
// character). A scan line is HTotal + 1 units; the frame loop runs one
// Crtc::lineStep and one Z80::run per line, carrying the Z80's overshoot from
// line to line, and ends a frame when the CRTC says so (VSync, or 350 lines).
// Real time enters only through the 50 Hz tick: with the speed limiter on the
// loop waits for a tick after every frame.
#pragma once

#include <atomic>
#include <cstdint>

// Shared with the tick handler, which may run on another thread: a pending
// tick, and the ticks counted since the frame loop started.
extern std::atomic<uint8_t> tickFlag;
extern std::atomic<uint32_t> tickCount;

// The 50 Hz tick handler: sets tickFlag and counts the tick, nothing else.
void real_int50();

class Machine {
public:
  // Brings the machine up in its fixed order; ROM files come from romDir.
  void init(const char* romDir = "ROM");
  void reset();
  void shutdown();
};

class FrameLoop {
public:
  // Runs frames until the quit control is used.
  void run();

  // The pieces of run(), in the order it uses them (zuno-batch drives them too).
  void start();                 // logs "CPC: running...", waits for the first tick
  void emulateFrame();          // line steps and Z80 runs until the CRTC ends the frame
  void waitForTick();           // until tickFlag is set; it stays set
  bool drawDecision() const;    // whether the frame just emulated is drawn
  void finishFrame();           // the limiter's wait, the draw decision and present
  bool tickStep();              // keyboard scan and controls; true when quit was asked
  void advanceSkipPhase();

  // User controls, once per tick (controls.cpp).
  void pollFunctionKeys();
  bool tickControls();
  void selectDisk(int drive);
  void updateTitle();           // the window title: disks in A and B, disk motor

  // The statistics line written at shutdown.
  static double relativeSpeed(uint32_t frames, uint32_t ticks);

  uint32_t frameCount = 0;   // emulated frames completed
  int32_t cycleCarry = 0;    // what the last line's Z80 run left of its budget (<= 0)
  uint32_t ticksAtQuit = 0;  // tickCount at the quit request
  uint8_t limitSpeed = 1;    // wait for a tick after every frame
  uint8_t syncDraw = 1;      // draw on ticks (else one frame in 50)
  uint8_t frameSkip = 0;     // ticks without drawing between drawn ticks
  uint8_t skipPhase = 0;     // position in the skip cycle
  uint8_t paused = 0;        // no frames are emulated

  // The watched control keys (controls.cpp), in the order tickControls
  // acts on them: pressed for the one tick at which a key went down, held
  // while it was down at the previous tick.
  static constexpr int controlKeyCount = 10;
  uint8_t keyPressed[controlKeyCount] = {};
  uint8_t keyHeld[controlKeyCount] = {};
  // The window title last set (disks and motor), so it is set only on change.
  char windowTitle[160] = {};
};

extern Machine machine;
extern FrameLoop frameLoop;
