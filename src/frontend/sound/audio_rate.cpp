#include "frontend/sound/audio_rate.h"

#include <algorithm>
#include <cmath>

namespace {
// Tuned on a simulated device taking blocks of 1,024 frames whose clock is
// 0.3 % off, with the host's frame timer jittering by 4 ms: the rate changes by
// under 0.05 % from one frame to the next (under 0.08 % with blocks of 2,048),
// and a level far off the target is back within 15 % of it in 20 seconds.
constexpr double smoothing = 1.0 / 32;  // weight of a new measurement
constexpr double proportional = 0.03;   // correction per relative level error
constexpr double integral = 1e-4;       // learnt per frame and relative error
}  // namespace

AudioRateControl::AudioRateControl(double nominalRate, double latencySeconds)
    : nominal(nominalRate > 0 ? nominalRate : 44100.0),
      target(std::max(1.0, nominal * (latencySeconds > 0 ? latencySeconds : defaultLatency))),
      currentRate(nominal) {}

void AudioRateControl::reset() {
  smoothedError = 0;
  learnt = 0;
  currentRate = nominal;
}

double AudioRateControl::update(double queuedFrames) {
  if (!std::isfinite(queuedFrames)) return currentRate;
  // Beyond twice the target the error counts as 1: a flooded buffer is the
  // front end's to flush, and one bad reading must not wind up the control.
  const double error = std::clamp((queuedFrames - target) / target, -1.0, 1.0);
  smoothedError += (error - smoothedError) * smoothing;
  learnt = std::clamp(learnt + integral * smoothedError, -maxCorrection, maxCorrection);
  const double correction = std::clamp(-(proportional * smoothedError + learnt), -maxCorrection, maxCorrection);
  currentRate = nominal * (1.0 + correction);
  return currentRate;
}
