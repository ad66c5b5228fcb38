// VideoRecording: the window's video recording (Shift+F12), picture and
// sound into VIDEO/zuno-YYYYMMDD-HHMMSS.mkv (video/video_writer.h).
//
// While it records, every frame emulated is drawn and goes into the file:
// its picture from the host's frame buffer after the frame is presented,
// and its sound as the sound chip generated it, taken before the sound
// output hands it to the device (and clears it). While the sound does not
// flow (F6 off, no device, the speed limiter off) the frame's length of
// silence goes in, so picture and sound stay together. The sound's rate is
// the device's (44,100 Hz without one). A paused machine records nothing:
// the file shows the CPC's own time. The folder is made when missing and
// the name is a new one, never an existing file's; the overlay says that it
// records, and at the end the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/video/video_writer.h"

class Host;
class Psg;

class VideoRecording {
public:
  static constexpr const char* folder = "VIDEO";

  explicit VideoRecording(Host& host) : host(host) {}

  bool recording() const { return writer.isOpen(); }
  // Starts a recording at this sound rate; what to say over the picture.
  std::string start(int sampleRate);
  // Ends it; what to say ("Video saved as VIDEO/...", or why it was not).
  std::string stop();

  // After each emulated frame, before the sound output takes its samples.
  void takeSound(const Psg& psg);
  // After the frame is presented: the frame into the file. "" or what to
  // say: the recording failed (and ended), or it first had to wait for the
  // coder (said once).
  std::string frame();

  VideoWriter& videoWriter() { return writer; }

private:
  Host& host;
  VideoWriter writer;
  std::vector<int16_t> sound;  // the frame's samples, kept from takeSound
  std::size_t soundFrames = 0;
  bool soundTaken = false;
  bool waitSaid = false;
};
