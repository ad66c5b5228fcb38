/*
 * Writes the emulated frames, picture and sound, into a video file; whether the writer is open
 * decides if a call does anything. For each frame takeSound() has to come before frame(): it
 * copies the sound chip's samples, and frame() hands them on with the host's picture and then
 * forgets them. The other methods return the sentence to show, or an empty string when there is
 * nothing to say.
 */
#include "frontend/loop/video_recording.h"

#include <algorithm>

#include "chips/psg.h"
#include "frontend/files/file_io.h"
#include "frontend/files/log.h"

std::string VideoRecording::start(int sampleRate) {
  if (writer.isOpen()) return "";
  std::string cause;
  const std::string path = FileIo::newStampedPath(folder, ".mkv", 1, "the video", cause);
  if (path.empty()) {
    Log::printf("ZUNO: video not started: %s\n", cause.c_str());
    return "Video not started: " + cause;
  }
  if (!writer.open(path, sampleRate, true)) {
    Log::printf("ZUNO: video not started: %s\n", writer.message().c_str());
    return "Video not started: " + writer.message();
  }
  sound.assign(VideoWriter::maxFrameSamples * 2, 0);
  soundTaken = false;
  waitSaid = false;
  Log::printf("ZUNO: recording the video %s (%d Hz sound)\n", path.c_str(), sampleRate);
  return "Recording video (Shift+F12 stops)";
}

std::string VideoRecording::stop() {
  if (!writer.isOpen()) return "";
  const uint64_t frames = writer.framesTaken;
  if (!writer.close()) {
    Log::printf("ZUNO: video not saved: %s\n", writer.message().c_str());
    return "Video not saved: " + writer.message();
  }
  Log::printf("ZUNO: video saved as %s (%llu frames)\n", writer.path().c_str(),
              static_cast<unsigned long long>(frames));
  return "Video saved as " + writer.path();
}

// A sample frame is two values, so 882 of them copy 1764. The cap at maxFrameSamples matches the
// size start() gave the buffer; without it a longer frame would be written past its end.
void VideoRecording::takeSound(const Psg& psg) {
  if (!writer.isOpen()) return;
  soundTaken = psg.generating();
  soundFrames = soundTaken ? std::min(psg.sampleFrames(), VideoWriter::maxFrameSamples) : 0;
  if (soundFrames) std::copy(psg.samples(), psg.samples() + soundFrames * 2, sound.begin());
}

std::string VideoRecording::frame() {
  if (!writer.isOpen()) return "";
  const bool ok = writer.frame(host, soundTaken ? sound.data() : nullptr, soundFrames);
  // Cleared so that a frame with no takeSound() before it passes a null pointer, not the previous
  // frame's samples.
  soundTaken = false;
  soundFrames = 0;
  if (!ok) {
    // Copied first, since closing the writer may change its message.
    const std::string cause = writer.message();
    writer.close();
    Log::printf("ZUNO: video ended: %s\n", cause.c_str());
    return "Video ended: " + cause;
  }
  if (!waitSaid && writer.framesWaited > 0) {
    waitSaid = true;
    Log::printf("ZUNO: %s\n", writer.waitedMessage().c_str());
    return "The video coder is too slow: the emulation waits for it";
  }
  return "";
}
