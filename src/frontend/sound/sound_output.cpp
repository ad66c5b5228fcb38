// The sound in the program: the sound chip's samples to the host's audio
// stream (see sound_output.h).
#include "frontend/sound/sound_output.h"

#include <algorithm>
#include <cstring>

#include "frontend/host/host.h"
#include "frontend/files/log.h"

// ---------------------------------------------------------------------------
// SoundOutput

namespace {

// Frame lengths outside these (a CRTC programmed beyond sense) do not move
// the average the rate is taken from.
constexpr double shortestFrame = SoundOutput::standardFrameUnits / 4;
constexpr double longestFrame = SoundOutput::standardFrameUnits * 4;
constexpr double frameSmoothing = 1.0 / 8;  // weight of the last frame's length

}  // namespace

void SoundOutput::start(Host& host, const SoundSettings& wanted) {
  settings = wanted;
  settings.volume = std::clamp(settings.volume, 0, 100);
  gain = static_cast<int32_t>(settings.volume * 65536 / 100);
  scaled.assign(Psg::bufferFrames * 2, 0);
  isStarted = true;
  isOn = settings.on;
  if (isOn) openDevice(host);
}

bool SoundOutput::openDevice(Host& host) {
  if (deviceTried) return deviceOpen;
  deviceTried = true;
  int deviceRate = 0;
  std::string why;
  if (!host.openAudio(deviceRate, why)) {
    Log::printf("ZUNO: no sound device (%s); the emulator runs silent\n", why.c_str());
    return false;
  }
  if (deviceRate < Psg::minSampleRate || deviceRate > Psg::maxSampleRate) {
    host.closeAudio();
    Log::printf(
        "ZUNO: no sound device (the device plays at %d Hz, which the emulator cannot make); the emulator "
        "runs silent\n",
        deviceRate);
    return false;
  }
  deviceOpen = true;
  rate = deviceRate;
  control = AudioRateControl(rate);
  Log::printf("ZUNO: sound at %d Hz, %s, %.0f ms queued\n", rate, settings.mono ? "mono" : "stereo",
              control.targetFrames() * 1000.0 / rate);
  return true;
}

std::string SoundOutput::toggle(Host& host) {
  if (!isStarted) return "No sound";
  if (!openDevice(host)) return "No sound device";
  isOn = !isOn;
  return isOn ? "Sound on" : "Sound off";
}

double SoundOutput::rateFor(double correction) const { return rate * (tickUnits / frameUnits) * correction; }

void SoundOutput::configure(Psg& psg, uint64_t soundTime) {
  psg.setSoundOutput(rate, settings.mono);
  psg.clearSamples();
  lastRate = rateFor(control.rate() / control.nominalRate());
  psg.setSampleRate(lastRate);
  configured = &psg;
  lastSoundTime = soundTime;
}

void SoundOutput::prime(Host& host) {
  // Silence up to the target, less the frame about to come, so that the
  // level after that frame is the one the control holds.
  const double wanted = control.targetFrames() - rate * (tickUnits / 1e6);
  const std::size_t queued = host.audioQueued();
  std::size_t missing = wanted > static_cast<double>(queued) ? static_cast<std::size_t>(wanted) - queued : 0;
  std::fill(scaled.begin(), scaled.end(), 0);
  while (missing > 0) {
    const std::size_t now = std::min(missing, scaled.size() / 2);
    host.queueAudio(scaled.data(), now);
    missing -= now;
  }
  ++primes;
}

void SoundOutput::update(Host& host, Psg& psg, uint64_t soundTime, bool running) {
  if (!isStarted) return;
  realTime = running;
  const bool wanted = isOn && deviceOpen && running;
  if (wanted == isFlowing) return;
  isFlowing = wanted;
  if (wanted) {
    control.reset();
    flooded = false;
    frameUnits = standardFrameUnits;
    lastDryOuts = host.audioDryOuts();
    prime(host);
    configure(psg, soundTime);
  } else {
    psg.setSoundOutput(0, settings.mono);
    psg.clearSamples();
    configured = nullptr;
  }
}

void SoundOutput::record(const Psg& psg) {
  if (isFlowing && &psg == configured && psg.generating()) {
    recorder.write(psg.samples(), psg.sampleFrames());
  } else if (!isOn && realTime) {
    // F6 turned the sound off: a tick's silence keeps the recording in time.
    recorder.silence(static_cast<std::size_t>(rate * (tickUnits / 1e6) + 0.5));
  }
}

