// FrameLoop: the machine on the host, paced against the 50 Hz tick.
//
// The front end as the window program, zuno-batch, the benchmarks and the
// tests use it: it brings the machine up on the host it is given (firmware,
// renderer, keyboard, mouse, the 50 Hz tick) and shuts it down with the
// run's statistics. In between the work is done by three parts, reached
// through their accessors:
//   session   the machine and what is put into it: model changes, disks,
//             the tape deck, snapshots (session.h)
//   runner    frames and ticks: stepping, pacing, fast loading (runner.h)
//   commands  what each of the emulator's controls does, the settings,
//             auto-run and paste, the debugger's keys (commands.h)
// on the devices they share, which the loop owns:
//   renderer  the picture (video/renderer.h)
//   sound     the sound device (sound/sound_output.h)
//   status    the overlay, the window title, the drive light (status.h)
//   input     keys, characters, buttons and gamepads: the CPC's keyboard
//             matrix, the typist and the emulator's controls
//             (controls/keyboard_input.h)
//   debug     the debugger over the picture, Ctrl+F9 (debug_window.h)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/controls/keyboard_input.h"
#include "frontend/loop/commands.h"
#include "frontend/loop/debug_window.h"
#include "frontend/loop/runner.h"
#include "frontend/loop/session.h"
#include "frontend/loop/status.h"
#include "frontend/media/firmware.h"
#include "frontend/sound/sound_output.h"
#include "frontend/video/renderer.h"
#include "machine/cpc.h"

class Host;

// The exit status of both programs when a changed disk could not be written
// back to its own file at the end (its changes went to an unsaved copy).
constexpr int diskNotSavedStatus = 3;

// The device trace asked for by ZUNO_TRACE=<scan lines> (0: 2^32), writing
// into the log; null when the variable does not hold a number.
std::unique_ptr<Trace> traceFromEnvironment();

class FrameLoop {
public:
  // Runs on this host, which must outlive the loop.
  explicit FrameLoop(Host& host);
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  // Brings the machine up on the host in its fixed order; ROM files come
  // from romDir (a firmware that cannot be loaded is fatal, see
  // readFirmware). The trace, if any, must outlive the machine.
  void startUp(const char* romDir = "ROM", Trace* trace = nullptr);
  // The same with the firmware already read (and config.trace set) from
  // romFolder, where another model's firmware is read too; a Plus model's
  // cartridge read from cartridgeFile ("": the system cartridge).
  void startUp(CpcConfig config, const std::string& romFolder = "ROM", const std::string& cartridgeFile = "");
  // Ends the run: changed disks are written back first (the disk shelf's
  // writeBackAtQuit) and the tape's recording closed, then the host's tick
  // is removed and the machine freed. False when a changed disk could not
  // be written to its own file or the recording could not be written (see
  // unsavedWork()).
  bool shutdown();
  // What could not be saved at shutdown, a sentence each.
  std::vector<std::string> unsavedWork() const { return owner.unsavedWork(); }

  // The running machine (the session's).
  Cpc& cpc() { return owner.cpc(); }

  Session& session() { return owner; }
  Runner& runner() { return stepper; }
  Commands& commands() { return controls; }

  Renderer& renderer() { return picture; }
  SoundOutput& sound() { return soundOutput; }
  StatusDisplay& status() { return statusDisplay; }
  KeyboardInput& input() { return keyboardInput; }
  DebugWindow& debug() { return debugWindow; }

private:
  Host& host;
  Renderer picture;
  SoundOutput soundOutput;
  StatusDisplay statusDisplay;
  KeyboardInput keyboardInput;
  DebugWindow debugWindow;
  Session owner;
  Runner stepper;
  Commands controls;
};
