// The sound in the window program: the sound chip's samples, once per
// emulated frame, to the host's audio device.
//
// The 50 Hz tick is the master clock. With the speed limiter on the machine
// runs one frame per tick, so the sound of one frame must last one tick (20
// ms) on the device, whatever the device's crystal and the frame's length
// (19,968 units for the CPC's usual 312 lines of 64 us) make of it. After
// each frame the samples go to the host, the frames still waiting in the
// device are read back and AudioRateControl (audio_rate.h) answers a
// correction of at most 0.5 %; the next frame is generated at
//
//   device rate x 20,000 / (units per frame, averaged) x correction
//
// frames per second of machine time. The device starts with targetFrames()
// of silence queued and the level stays near it: no gaps, and a delay of 50
// ms plus whatever the device's driver keeps.
//
// The sound flows only while it is on (F6, --no-sound), a device was found,
// the machine runs (not paused) and the speed limiter is on (F3): at any
// other time nothing is fed and the sound chip's generation is off, so that
// the machine costs no more than without sound. When it flows again the
// rate control starts afresh and the device is primed again. A device that
// ran dry (a dialog held the loop, frames took too long) is primed again
// the same way; one that stopped taking sound (slow to start, held up) gets
// none once it holds twice the target, until its level is back at the
// target: the delay never grows beyond twice the target, and comes back at
// once rather than over the seconds a 0.5 % correction would take.
//
// While the sound is recorded (Ctrl+F10, sound_recording.h) each frame's
// samples also go into the WAV file, at the device's rate. With the sound
// off (F6) the recording goes on in silence, a tick's worth of it for each
// frame the machine runs in real time, so that it keeps the machine's
// time; while nothing is heard for another reason (paused, the speed
// limiter off, a fast load) nothing is written.
//
// Volume (--volume, 0-100) scales the samples; mono (--mono) is the sound
// chip's own mix of the internal speaker. zuno-batch and the tests that do
// not call start() have no sound output: the calls below then do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/psg.h"
#include "frontend/sound/audio_rate.h"
#include "frontend/sound/sound_recording.h"
#include "frontend/sound/tape_sound.h"

class Host;

struct SoundSettings {
  bool on = true;     // false: starts silent (--no-sound)
  bool mono = false;  // the internal speaker's mix on both sides (--mono)
  int volume = 100;   // 0-100 (--volume)
};

class SoundOutput {
public:
  // Machine units (1 us) in one tick of the 50 Hz timer.
  static constexpr double tickUnits = 20000;
  // The CPC's usual frame: 312 lines of 64 units.
  static constexpr double standardFrameUnits = 19968;

  // The program's sound, as the command line set it. With the sound on the
  // device is opened now; with it off, at the first F6. A device that
  // cannot be opened leaves the program silent, with one line in the log.
  void start(Host& host, const SoundSettings& settings);
  bool started() const { return isStarted; }

  // F6: the sound on or off. Returns what to say over the picture ("Sound
  // on", "Sound off", or "No sound device" when there is none).
  std::string toggle(Host& host);

  // At every tick step, after the controls: whether the sound flows now
  // (`running`: not paused and the speed limiter on). Starting it turns the
  // sound chip's generation on and primes the device; stopping it turns
  // generation off.
  void update(Host& host, Psg& psg, uint64_t soundTime, bool running);

  // After each emulated frame while the sound flows: the frame's samples to
  // the device, and the rate of the next frame's. soundTime is the machine's
  // (units since power-on) at the frame's end. A sound chip that is not
  // generating (a snapshot brought another machine) is set up afresh.
  // The tape's sound is in the samples already (the runner mixes it in
  // through TapeSound, tape_sound.h).
  void frame(Host& host, Psg& psg, uint64_t soundTime);
  static constexpr int16_t tapeLevel = TapeSound::level;

  // Ctrl+F10: starts a recording into a new file in folder (the device
  // opened for it if it was not yet), or stops the one running. Returns
  // what to say over the picture: the file and how it records, the file
  // and its length, or why nothing is recorded.
  std::string toggleRecording(Host& host, const std::string& folder);
  bool recording() const { return recorder.active(); }
  const SoundRecording& recordingNow() const { return recorder; }
  // True once after a failure stopped the recording, with what to say.
  bool takeRecordingNotice(std::string& text) { return recorder.takeNotice(text); }

  // Closes the device and a recording still running (at shutdown).
  void stop(Host& host);

  bool flowing() const { return isFlowing; }
  bool on() const { return isOn; }
  bool hasDevice() const { return deviceOpen; }
  int deviceRate() const { return rate; }
  const AudioRateControl& rateControl() const { return control; }
  // The rate the sound chip generates at now, in frames per second of
  // machine time.
  double generationRate() const { return lastRate; }

  // What happened so far: primings of the device (the first included),
  // frames whose sound was dropped because the device took none, and the
  // level the device reported after the last frame.
  uint64_t primes = 0;
  uint64_t droppedFrames = 0;
  std::size_t lastQueued = 0;
  // The device's dry spells met while the sound flowed (each primed again).
  uint64_t dryOutsSeen = 0;

  // The loop was held (a dialog, a window mode change, a stall longer than
  // the runner catches up): a dry-out found since the last tick step or at
  // the next frame is expected and not told.
  void excuse();
  // At each tick step, after excuse() if the loop was held: true once in
  // the run, after the first dry-out that was not excused; the front end
  // then says dryMessage() (what happened, what to do).
  bool takeDryNotice();
  std::string dryMessage() const;
  // Whether the last frame found the device dry and primed it again.
  bool restartedLastFrame() const { return restartedNow; }

private:
  bool openDevice(Host& host);
  void prime(Host& host);
  void configure(Psg& psg, uint64_t soundTime);
  double rateFor(double correction) const;
  void record(const Psg& psg);

  SoundSettings settings;
  bool isStarted = false;
  bool isOn = false;
  bool deviceTried = false;
  bool deviceOpen = false;
  bool isFlowing = false;
  bool realTime = false;  // the machine runs against the tick (update's `running`)
  bool flooded = false;  // dropping sound until the device's level is back
  int rate = 0;
  AudioRateControl control;
  const Psg* configured = nullptr;  // the sound chip last set up
  uint64_t lastSoundTime = 0;
  double frameUnits = standardFrameUnits;  // averaged over recent frames
  double lastRate = 0;
  uint64_t lastDryOuts = 0;  // the host's count at the last frame
  bool restartedNow = false;
  bool excused = false;
  bool dryPending = false;  // a dry-out not yet judged at a tick step
  bool drySaid = false;
  double queuedSum = 0;  // the level after each frame, for the log at stop
  std::size_t queuedMost = 0;
  uint64_t queuedFrames = 0;
  int32_t gain = 65536;         // volume, 65536 = 100 %
  std::vector<int16_t> scaled;  // the frame's samples at the volume
  SoundRecording recorder;
};
