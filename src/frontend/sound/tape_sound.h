// TapeSound: the tape's signal as it is heard under the sound chip.
//
// While the cassette motor runs the level at the read head (a square wave
// of the tape's pulses, and a steady level between blocks) is mixed quietly
// into the sound chip's samples, as the CPC's cassette input leaks into its
// amplifier: users expect to hear a load. The input is AC-coupled, as a
// cassette's signal is: a one-pole high-pass of a few milliseconds lets the
// pulses through and lets a steady level (between blocks, a motor at rest)
// settle to 0 rather than sit at an offset. Its level fades in over
// fadeSeconds when the motor starts and out when it stops, so that neither
// steps the sound (a click at every block a loader reads).
#pragma once

#include <cstddef>
#include <cstdint>

// The tape's signal over a frame (the level at the read head, as times at
// which it changed).
struct TapeSignal {
  bool level = false;               // at the frame's start
  const uint64_t* edges = nullptr;  // the times it changed, in order (units since power-on)
  std::size_t count = 0;
};

class TapeSound {
public:
  static constexpr int16_t level = 2048;      // about -24 dB of the full scale
  static constexpr double fadeSeconds = 0.02;
  static constexpr double couplingSeconds = 0.004;  // the high-pass's time constant

  // Adds the tape's sound to a frame of interleaved stereo samples made at
  // sampleRate, the frame running from `start` to `end` (machine units);
  // tape is null while the tape is not heard (the motor stopped): what was
  // heard fades out. Costs nothing once it has faded.
  void mix(int16_t* samples, std::size_t frames, double sampleRate, uint64_t start, uint64_t end,
           const TapeSignal* tape);
  // Silent from now on, without a fade (a new machine, the sound off).
  void reset();
  bool active() const { return gain > 0 || tapeHeard; }

private:
  bool tapeHeard = false;
  bool lastLevel = false;
  double gain = 0;      // the fade, 0-1
  double filtered = 0;  // the high-pass's output
};
