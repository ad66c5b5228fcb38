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

// The feed of a sound device that plays fixed-size fragments (Allegro's
// audio stream): every free fragment the device gives back takes a whole
// fragment of sound from the ring and goes back to the device. A fragment
// is never padded with silence: one that would be stays free until more
// sound is queued, so that a short ring is heard as a gap only if the device
// really needs the sound before then, not one stream ahead.
//   Device: void* takeFree() (null: none free now); bool give(void* fragment)
// Returns the fragments given to the device.
template <class Device>
std::size_t feedFragments(AudioRing& ring, Device& device, std::size_t fragmentFrames) {
  std::size_t given = 0;
  while (ring.level() >= fragmentFrames) {
    void* fragment = device.takeFree();
    if (!fragment) break;
    ring.read(static_cast<int16_t*>(fragment), fragmentFrames);
    if (!device.give(fragment)) break;
    ++given;
  }
  return given;
}
