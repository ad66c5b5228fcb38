// VideoWriter: records the machine's picture and sound into a Matroska
// video (the window's Shift+F12, zuno-batch's --video), through FFmpeg's
// libraries.
//
// The picture is the host's 800x600 frame buffer of palette indexes
// (host.h) with the palette of that frame, turned into 24-bit RGB and not
// scaled, so the file holds exactly what a screenshot of the frame holds.
// It is coded losslessly with FFV1 at 50 frames a second: one file frame
// per emulated frame, as the CPC's own 50 Hz display shows them. The sound
// is the sound chip's samples of each frame, 16-bit stereo PCM at the rate
// the chip generates at (the sound device's, or 44,100 Hz in zuno-batch).
//
// Coding runs on a thread of its own: frame() copies the picture and the
// sound into a bounded queue of frameSlots frames (made once when the file
// is opened, none made per frame) and returns; the emulation waits for the
// coder only when the queue is full, and that is counted (framesWaited)
// and said once (waitedMessage). The file grows under a temporary name
// and takes its own name at close() (files/file_io.h, StreamFile): a run
// that stops half way leaves no torn video under it. Every failure (the
// codec, the file, a write) ends the recording with a sentence naming the
// file and the cause.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Host;

class VideoWriter {
public:
  static constexpr int framesPerSecond = 50;
  static constexpr int width = 800;
  static constexpr int height = 600;
  // Half a second of frames: long enough for the coder's slowest frames.
  static constexpr std::size_t frameSlots = 25;
  // The most sound one frame carries (a frame of 2 s at 48 kHz, far beyond
  // the CRTC's longest); more is cut.
  static constexpr std::size_t maxFrameSamples = 96000;

  VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();  // a recording still open is closed

  // Starts a recording into path at this sound rate (frames per second).
  // createOnly: refuse a file that exists (the window's named files); else
  // it is replaced at close(). False with message() saying why.
  bool open(const std::string& path, int sampleRate, bool createOnly = false);
  bool isOpen() const { return running; }
  const std::string& path() const { return filePath; }
  int sampleRate() const { return rate; }

  // After each emulated frame: its picture from the host's frame buffer
  // and palette, and its sound (interleaved stereo, count frames; samples
  // null: the sound chip was not generating, and the frame's length of
  // silence goes in). False when the recording has failed: message() says
  // why, and close() ends it.
  bool frame(Host& host, const int16_t* samples, std::size_t count);

  // Ends the recording: what is queued is coded, the file completed and
  // given its name. False with message() saying why (nothing is left under
  // the name then).
  bool close();

  const std::string& message() const { return text; }

  // What happened: frames taken, frames that waited for room in the queue
  // (and the sentence to say once when the first did: "" until then), the
  // coder's time (converting, coding and writing) in seconds.
  uint64_t framesTaken = 0;
  uint64_t framesWaited = 0;
  std::string waitedMessage() const;
  double codingSeconds() const;
  // When set before open(): the coder's time of each frame is kept, in
  // milliseconds (the benchmark models a 50 Hz run with them).
  bool keepFrameTimes = false;
  std::vector<float> frameTimes() const;

private:
  struct Slot {
    std::vector<uint8_t> indexes;  // width x height palette indexes
    uint8_t palette[256][3];
    std::vector<int16_t> samples;
    std::size_t sampleFrames = 0;
    bool silent = false;
  };
  struct Coder;  // FFmpeg's side, in video_writer.cpp

  void work();
  bool fail(const std::string& cause);

  std::unique_ptr<Coder> coder;
  std::vector<Slot> slots;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::size_t head = 0, queued = 0;  // the next slot to fill; slots filled, not yet coded
  bool stopping = false;
  bool failed = false;  // the coder failed (text says why)
  bool running = false;
  std::thread thread;
  std::string filePath;
  std::string text;
  int rate = 0;
  double seconds = 0;
  std::vector<float> times;
};
