// What every step asks of the run: whether a signal asked it to stop, and
// whether the picture of the frames it emulates is wanted.
#include <unistd.h>

#include <csignal>

#include "app/batch/batch.h"

namespace {

// Ctrl+C or a CI job's timeout: the first signal lets the run end as at its
// last step, so that what the CPC wrote is kept; a second ends it at once.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) {
  if (stopSignal != 0) _exit(128 + signal);
  stopSignal = signal;
}

}  // namespace

void catchStopSignals() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

int batchStopSignal() { return stopSignal; }

const char* stopSignalName(int signal) { return signal == SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM"; }

bool batchPictureWanted(const BatchContext& context) {
  return context.current < context.pictureWanted.size() && context.pictureWanted[context.current];
}
