// CSW and WAV files as tapes: the signal they hold comes back with its
// levels and its time, whatever the version, compression, sample size,
// channels and rate; noise inside the hysteresis band makes no edges; a
// cut file plays what it has and ends with the cause; a file that cannot be
// played is refused with the cause.
#include "tape/sound_files.h"

namespace {

// Milliseconds of a leader, silence and data, starting high.
const std::vector<TapePulse> original = {
    {true, 300}, {false, 700}, {true, 1234}, {false, 50000}, {true, 333}, {false, 667}, {true, 100}, {false, 5000},
};

std::unique_ptr<Tape> open(const std::vector<uint8_t>& bytes, const char* name) {
  std::string error;
  std::unique_ptr<Tape> tape = openTape(bytes, name, error);
  EXPECT_TRUE(tape) << error;
  return tape;
}

// The signal read back, each edge within a sample of where it was.
void expectSignal(const std::vector<TapePulse>& read, uint32_t rate) {
  ASSERT_EQ(read.size(), original.size());
  const int64_t sample = (1000000 + rate - 1) / rate;
  int64_t edge = 0, readEdge = 0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].level, original[i].level) << i;
    edge += static_cast<int64_t>(original[i].units);
    readEdge += static_cast<int64_t>(read[i].units);
    EXPECT_LE(std::abs(readEdge - edge), sample) << "edge " << i;
  }
}

