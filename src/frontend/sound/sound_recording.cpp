/*
 * Feeds blocks of stereo samples, or zeros in their place, to a WavWriter and words its outcomes
 * for the user. Between start() and stop(), write() and silence() hand each block's status to
 * check(), which may leave a notice for takeNotice(). Whether a recording runs is known from the
 * writer alone, so blocks that come while its file is closed are dropped.
 */
#include "frontend/sound/sound_recording.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "frontend/files/file_io.h"

bool SoundRecording::start(const std::string& folder, int rate, std::string& error) {
  stop();
  notice.clear();
  // A new name, never over a file: when another program takes the name
  // between the look and the creation, the next one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = FileIo::newStampedPath(folder, ".wav", 1 + attempt, "a sound recording", error);
    if (path.empty()) return false;
    if (wav.open(path, rate, true)) {
      sampleRate = rate;
      return true;
    }
    error = wav.message();
    if (!wav.nameTaken()) return false;
  }
  return false;
}

// Frames over rate: 66150 frames at 44100 give "1.5 s". The writer keeps its byte count after
// closing, so check() can still call this.
std::string SoundRecording::seconds() const {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0);
  return text;
}

std::string SoundRecording::stop() {
  if (!wav.isOpen()) return "";
  const std::string length = seconds();
  if (!wav.close()) return "Sound recording stopped: " + wav.message();
  return "Sound recorded into " + wav.path() + " (" + length + ")";
}

void SoundRecording::check(WavWriter::Status status) {
  if (status != WavWriter::Status::full && status != WavWriter::Status::failed) return;
  // The writer has closed the file: it holds what came before the failure.
  notice = "Sound " + wav.message() + "; " + wav.path() + " holds the " + seconds() + " recorded before";
}

void SoundRecording::write(const int16_t* samples, std::size_t count) {
  if (wav.isOpen() && count != 0) check(wav.write(samples, count));
}

void SoundRecording::silence(std::size_t count) {
  if (!wav.isOpen() || count == 0) return;
  // Grows to the largest block asked for and is reused: 882 frames need 1764 zeros, two per frame.
  if (zeros.size() < count * 2) zeros.assign(count * 2, 0);
  check(wav.write(zeros.data(), count));
}

bool SoundRecording::takeNotice(std::string& text) {
  if (notice.empty()) return false;
  text = std::move(notice);
  // A moved-from string may still hold text; clearing it keeps the notice from being given twice.
  notice.clear();
  return true;
}
