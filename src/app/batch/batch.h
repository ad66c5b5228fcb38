// zuno-batch: the emulated machine on the headless host, run as fast as the
// processor allows and driven by a list of steps from the command line.
//
//   zuno-batch [OPTION...] STEP...
//
// Options (--roms, --disk-a, --disk-b, --log ...) set the run up; they are
// one table in batch_main.cpp. Steps run in order on one machine. Each
// subsystem contributes a table of steps (BatchStep); the runner looks a
// step up by name in all of them, once, while it reads the command line, so
// a run of any number of steps takes time in proportion to their number.
// Exit status: 0 success, 1 a failed expectation (or --fail-at reached), 2 a usage error or a
// firmware, disk or log file that cannot be used, 3 (diskNotSavedStatus) a
// changed disk that could not be written back to its file at the end, or a
// tape recording or a video that could not be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/loop/frame_loop.h"
#include "frontend/sound/wav_writer.h"
#include "frontend/video/video_writer.h"
#include "frontend/host/headless_host.h"

constexpr int batchOk = 0;
constexpr int batchFailed = 1;
constexpr int batchUsage = 2;

struct BatchContext {
  HeadlessHost host;
  FrameLoop loop{host};
  // The sound recording (--wav), and whether the sound is mixed to mono.
  WavWriter wav;
  bool mono = false;
  // The video recording (--video), and whether one failed during the run.
  VideoWriter video;
  bool videoFailed = false;
  // Frames emulated by the batch steps so far, the emulated time they took
  // (in the machine's 1 us units: a frame lasts as long as the CRTC makes
  // it), and when the run began.
  uint64_t frames = 0;
  uint64_t units = 0;
  double startSeconds = 0;
  // Set when the machine's own controls asked to quit (F10 through --key).
  bool quit = false;
  // Set when a breakpoint stopped the machine (debug_steps.cpp): the step
  // running ends, the stop is reported and the next step goes on.
  bool breakHit = false;
  // The character queue (--type, --paste, --run): the frame loop's own,
  // which types at every tick step, whatever step runs the frames.
  Typist& typist() { return loop.input().typist; }
  // For each step, whether a later step will look at the picture of the
  // frames it emulates (see batchPictureWanted), and the step running.
  std::vector<bool> pictureWanted;
  std::size_t current = 0;
};

struct BatchStep {
  const char* name;  // "--frames"
  bool takesArgument;
  const char* help;  // "N: emulate N frames"
  // Returns batchOk to go on, or the exit status to stop with.
  int (*run)(BatchContext& context, const char* argument);
};

// Step tables, each ended by an entry whose name is null.
extern const BatchStep machineSteps[];
extern const BatchStep videoSteps[];
extern const BatchStep keyboardSteps[];
extern const BatchStep diskSteps[];
extern const BatchStep snapshotSteps[];
extern const BatchStep soundSteps[];
extern const BatchStep tapeSteps[];
extern const BatchStep runSteps[];
extern const BatchStep debugSteps[];
extern const BatchStep rewindSteps[];

// The debugger (debug_steps.cpp). Before every frame it watches the machine
// while a breakpoint or a run goal is set; after the frame, true when it
// stopped the machine (breakHit set when a breakpoint did). After a step
// that a breakpoint ended, the report (the reason, registers, code, stack)
// and the status to go on with (batchFailed for --fail-at). The symbols
// file (--symbols), read before the first step.
void batchDebugBeforeFrame(BatchContext& context);
bool batchDebugAfterFrame(BatchContext& context);
int batchDebugReport(BatchContext& context);
bool batchReadSymbols(const std::string& path, std::string& cause);

// The tape deck's recording (tape_steps.cpp): after every frame, what the
// CPC recorded goes to its file; at the end of the run the file is closed
// (false when the recording could not be written).
void batchTapeFrame(BatchContext& context);
bool batchTapeEnd(BatchContext& context);

// The signal (SIGINT, SIGTERM) that asked the run to stop, or 0. The frame
// running when it came is finished; no frame starts after it, the steps
// end without their own verdict, and the run ends as at its last step
// (disks written back, the recording closed), with status 128 + the signal.
// A second signal ends the process at once.
int batchStopSignal();
// Makes SIGINT and SIGTERM stop the run so; the signal's name for messages.
void catchStopSignals();
const char* stopSignalName(int signal);

// Emulates one frame and its tick step (the input events taken: keyboard
// scan with the typist's keys, and controls), as the frame loop does with the speed limiter on, waiting for the tick whatever
// the limiter says; while the machine is paused (the Pause key) only the tick
// step runs. The frame is drawn only when draw is set. Returns false when the
// controls asked the machine to quit, or a signal asked the run to stop
// (then without emulating the frame).
bool batchFrame(BatchContext& context, bool draw);

// The frame's sound into the recording, if any (after every frame).
void batchTakeSound(BatchContext& context);
// Ends the recording, if any.
void batchEndSound(BatchContext& context);

// The video recording (video_steps.cpp): after every frame emulated, its
// picture (always drawn while recording) and sound, before the sound goes to
// the WAV recording; at the end of the run the file is completed (false,
// after saying why, when it could not be written).
void batchVideoFrame(BatchContext& context);
bool batchEndVideo(BatchContext& context);

// Puts a DSK file into a drive (a 464 gets the DDI-1 first) or a tape into
// the deck (PLAY pressed when play is set), as --insert-a and --tape do;
// batchOk, or the status to stop with after the cause was printed.
int batchInsertDisk(BatchContext& context, int drive, const char* path);
int batchInsertTape(BatchContext& context, const char* path, bool play);

// Emulates frames until the typist has typed all its text, the characters
// typed as key events included (the keys that type none follow at the next
// ticks). False, with a
// message, when it made no progress in 3000 frames (the firmware reads no
// keys) or the machine quit.
bool batchTypeAll(BatchContext& context, const char* step);

// Seconds on a monotonic clock.
double batchClock();

// The largest count a step takes (--frames): about 23 days of CPC time.
constexpr unsigned long batchMaxCount = 100000000;

// True when the picture of the frames about to be emulated may be looked at:
// a --screenshot step comes later, with no --frames or --until step before it.
// A step that emulates frames draws its last one when this holds.
bool batchPictureWanted(const BatchContext& context);