TEST(TapeFormatsTest, CswFilesGiveBackTheirSignal) {
  struct Case {
    const char* name;
    uint32_t rate;
    int version;
    bool zrle;
  };
  const Case cases[] = {
      {"version 1, RLE, 44100 Hz", 44100, 1, false},
      {"version 2, RLE, 1 MHz: to the unit", 1000000, 2, false},
      {"version 2, Z-RLE, 22050 Hz", 22050, 2, true},
      {"version 2, Z-RLE, 3.5 MHz", 3500000, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tape> tape = open(cswFile(original, c.rate, c.version, c.zrle), "tape.csw");
    ASSERT_TRUE(tape);
    const std::vector<TapePulse> read = signal(*tape);
    expectSignal(read, c.rate);
    if (c.rate == 1000000) {
      EXPECT_EQ(read, original);
    }
    EXPECT_EQ(tape->error(), "");
    EXPECT_EQ(tape->blockCount(), 1);
    // The length is the samples' time, rounded down once.
    uint64_t samples = 0;
    for (uint32_t n : samplesOf(original, c.rate)) samples += n;
    EXPECT_EQ(tape->length().units, samples * 1000000 / c.rate);
    tape->rewind();
    EXPECT_EQ(signal(*tape), read);
  }
  // The header's polarity: a signal that starts low.
  const std::vector<TapePulse> low = {{false, 500}, {true, 500}};
  std::unique_ptr<Tape> tape = open(cswFile(low, 1000000, 2, true), "tape.csw");
  EXPECT_EQ(signal(*tape), low);
}

TEST(TapeFormatsTest, WavFilesGiveBackTheirSignalThroughNoise) {
  struct Case {
    const char* name;
    uint32_t rate;
    int bits, channels;
    bool extensible;
    int amplitude, noise;  // noise that takes every other sample into the band around 0
  };
  const Case cases[] = {
      {"8-bit mono, 44100 Hz", 44100, 8, 1, false, 30, 31},
      {"8-bit stereo, 22050 Hz", 22050, 8, 2, false, 30, 31},
      {"16-bit mono, 48000 Hz", 48000, 16, 1, false, 5000, 5300},
      {"16-bit stereo, extensible, 96000 Hz", 96000, 16, 2, true, 5000, 5300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tape> tape =
        open(wavFile(original, c.rate, c.bits, c.channels, c.extensible, c.amplitude, c.noise), "tape.wav");
    ASSERT_TRUE(tape);
    expectSignal(signal(*tape), c.rate);
    EXPECT_EQ(tape->error(), "");
  }
}

TEST(TapeFormatsTest, ACutFilePlaysWhatItHasAndSaysSo) {
  std::vector<uint8_t> wav = wavFile(original, 44100, 16, 1, false, 8000);
  wav.resize(wav.size() - 2 * 132);  // the last 3 ms
  // A CSW file of version 2 says how many pulses it holds: cut after its
  // fourth pulse (the last four take 16 bytes of RLE data), or holding four
  // where its header says eight.
  std::vector<uint8_t> cswRle = cswFile(original, 1000000, 2, false);
  cswRle.resize(cswRle.size() - 16);
  const std::vector<TapePulse> half(original.begin(), original.begin() + 4);
  std::vector<uint8_t> cswZrle = cswFile(half, 1000000, 2, true);
  cswZrle[0x1D] = 8;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::size_t pulses;
    const char* cause;
  };
  const Case cases[] = {
      {"tape.wav", wav, original.size(), "the WAV file is cut short: its sound data claim"},
      {"rle.csw", cswRle, 4, "the CSW file is cut short: its header says 8 pulses and the file holds 4"},
      {"zrle.csw", cswZrle, 4, "the CSW file is cut short: its header says 8 pulses and the file holds 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tape> tape = open(c.bytes, c.name);
    ASSERT_TRUE(tape);
    // Said when the tape goes in, and where it stops.
    ASSERT_EQ(tape->notes.size(), 1u);
    EXPECT_NE(tape->notes[0].find(c.cause), std::string::npos) << tape->notes[0];
    const std::vector<TapePulse> read = signal(*tape);
    EXPECT_EQ(read.size(), c.pulses) << ::testing::PrintToString(read);
    EXPECT_NE(tape->error().find(c.cause), std::string::npos) << tape->error();
  }
  // Whole, they say nothing.
  for (const std::vector<uint8_t>& whole : {cswFile(original, 1000000, 2, false), cswFile(original, 44100, 2, true)}) {
    std::unique_ptr<Tape> tape = open(whole, "whole.csw");
    EXPECT_TRUE(tape->notes.empty());
    signal(*tape);
    EXPECT_EQ(tape->error(), "");
  }
}

TEST(TapeFormatsTest, FilesThatCannotBePlayedAreRefusedWithTheCause) {
  auto wav = [](int bits, int channels, uint16_t tag, uint32_t rate) {
    std::vector<uint8_t> b = wavFile(original, 44100, 16, 1, false, 8000);
    b[20] = static_cast<uint8_t>(tag), b[21] = static_cast<uint8_t>(tag >> 8);
    b[22] = static_cast<uint8_t>(channels);
    b[24] = static_cast<uint8_t>(rate), b[25] = static_cast<uint8_t>(rate >> 8);
    b[26] = static_cast<uint8_t>(rate >> 16), b[27] = static_cast<uint8_t>(rate >> 24);
    b[34] = static_cast<uint8_t>(bits);
    return b;
  };
  std::vector<uint8_t> cswVersion3 = cswFile(original, 44100, 2, false);
  cswVersion3[0x17] = 3;
  std::vector<uint8_t> cswRate0 = cswFile(original, 44100, 1, false);
  cswRate0[0x19] = cswRate0[0x1A] = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* cause;
  };
  const Case cases[] = {
      {"24-bit samples", wav(24, 1, 1, 44100), "24-bit samples; only 8-bit and 16-bit"},
      {"three channels", wav(16, 3, 1, 44100), "3 channels; only mono and stereo"},
      {"floating point", wav(32, 1, 3, 44100), "format 3 (floating point); only PCM"},
      {"a rate of 0", wav(16, 1, 1, 0), "a sample rate of 0"},
      {"no format chunk", std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "no complete format chunk"},
      {"CSW version 3", cswVersion3, "CSW version 3.0 is not known"},
      {"CSW rate 0", cswRate0, "the CSW header gives a sample rate of 0"},
      {"CSW header cut", std::vector<uint8_t>(cswRate0.begin(), cswRate0.begin() + 25), "the CSW header is cut short"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(openTape(c.bytes, "tape", error)) << c.name;
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
