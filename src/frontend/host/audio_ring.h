// AudioRing: the sound waiting for the host's sound device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A queue of interleaved 16-bit stereo frames in a buffer of fixed size,
// filled by the front end and emptied by a sound device. Frames that do not
// fit are dropped. Not thread-safe: a host that empties it from another
// thread guards it with a lock.
class AudioRing {
public:
  explicit AudioRing(std::size_t capacityFrames = 0) { resize(capacityFrames); }
  // Empties the ring and gives it room for capacityFrames frames.
  void resize(std::size_t capacityFrames);

  std::size_t capacity() const { return samples.size() / 2; }
  std::size_t level() const { return stored; }
  // Appends up to count frames; returns how many found room.
  std::size_t write(const int16_t* frames, std::size_t count);
  // Takes up to count frames into out (null: drops them); returns how many.
  std::size_t read(int16_t* out, std::size_t count);
  void clear() { first = stored = 0; }

private:
  std::vector<int16_t> samples;  // two per frame
  std::size_t first = 0;         // frame index of the oldest frame
  std::size_t stored = 0;        // frames held
};
