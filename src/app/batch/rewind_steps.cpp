// zuno-batch's step back in time.
//
//   --rewind SECONDS   the machine goes back SECONDS (50 frames a second) in
//                      the states it kept: to the state at or before that
//                      frame, then on to the frame itself, its picture the
//                      one drawn then; asked further back than what is kept,
//                      it goes to the oldest state and says so
//
// The states are kept from the first frame on when the run has a --rewind
// step (60 s of them, or --rewind-keep SECONDS: batch_main.cpp).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/batch/batch.h"

namespace {

int rewindStep(BatchContext& context, const char* argument) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(argument, &end);
  if (end == argument || *end != '\0' || errno != 0 || !(seconds >= 0) || seconds > 86400) {
    std::fprintf(stderr, "zuno-batch: --rewind takes the seconds to go back, 0 to 86400 (2.5 is allowed), not '%s'\n",
                 argument);
    return batchUsage;
  }
  const auto frames = static_cast<uint64_t>(std::llround(seconds * StateHistory::framesPerSecond));
  FrameLoop& loop = context.loop;
  const Rewind::Outcome out = loop.session().rewind().goBack(loop.cpc(), loop.renderer(), frames);
  if (!out.ok) {
    std::fprintf(stderr, "zuno-batch: --rewind %s: %s\n", argument, out.message.c_str());
    return batchFailed;
  }
  // From the state to the frame asked for; the last one drawn when a
  // screenshot will look at it.
  const bool pictureWanted = batchPictureWanted(context);
  for (uint64_t i = 0; i < out.short_; ++i)
    if (!batchFrame(context, pictureWanted && i + 1 == out.short_)) {
      context.quit = true;
      return batchOk;
    }
  if (out.short_ == 0) loop.renderer().present(true, true);
  if (out.oldest) std::fprintf(stderr, "zuno-batch: --rewind %s: %s\n", argument, out.message.c_str());
  return batchOk;
}

}  // namespace

const BatchStep rewindSteps[] = {
    {"--rewind", true,
     "SECONDS: go back SECONDS in the machine's kept states (to the oldest, said so, when less is kept)",
     rewindStep},
    {nullptr, false, nullptr, nullptr},
};
