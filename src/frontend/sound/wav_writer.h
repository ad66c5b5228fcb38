// WavWriter: records the machine's sound into a RIFF WAV file, 16-bit PCM
// stereo (44,100 frames per second unless told otherwise).
//
// The file is a recording, not a document: blocks go straight into it. After
// every block the header's two sizes are rewritten, so the file on disk is a
// complete, valid WAV however the process ends (short of a kill that cannot be
// caught, and even then it holds every block but the last one's size). The
// format counts bytes in 32 bits: a block that would take the file past 4 GB
// is cut at the last frame that fits and recording stops with a message.
// Every failure (the file cannot be created, a write fails, the disk is full)
// ends the recording with a message naming the file and the cause; nothing is
// reported as written that was not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class WavWriter {
public:
  static constexpr int defaultRate = 44100;
  static constexpr uint32_t headerBytes = 44;
  static constexpr uint32_t frameBytes = 4;  // two 16-bit samples
  // The most sample data the 32-bit sizes allow, in whole frames.
  static constexpr uint64_t maxDataBytes = (0xFFFFFFFFull - (headerBytes - 8)) / frameBytes * frameBytes;

  enum class Status {
    ok,      // the block is in the file
    full,    // the file reached its size limit: the fitting part is in, recording stopped
    failed,  // a write failed: recording stopped, the file holds what was written before
    closed,  // no recording is open
  };

  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates (or truncates) the file and writes an empty recording's header.
  // False on failure, with message() saying why. With createNew a file that
  // exists at path is never replaced: open fails and nameTaken() says so.
  bool open(const std::string& path, int sampleRate = defaultRate, bool createNew = false);
  // Appends `frameCount` interleaved stereo frames and brings the header up to date.
  Status write(const int16_t* frames, std::size_t frameCount);
  // Ends the recording. False if the last bytes could not be committed.
  bool close();

  bool isOpen() const { return fd >= 0; }
  const std::string& path() const { return filePath; }
  uint64_t dataBytes() const { return dataSize; }
  // The last open (with createNew) found something at its path.
  bool nameTaken() const { return taken; }
  // Why the last open, write or close did not succeed; what stopped the recording.
  const std::string& message() const { return lastMessage; }

  // The size limit of the sample data, in bytes (for tests: the real limit
  // cannot be reached in one). Rounded down to whole frames.
  void setDataLimit(uint64_t bytes);

private:
  bool writeAll(const void* data, std::size_t size);
  bool writeAt(const void* data, std::size_t size, uint64_t offset);
  bool updateSizes();
  void fail(const char* what, int error);

  int fd = -1;
  std::string filePath;
  std::string lastMessage;
  uint64_t dataSize = 0;
  uint64_t dataLimit = maxDataBytes;
  bool taken = false;
};
