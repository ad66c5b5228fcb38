// SoundRecording: the window's sound written to a WAV file while the user
// records it (Ctrl+F10).
//
// The samples are the ones the sound chip makes for the sound device, at the
// device's rate, before the volume (--volume) scales them: the recording is
// the machine's sound at its own level, the tape's signal mixed in as it is
// heard. Each recording goes into a new file, folder/zuno-YYYYMMDD-HHMMSS.wav
// (the folder made when missing, -2, -3 ... added when the name is taken;
// an existing file is never written over). WavWriter (wav_writer.h) keeps
// the file a complete WAV after every block, so quitting, or a write that
// fails, leaves every block recorded so far in it. A failure stops the
// recording and leaves a notice naming the file and the cause for the
// front end to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/sound/wav_writer.h"

class SoundRecording {
public:
  // Starts a recording into a new file in folder at rate frames per
  // second. False with the cause in `error` when no file can be made.
  bool start(const std::string& folder, int rate, std::string& error);
  // Ends it; returns what to say ("Sound recorded into WAV/... (12.3 s)").
  std::string stop();

  bool active() const { return wav.isOpen(); }
  int rate() const { return sampleRate; }
  const std::string& path() const { return wav.path(); }
  uint64_t frames() const { return wav.dataBytes() / WavWriter::frameBytes; }

  // The frame's samples (interleaved stereo), or `count` frames of silence.
  void write(const int16_t* samples, std::size_t count);
  void silence(std::size_t count);

  // True once after a failure (or the size limit) stopped the recording,
  // with what to say.
  bool takeNotice(std::string& text);

private:
  void check(WavWriter::Status status);
  std::string seconds() const;

  WavWriter wav;
  int sampleRate = 0;
  std::string notice;
  std::vector<int16_t> zeros;
};
