// Runner: the machine run frame by frame against the 50 Hz tick.
//
// Real time enters only through the tick: with the speed limiter on the
// runner waits for a tick after every frame; without it, or while a load
// runs fast (the tape moving or the disk drive working, nothing heard), it
// runs frames as fast as the PC allows and draws only some of them
// (pacing.h). Each frame is emulated, its sound handed to the sound output
// (the tape's signal mixed in while the tape moves) and presented by the
// draw rule. When a tick has come, the tick step takes the host's input
// events, scans the keyboard, has the controls acted on (commands.h), brings
// the tape's recording and the status display up to date, writes changed
// disks back once the motor has stopped, and lets the sound output follow.
// The machine itself (machine/cpc.h) counts time in units of 1 us and knows
// nothing of any of this.
#pragma once

#include <atomic>
#include <cstdint>

#include "frontend/loop/pacing.h"
#include "frontend/sound/tape_sound.h"
#include "frontend/loop/video_recording.h"

class Commands;
class DebugWindow;
class Host;
class KeyboardInput;
class Renderer;
class Session;
class SoundOutput;
class StatusDisplay;
struct SoundSettings;

class Runner {
public:
  Runner(Host& host, Session& session, Commands& commands, Renderer& renderer, SoundOutput& sound,
         StatusDisplay& status, KeyboardInput& input, DebugWindow& debug);

  // Runs frames until the quit control is used.
  void run();

  // One step of the run: a frame emulated (unless paused or held by the
  // debugger) and presented, then, when a tick has come, the tick step. The
  // frame is drawn by the draw rule, or as `draw` says when given. With
  // waitAlways the runner waits for a tick after the frame even with the
  // speed limiter off. Returns true when quit was asked.
  bool step(const bool* draw = nullptr, bool waitAlways = false);

  // The pieces of run(), in the order it uses them.
  void start();               // logs "CPC: running...", waits for the first tick
  void emulateFrame();        // one frame of the machine, and its sound
  void waitForTick();         // until tickFlag is set; it stays set
  bool drawDecision() const;  // whether the frame just emulated is drawn
  bool tickStep();            // keyboard scan and controls; true when quit was asked
  // The controls pressed since the last tick, acted on in order, and the
  // rest of the tick's work (the tape, the speed, the status display); true
  // when quit was asked.
  bool tickControls();
  // The keyboard matrix from the input events, the typist and the joysticks.
  void scanKeys();

  // Speed limiter, draw rule, frame skip, pause, fast loading and the counts.
  Pacing& pacing() { return pacer; }
  // The video recording (Shift+F12): while it records every frame is drawn
  // and goes into it.
  VideoRecording& video() { return videoCapture; }

  // The program starts the sound as its command line says; without it
  // (zuno-batch, tests) there is none.
  void startSound(const SoundSettings& settings);

private:
  // The machine does not run: paused, or the debugger shown.
  bool held() const;
  // Whether a load runs fast from this tick on.
  void decideFastLoading();

  Host& host;
  Session& session;
  Commands& commands;
  Renderer& renderer;
  SoundOutput& sound;
  StatusDisplay& status;
  KeyboardInput& input;
  DebugWindow& debug;
  Pacing pacer;
  VideoRecording videoCapture;
  bool slowSaid = false;  // the PC's slowness was told
  TapeSound tapeSound;    // the tape heard under the sound chip
  uint64_t tapeSoundTime = 0;  // the sound chip's time at the last frame's end
};
