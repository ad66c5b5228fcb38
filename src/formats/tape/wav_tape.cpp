/*
 * Opens a PCM WAV file and plays it as a tape of level pulses. openWavTape walks the chunks,
 * checks the format and hands the whole file to a WavTape, which reads samples straight from those
 * bytes. Playing goes forward only: next turns a run of frames on one side of the hysteresis band
 * into one pulse, and the level reached carries over to the next call, so rewind has to reset it
 * with the position. The length is measured apart from playing and leaves that state alone.
 */
#include "formats/tape/wav_tape.h"

#include <cstring>

#include "formats/bytes.h"

namespace {

// Bounds the frames a single next call walks: 2^20 frames are about 23.8 seconds at 44100 Hz.
constexpr std::size_t longestRun = 1u << 20;

class WavTape : public Tape {
public:
  WavTape(std::vector<uint8_t> file, std::size_t dataStart, std::size_t frameCount, std::string cutShort,
          uint32_t sampleRate, int channelCount, int bytesPerSample, std::size_t frameBytes)
      : bytes(std::move(file)),
        start(dataStart),
        frames(frameCount),
        cut(std::move(cutShort)),
        rate(sampleRate),
        channels(channelCount),
        sampleBytes(bytesPerSample),
        frameSize(frameBytes),
        threshold(bytesPerSample == 1 ? 2 : 512),
        clock(sampleRate) {
    // Tests the member, not the parameter, which has been moved from by now.
    if (!cut.empty()) notes.push_back(cut + "; the tape ends there");
  }

  // Calls levelAfter on consecutive frames, as the hysteresis needs. The frame that ends a run is
  // looked at again by the following call; that gives the same level, since a frame that changed
  // it lies outside the band.
  bool next(TapePulse& pulse) override {
    if (frame >= frames) {
      if (!cut.empty()) failure = cut;
      return false;
    }
    // Find where the level next changes, up to the longest run.
    const std::size_t limit = frames - frame > longestRun ? frame + longestRun : frames;
    const bool runLevel = levelAfter(frame);
    std::size_t end = frame + 1;
    bool current = runLevel;
    while (end < limit) {
      current = levelAfter(end);
      if (current != runLevel) break;
      ++end;
    }
    // The clock carries the remainder from pulse to pulse, so rounding does not add up over a long
    // tape.
    pulse = {runLevel, clock.advance(end - frame)};
    frame = end;
    return true;
  }

  void rewind() override {
    frame = 0;
    // Quiet frames at the start keep the level they find, so without this a second playing could
    // begin at level 1.
    level = false;
    failure.clear();
    clock.reset();
  }

  int blockCount() const override { return 1; }
  int currentBlock() const override { return 0; }
  // Scans backwards once and keeps the result, as a file with long silences may be read right
  // through. It uses sumAt rather than levelAfter, so asking for the length during play does not
  // disturb the level.
  TapeLength length() override {
    if (!measured) {
      // The last edge, looked for from the end: past the silence there, the
      // last frame loud enough to set a level, then the last before it that
      // sets the other level; the edge follows that one.
      const int32_t limit = threshold * channels;
      std::size_t n = frames;
      int last = -1;
      for (; n > 0; --n) {
        const int32_t sum = sumAt(n - 1);
        // The test of levelAfter without its memory: 1 or 0 for a frame that sets a level, -1 for
        // one inside the band.
        const int decisive = sum >= limit ? 1 : sum <= -limit ? 0 : -1;
        if (decisive < 0) continue;
        if (last < 0) last = decisive;
        else if (decisive != last) break;
      }
      const UnitClock units(rate);
      measuredLength = {units.unitsAt(frames), units.unitsAt(n), true};
      measured = true;
    }
    return measuredLength;
  }

  std::string format() const override {
    return "WAV (" + std::to_string(sampleBytes * 8) + "-bit " + (channels == 1 ? "mono" : "stereo") + ", " +
           std::to_string(rate) + " Hz)";
  }
  std::size_t memoryHeld() const override { return sizeof *this + bytes.capacity() + cut.capacity() + notesHeld(); }

private:
  // The level once frame n has been heard: the sum of its channels against
  // the hysteresis band around 0 (inside the band the level stays).
  bool levelAfter(std::size_t n) {
    const int32_t sum = sumAt(n);
    // The sum grows with the channels, so the limit does too: 512 for 16-bit mono, 1024 for
    // stereo.
    const int32_t limit = threshold * channels;
    if (sum >= limit) level = true;
    else if (sum <= -limit) level = false;
    return level;
  }

