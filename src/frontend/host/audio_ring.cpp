/*
 * Copies frames in and out of a circular buffer in at most two runs, before and after its wrap,
 * tracking only the oldest frame and the number held.
 */
#include "frontend/host/audio_ring.h"

#include <algorithm>
#include <cstring>

void AudioRing::resize(std::size_t capacityFrames) {
  samples.assign(capacityFrames * 2, 0);
  clear();
}

std::size_t AudioRing::write(const int16_t* frames, std::size_t count) {
  const std::size_t size = capacity();
  count = std::min(count, size - stored);
  std::size_t done = 0;
  while (done < count) {
    // With no capacity count is 0, so this never divides by zero. Size 8, first 6, stored 1, count
    // 3: one frame goes to 7, then two to 0.
    const std::size_t at = (first + stored) % size;
    const std::size_t run = std::min(count - done, size - at);
    std::memcpy(&samples[at * 2], frames + done * 2, run * 2 * sizeof(int16_t));
    stored += run;
    done += run;
  }
  return count;
}

std::size_t AudioRing::read(int16_t* out, std::size_t count) {
  const std::size_t size = capacity();
  count = std::min(count, stored);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t run = std::min(count - done, size - first);
    if (out) std::memcpy(out + done * 2, &samples[first * 2], run * 2 * sizeof(int16_t));
    first = (first + run) % size;
    stored -= run;
    done += run;
  }
  if (stored == 0) first = 0;
  return count;
}
