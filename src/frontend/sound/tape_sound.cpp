/*
 * Adds the tape's square wave to the sound chip's samples in place. mix() runs once per block: it
 * finds the level at each output frame from the edge times, passes its changes through a high-pass
 * filter and scales the result by the fade. The level, filter and gain carry over between calls,
 * so blocks join without a step.
 */
#include "frontend/sound/tape_sound.h"

#include <algorithm>
#include <cmath>

void TapeSound::reset() {
  tapeHeard = false;
  gain = 0;
  filtered = 0;
}

void TapeSound::mix(int16_t* samples, std::size_t frames, double sampleRate, uint64_t start, uint64_t end,
                    const TapeSignal* tape) {
  if (!tape && gain <= 0) {
    tapeHeard = false;
    return;
  }
  if (frames == 0 || !(sampleRate > 0)) return;
  if (tape && !tapeHeard) {
    // The motor started: the filter starts at rest on the level there is.
    lastLevel = tape->level;
    filtered = 0;
  }
  tapeHeard = tape != nullptr;
  const double step = 1.0 / (fadeSeconds * sampleRate);
  // At 44100 the fade takes 882 frames, and keep is exp(-1/176.4), about 0.9943.
  const double keep = std::exp(-1.0 / (couplingSeconds * sampleRate));
  const double units = end > start ? static_cast<double>(end - start) : 0;
  bool now = tape ? tape->level : lastLevel;
  std::size_t next = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (tape) {
      // With 1000 units over 4 frames the times are 0, 250, 500 and 750 after start, so an edge at
      // 300 is heard from frame 2. Two edges between neighbouring frames cancel out.
      const uint64_t t = start + static_cast<uint64_t>(units * static_cast<double>(i) / static_cast<double>(frames));
      while (next < tape->count && tape->edges[next] <= t) {
        now = !now;
        ++next;
      }
      gain = std::min(1.0, gain + step);
    } else {
      gain = std::max(0.0, gain - step);
    }
    // y[n] = k (y[n-1] + x[n] - x[n-1]): a step of the level passes whole,
    // a steady level decays to 0.
    const double change = now == lastLevel ? 0.0 : (now ? 2.0 * level : -2.0 * level);
    lastLevel = now;
    filtered = keep * (filtered + change);
    const int add = static_cast<int>(std::lround(filtered * gain));
    for (int side = 0; side < 2; ++side) {
      // The sum is made in int and clamped, so a loud sample saturates instead of wrapping round.
      const int v = samples[2 * i + side] + add;
      samples[2 * i + side] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
  }
}