  // Frame n's channels added, centred on 0.
  int32_t sumAt(std::size_t n) const {
    // In bounds for n below frames, because the frame count was divided from the bytes really
    // present.
    const uint8_t* p = bytes.data() + start + n * frameSize;
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c) {
      if (sampleBytes == 1) sum += static_cast<int32_t>(p[c]) - 128;
      else sum += static_cast<int16_t>(static_cast<uint16_t>(p[2 * c] | p[2 * c + 1] << 8));
    }
    return sum;
  }

  std::vector<uint8_t> bytes;
  std::size_t start;
  std::size_t frames;
  std::string cut;
  uint32_t rate;
  int channels;
  int sampleBytes;
  std::size_t frameSize;
  int32_t threshold;
  UnitClock clock;
  std::size_t frame = 0;
  bool level = false;
  bool measured = false;
  TapeLength measuredLength;
};

bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

bool looksLikeWav(const uint8_t* data, std::size_t size) {
  return size >= 12 && tagIs(data, "RIFF") && tagIs(data + 8, "WAVE");
}

std::unique_ptr<Tape> openWavTape(std::vector<uint8_t> bytes, std::string& error) {
  const std::size_t size = bytes.size();
  if (!looksLikeWav(bytes.data(), size)) {
    error = "the WAV file's RIFF header is cut short";
    return nullptr;
  }
  const uint8_t* fmt = nullptr;
  std::size_t fmtSize = 0;
  std::size_t dataStart = 0, dataSize = 0;
  std::string cut;
  // The chunks begin after the 12-byte header. The size in that header is not used; the file's
  // real size sets the limits.
  std::size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* chunk = bytes.data() + at;
    const uint32_t length = readLe32(chunk + 4);
    const std::size_t room = size - at - 8;
    if (tagIs(chunk, "fmt ")) {
      fmt = chunk + 8;
      fmtSize = length < room ? length : room;
    } else if (tagIs(chunk, "data")) {
      dataStart = at + 8;
      dataSize = length < room ? length : room;
      if (length > room && length != 0xFFFFFFFFu)
        cut = "the WAV file is cut short: its sound data claim " + std::to_string(length) + " bytes, the file holds " +
              std::to_string(room);
      // The walk stops at the sound data, so the format chunk has to come before it.
      break;
    }
    if (length > room) break;
    // An odd chunk has a padding byte: a length of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<std::size_t>(length) + (length & 1);
  }
  // The fields read below reach up to byte 15 of the chunk.
  if (!fmt || fmtSize < 16) {
    error = "the WAV file has no complete format chunk (\"fmt \")";
    return nullptr;
  }
  // 0 can stand for "not found", since a data chunk's bytes start at 20 at the earliest.
  if (dataStart == 0) {
    error = "the WAV file has no sound data (\"data\" chunk)";
    return nullptr;
  }
  uint32_t tag = readLe16(fmt);
  if (tag == 0xFFFE) {
    if (fmtSize < 26) {
      error = "the WAV file's extensible format chunk is cut short";
      return nullptr;
    }
    tag = readLe16(fmt + 24);
  }
  const uint32_t channels = readLe16(fmt + 2);
  const uint32_t rate = readLe32(fmt + 4);
  const uint32_t align = readLe16(fmt + 12);
  const uint32_t bits = readLe16(fmt + 14);
  if (tag != 1) {
    error = "the WAV file's sound is in format " + std::to_string(tag) + (tag == 3 ? " (floating point)" : "") +
            "; only PCM (format 1) can be played as a tape";
    return nullptr;
  }
  if (bits != 8 && bits != 16) {
    error = "the WAV file has " + std::to_string(bits) + "-bit samples; only 8-bit and 16-bit can be played";
    return nullptr;
  }
  if (channels != 1 && channels != 2) {
    error = "the WAV file has " + std::to_string(channels) + " channels; only mono and stereo can be played";
    return nullptr;
  }
  if (rate == 0) {
    error = "the WAV file gives a sample rate of 0";
    return nullptr;
  }
  const std::size_t frameBytes = channels * bits / 8;
  // A larger stated frame size is accepted up to four times the need, and the extra bytes of each
  // frame are skipped. For 16-bit stereo the need is 4, so 4 to 16 are taken as given, while 0 or
  // 100 fall back to 4.
  const std::size_t frameSize = align >= frameBytes && align <= 4 * frameBytes ? align : frameBytes;
  // dataStart is an offset, so it stays valid when the bytes move; fmt points into them and is not
  // used after this. The division drops an incomplete last frame.
  return std::make_unique<WavTape>(std::move(bytes), dataStart, dataSize / frameSize, cut, rate,
                                   static_cast<int>(channels), static_cast<int>(bits / 8), frameSize);
}
