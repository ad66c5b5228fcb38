#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/batch/batch.h"
#include "app/command_line.h"

double batchClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool batchFrame(BatchContext& context, bool draw) {
  // A paused machine emulates nothing; its ticks still run the controls,
  // so Pause pressed again resumes it.
  if (batchStopSignal()) return false;
  const uint32_t before = context.loop.runner().pacing().frames();
  const Cpc* machine = &context.loop.cpc();
  const uint64_t unitsBefore = machine->lineStart;
  batchDebugBeforeFrame(context);
  // A video takes every frame's picture.
  if (context.video.isOpen()) draw = true;
  const bool quit = context.loop.runner().step(&draw, true);
  context.frames += context.loop.runner().pacing().frames() - before;
  // The emulated time, as the machine counts it. (Its tick step may have
  // brought another machine, which counts from its own start.)
  if (context.loop.session().hasMachine() && &context.loop.cpc() == machine && machine->lineStart >= unitsBefore)
    context.units += machine->lineStart - unitsBefore;
  if (context.loop.runner().pacing().frames() != before) batchVideoFrame(context);
  batchTakeSound(context);
  batchTapeFrame(context);
  if (!quit && context.loop.session().hasMachine() && batchDebugAfterFrame(context)) return false;
  return !quit;
}

namespace {

int framesStep(BatchContext& context, const char* argument) {
  unsigned long n = 0;
  if (!parseCount(argument, batchMaxCount, n)) {
    std::fprintf(stderr, "zuno-batch: --frames takes a count of 0 to %lu in digits, not '%s'\n", batchMaxCount,
                 argument);
    return batchUsage;
  }
  // Only the last frame is drawn, and only when a screenshot will look at it.
  const bool pictureWanted = batchPictureWanted(context);
  for (unsigned long i = 0; i < n; ++i)
    if (!batchFrame(context, pictureWanted && i + 1 == n)) {
      context.quit = true;
      break;
    }
  return batchOk;
}

int statsStep(BatchContext& context, const char*) {
  double wall = batchClock() - context.startSeconds;
  // Time as the machine counts it, in 1 us units: frames last as long as
  // the CRTC makes them (19968 us with the firmware's settings).
  double emulated = static_cast<double>(context.units) / 1e6;
  std::printf("frames=%llu emulated_s=%.6f wall_s=%.3f speed=%.1fx model=%s\n",
              static_cast<unsigned long long>(context.frames), emulated, wall, wall > 0 ? emulated / wall : 0.0,
              modelTraits(context.loop.cpc().model).number);
  std::fflush(stdout);
  return batchOk;
}

}  // namespace

const BatchStep machineSteps[] = {
    {"--frames", true, "N: emulate N frames, each followed by a tick step", framesStep},
    {"--stats", false,
     ": print the frames, the emulated seconds (as the machine counts them), the wall seconds, the speed and the "
     "model",
     statsStep},
    {nullptr, false, nullptr, nullptr},
};
