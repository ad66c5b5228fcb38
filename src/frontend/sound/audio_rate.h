// AudioRateControl: keeps an audio device's buffer at a steady level while
// the emulation, not the device, sets the pace.
//
// The machine runs 50 frames per second on the host's timer; the sound
// device plays at its own crystal's idea of 44,100 frames per second, a
// little faster or slower. Generated at exactly the nominal rate, the sound
// would pile up in the device's buffer (latency grows without end) or drain
// it (gaps). Once per emulated frame the front end reports how many frames
// wait in the device's buffer, always at the same point of its frame (after
// queuing the frame's sound); the control answers the rate to generate the
// next frame at: the nominal rate corrected by at most 0.5 %, far too little
// to hear as a change of pitch.
//
// A proportional-integral control of the level, smoothed over a few frames
// since devices take sound in blocks: the proportional part pulls the level
// back to the target, the integral part learns the clocks' steady difference.
// The front end starts the device with targetFrames() of silence queued and
// calls reset() after anything that breaks the flow (pause, limiter off, a
// stall that emptied or flooded the buffer) before priming it again.
#pragma once

class AudioRateControl {
public:
  static constexpr double maxCorrection = 0.005;  // +-0.5 % of the nominal rate
  static constexpr double defaultLatency = 0.075;  // seconds of sound kept queued

  explicit AudioRateControl(double nominalRate = 44100.0, double latencySeconds = defaultLatency);

  // Once per emulated frame: the frames queued in the device, written but not
  // yet played. Returns the rate for the next frame's sound.
  double update(double queuedFrames);

  double rate() const { return currentRate; }
  double nominalRate() const { return nominal; }
  // The level the control holds: what to queue before the device starts.
  double targetFrames() const { return target; }
  // Forgets the measured level and the learnt clock difference.
  void reset();

private:
  double nominal;
  double target;
  double currentRate;
  double smoothedError = 0;  // (level - target) / target, averaged
  double learnt = 0;         // the integral part: the clocks' difference
};