std::string SoundOutput::toggleRecording(Host& host, const std::string& folder) {
  if (recorder.active()) {
    const std::string said = recorder.stop();
    Log::printf("ZUNO: %s\n", said.c_str());
    return said;
  }
  if (!isStarted) return "No sound to record";
  if (!openDevice(host))
    return "Sound not recorded: there is no sound device (the recording is the device's sound; see the log)";
  std::string error;
  if (!recorder.start(folder, rate, error)) {
    Log::printf("ZUNO: sound not recorded: %s\n", error.c_str());
    return "Sound not recorded: " + error;
  }
  Log::printf("ZUNO: recording the sound into %s at %d Hz\n", recorder.path().c_str(), rate);
  return "Recording the sound into " + recorder.path() +
         (isOn ? std::string() : std::string(": silence while the sound is off (F6)"));
}

void SoundOutput::frame(Host& host, Psg& psg, uint64_t soundTime) {
  if (recorder.active()) record(psg);
  if (!isFlowing) return;
  if (&psg != configured || !psg.generating() || soundTime < lastSoundTime) {
    configure(psg, soundTime);
    return;
  }
  const double units = static_cast<double>(soundTime - lastSoundTime);
  lastSoundTime = soundTime;
  if (units >= shortestFrame && units <= longestFrame) frameUnits += (units - frameUnits) * frameSmoothing;

  const std::size_t frames = psg.sampleFrames();
  const std::size_t before = host.audioQueued();
  // The device ran dry since the last frame (a dialog, a stall longer than
  // the queue): it says so, or nothing at all is left. Allegro's stream
  // takes whole fragments, so a dry device may still hold a part of one:
  // the level alone does not tell.
  const uint64_t dryOuts = host.audioDryOuts();
  bool restart = before == 0 || dryOuts != lastDryOuts;
  lastDryOuts = dryOuts;
  restartedNow = false;
  if (static_cast<double>(before) > 2 * control.targetFrames()) flooded = true;
  if (flooded) {
    // The device took nothing for a while (it was slow to start, or held
    // up): the sound is dropped until what it has is down to the target,
    // rather than heard ever later.
    if (static_cast<double>(before) > control.targetFrames()) {
      droppedFrames += frames;
      psg.clearSamples();
      lastQueued = before;
      return;
    }
    flooded = false;
    restart = true;
  }
  if (restart) {
    // Start over from a device primed to the target: the queue is whole
    // again at once, rather than short for the seconds a 0.5 % correction
    // would take to fill it (and dry again at the next stall).
    control.reset();
    prime(host);
    restartedNow = true;
    ++dryOutsSeen;
    if (!excused) dryPending = true;
  }
  excused = false;
  const int16_t* samples = psg.samples();
  if (gain != 65536) {
    for (std::size_t i = 0; i < frames * 2; ++i) scaled[i] = static_cast<int16_t>((samples[i] * gain) >> 16);
    samples = scaled.data();
  }
  host.queueAudio(samples, frames);
  psg.clearSamples();

  lastQueued = host.audioQueued();
  queuedSum += static_cast<double>(lastQueued);
  queuedMost = std::max(queuedMost, lastQueued);
  ++queuedFrames;
  const double correction = control.update(static_cast<double>(lastQueued)) / control.nominalRate();
  lastRate = rateFor(correction);
  psg.setSampleRate(lastRate);
}

void SoundOutput::excuse() {
  excused = true;
  dryPending = false;
}

bool SoundOutput::takeDryNotice() {
  const bool notice = dryPending && !drySaid;
  dryPending = false;
  drySaid = drySaid || notice;
  return notice;
}

std::string SoundOutput::dryMessage() const {
  return "The sound ran dry: the PC held the emulator up for longer than the " +
         std::to_string(static_cast<int>(control.targetFrames() * 1000.0 / (rate > 0 ? rate : 1) + 0.5)) +
         " ms of sound queued; close the programs that keep the PC busy, or turn the sound off with F6";
}

void SoundOutput::stop(Host& host) {
  if (recorder.active()) Log::printf("ZUNO: %s\n", recorder.stop().c_str());
  if (deviceOpen && queuedFrames > 0)
    Log::printf("ZUNO: sound: %.0f ms queued ahead of the device after each frame on average, %.0f ms at most; "
                "ran dry %llu times\n",
                queuedSum / static_cast<double>(queuedFrames) * 1000.0 / rate,
                static_cast<double>(queuedMost) * 1000.0 / rate, static_cast<unsigned long long>(dryOutsSeen));
  if (deviceOpen) host.closeAudio();
  deviceOpen = false;
  isFlowing = false;
  configured = nullptr;
}

// ---------------------------------------------------------------------------
// The frame loop's part
