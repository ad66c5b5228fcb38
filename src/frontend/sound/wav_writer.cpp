/*
 * Writes a WAV file through a POSIX descriptor: open() puts down a 44-byte header, write() appends
 * samples and then rewrites the two size fields, and close() ends it. An fd of -1 means that no
 * file is open, and a failed block brings it back to that. The path, byte count and message
 * outlast the descriptor, so callers can still report on a recording that has ended.
 */
#include "frontend/sound/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/bytes.h"

WavWriter::~WavWriter() { close(); }

// Takes the error as a value because building the message and closing the descriptor may change
// errno.
void WavWriter::fail(const char* what, int error) {
  lastMessage = std::string(what) + " '" + filePath + "': " + std::strerror(error);
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool WavWriter::writeAll(const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// pwrite leaves the file position alone, so after the header is patched the next writeAll() still
// appends at the end.
bool WavWriter::writeAt(const void* data, std::size_t size, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WavWriter::open(const std::string& path, int sampleRate, bool createNew) {
  close();
  taken = false;
  filePath = path;
  lastMessage.clear();
  dataSize = 0;
  if (sampleRate <= 0) {
    lastMessage = "cannot record into '" + path + "': the sample rate must be positive";
    return false;
  }
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (createNew ? O_EXCL : O_TRUNC), 0666);
  if (fd < 0) {
    // Read before fail(), whose calls may overwrite errno.
    taken = errno == EEXIST;
    fail("cannot create the WAV file", errno);
    return false;
  }
  uint8_t header[headerBytes];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 for an empty recording.
  putLe32(header + 4, headerBytes - 8);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);  // size of the format chunk
  putLe16(header + 20, 1);   // PCM
  putLe16(header + 22, 2);   // channels
  putLe32(header + 24, static_cast<uint32_t>(sampleRate));
  putLe32(header + 28, static_cast<uint32_t>(sampleRate) * frameBytes);  // bytes per second
  putLe16(header + 32, frameBytes);                                      // block alignment
  putLe16(header + 34, 16);                                              // bits per sample
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, 0);
  if (!writeAll(header, sizeof header)) {
    fail("cannot write the WAV file", errno);
    return false;
  }
  return true;
}

// After 441 frames the data size is 1764 and the RIFF size 1800, stored at offsets 40 and 4.
bool WavWriter::updateSizes() {
  uint8_t riffSize[4], dataSizeField[4];
  putLe32(riffSize, static_cast<uint32_t>(headerBytes - 8 + dataSize));
  putLe32(dataSizeField, static_cast<uint32_t>(dataSize));
  return writeAt(riffSize, 4, 4) && writeAt(dataSizeField, 4, 40);
}

WavWriter::Status WavWriter::write(const int16_t* frames, std::size_t frameCount) {
  if (fd < 0) return Status::closed;
  uint64_t bytes = uint64_t(frameCount) * frameBytes;
  // Compares with the room left rather than adding to dataSize. A block that fits exactly returns
  // ok; the next one with any frames writes nothing and returns full.
  const bool reachesLimit = bytes > dataLimit - dataSize;
  if (reachesLimit) bytes = dataLimit - dataSize;

  bool written;
  if constexpr (std::endian::native == std::endian::little) {
    written = writeAll(frames, static_cast<std::size_t>(bytes));
  } else {
    std::vector<uint8_t> little(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < little.size() / 2; ++i) putLe16(&little[i * 2], static_cast<uint16_t>(frames[i]));
    written = writeAll(little.data(), little.size());
  }
  // Counted only when the whole block went in; after a partial write the header keeps the earlier
  // sizes and the extra bytes lie beyond them.
  if (written) dataSize += bytes;
  if (!written || !updateSizes()) {
    fail("recording stopped: cannot write the WAV file", errno);
    return Status::failed;
  }
  if (reachesLimit) {
    lastMessage = "recording stopped: the WAV file '" + filePath + "' reached the format's 4 GB limit";
    if (::close(fd) != 0) {
      // Cleared first so that fail() does not close the same descriptor again.
      fd = -1;
      fail("recording stopped: cannot write the WAV file", errno);
      return Status::failed;
    }
    fd = -1;
    return Status::full;
  }
  return Status::ok;
}

bool WavWriter::close() {
  if (fd < 0) return true;
  const int file = fd;
  // Forgotten even if closing fails: the number may soon belong to another file, so it must not be
  // closed twice.
  fd = -1;
  if (::close(file) != 0) {
    lastMessage = "cannot finish the WAV file '" + filePath + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

// Whole frames only, so that a cut block never ends between left and right: 10 becomes 8.
void WavWriter::setDataLimit(uint64_t bytes) { dataLimit = std::min(bytes, maxDataBytes) / frameBytes * frameBytes; }
