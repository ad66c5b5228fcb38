// zuno-batch: the emulated machine on the headless host, run as fast as the
// processor allows and driven by a list of steps from the command line.
//
//   zuno-batch [--roms DIR] [--disk-a FILE] [--disk-b FILE] [--log FILE] [--crtc 0|1] STEP...
//
// --crtc chooses the CRTC type the machine is built with (0 by default).
// Steps run in order on one machine. Each subsystem contributes a table of
// steps (BatchStep); the runner looks a step up by name in all of them.
// Exit status: 0 success, 1 a failed expectation, 2 usage or firmware error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/frame_loop.h"
#include "frontend/headless_host.h"

constexpr int batchOk = 0;
constexpr int batchFailed = 1;
constexpr int batchUsage = 2;

struct BatchContext {
  HeadlessHost host;
  FrameLoop loop;
  // Frames emulated by the batch steps so far, and when the run began.
  uint64_t frames = 0;
  double startSeconds = 0;
  // Set when the machine's own controls asked to quit (F10 through --key).
  bool quit = false;
  // The steps still to come after the one running, so a step can see
  // whether a later one will look at the picture.
  std::vector<std::pair<std::string, std::string>> remaining;
};

struct BatchStep {
  const char* name;      // "--frames"
  bool takesArgument;
  const char* help;      // "N: emulate N frames"
  // Returns batchOk to go on, or the exit status to stop with.
  int (*run)(BatchContext& context, const char* argument);
};

// Step tables, each ended by an entry whose name is null.
extern const BatchStep machineSteps[];
extern const BatchStep videoSteps[];
extern const BatchStep keyboardSteps[];
extern const BatchStep diskSteps[];

// Emulates one frame and its tick step (keyboard scan and controls), as the
// frame loop does with the speed limiter on, waiting for the tick whatever
// the limiter says; while the machine is paused (the Pause key) only the tick
// step runs. The frame is drawn only when draw is set. Returns false when the
// controls asked the machine to quit.
bool batchFrame(BatchContext& context, bool draw);

// Seconds on a monotonic clock.
double batchClock();

// True when the picture of the frames about to be emulated may be looked at:
// a --screenshot step comes later, with no --frames or --until step before it.
// A step that emulates frames draws its last one when this holds.
bool batchPictureWanted(const BatchContext& context);
