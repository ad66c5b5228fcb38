// CDT blocks as the deck hears them: each block type (and the edge cases of
// its lengths and pauses) to pulses in units, the T-state conversion over
// an hour of tape, the tape's length, and damaged files that stop at the
// bad place with their cause. Lengths are in T-states; 7 T-states are 2
// units, so most cases use multiples of 7 (350 T = 100 units).
#include <zlib.h>

#include "tape/tape_builder.h"

namespace {

using ::operator+;  // the bytes of the fields, beside the pulses' operator+ below

std::unique_ptr<Tape> open(const std::vector<uint8_t>& bytes) {
  std::string error;
  std::unique_ptr<Tape> tape = openTape(bytes, "test.cdt", error);
  EXPECT_TRUE(tape) << error;
  return tape;
}

TapePulse H(uint64_t units) { return {true, units}; }
TapePulse L(uint64_t units) { return {false, units}; }
std::vector<TapePulse> repeat(int n, std::vector<TapePulse> pattern) {
  std::vector<TapePulse> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}
std::vector<TapePulse> operator+(std::vector<TapePulse> a, const std::vector<TapePulse>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Block 0x19: pilot symbols (ASP of NPP pulses, with their run-length
// stream) and data symbols (ASD of NPD pulses, with their bit stream).
std::vector<uint8_t> generalized(uint16_t pause, uint8_t npp, const std::vector<std::vector<uint16_t>>& pilotSymbols,
                                 const std::vector<std::pair<uint8_t, uint16_t>>& pilotStream, uint8_t npd,
                                 const std::vector<std::vector<uint16_t>>& dataSymbols, uint32_t totd,
                                 const std::vector<uint8_t>& dataStream) {
  auto table = [](uint8_t pulses, const std::vector<std::vector<uint16_t>>& symbols) {
    std::vector<uint8_t> t;
    for (const auto& s : symbols) {  // s[0] is the flags, then the pulses
      t.push_back(static_cast<uint8_t>(s[0]));
      for (uint8_t k = 0; k < pulses; ++k) t = t + Cdt::w16(k + 1u < s.size() ? s[k + 1] : 0);
    }
    return t;
  };
  std::vector<uint8_t> f = Cdt::w16(pause) + Cdt::w32(static_cast<uint32_t>(pilotStream.size())) +
                           std::vector<uint8_t>{npp, static_cast<uint8_t>(pilotSymbols.size())} + Cdt::w32(totd) +
                           std::vector<uint8_t>{npd, static_cast<uint8_t>(dataSymbols.size())};
  f = f + table(npp, pilotSymbols);
  for (auto [symbol, repeats] : pilotStream) f = f + std::vector<uint8_t>{symbol} + Cdt::w16(repeats);
  f = f + table(npd, dataSymbols) + dataStream;
  return Cdt::w32(static_cast<uint32_t>(f.size())) + f;
}

// Block 0x18 at 1 MHz (a sample is a unit), RLE or Z-RLE.
std::vector<uint8_t> cswBlock(const std::vector<uint8_t>& rle, bool compressed, uint16_t pause = 0) {
  std::vector<uint8_t> data = rle;
  if (compressed) {
    uLongf size = compressBound(static_cast<uLong>(rle.size()));
    data.resize(size);
    compress(data.data(), &size, rle.data(), static_cast<uLong>(rle.size()));
    data.resize(size);
  }
  const std::vector<uint8_t> f = Cdt::w16(pause) + Cdt::w24(1000000) +
                                 std::vector<uint8_t>{static_cast<uint8_t>(compressed ? 2 : 1)} + Cdt::w32(3) + data;
  return Cdt::w32(static_cast<uint32_t>(f.size())) + f;
}

struct BlockCase {
  const char* name;
  Cdt tape;
  std::vector<TapePulse> expected;
};

TEST(TapeBlocksTest, EachBlockPlaysItsPulses) {
  const std::vector<uint8_t> rle = {100, 0, 0x2C, 0x01, 0, 0, 50};  // 100, 300, 50 samples
  const BlockCase cases[] = {
      {"pure tone", Cdt().tone(350, 3), {H(100), L(100), H(100)}},
      {"a tone of no length toggles the level", Cdt().tone(0, 3).tone(350, 1), {L(100)}},
      {"pulse sequence", Cdt().pulses({70, 700, 35}), {H(20), L(200), H(10)}},
      {"turbo data: pilot, syncs, bits, used bits of the last byte",
       Cdt().turbo(350, 70, 140, 35, 70, 2, 3, 0, {0x80, 0xA0}),
       std::vector<TapePulse>{H(100), L(100), H(20), L(40), H(20), L(20)} + repeat(7, {H(10), L(10)}) +
           std::vector<TapePulse>{H(20), L(20), H(10), L(10), H(20), L(20), H(1000)}},
      {"pure data", Cdt().pureData(35, 70, 8, 0, {0x40}).pulses({350}),
       std::vector<TapePulse>{H(10), L(10), H(20), L(20)} + repeat(6, {H(10), L(10)}) + std::vector{H(100)}},
      {"direct recording: levels, not toggles", Cdt().direct(35, 0, 5, {0xF0, 0x18}), {H(40), L(70), H(20)}},
      {"a pause of 0 ms is no pause", Cdt().pulses({350}).pause(0).pulses({350}), {H(100), L(100)}},
      {"a pause after a high pulse: low", Cdt().pulses({350}).pause(5).pulses({350}), {H(100), L(5000), H(100)}},
      {"a pause after a low pulse: 1 ms high ends it, then low",
       Cdt().pulses({350, 350}).pause(5).pulses({350}),
       {H(100), L(100), H(1000), L(4000), H(100)}},
      {"a data block's own pause", Cdt().pureData(35, 70, 8, 3, {0x00}),
       repeat(8, {H(10), L(10)}) + std::vector<TapePulse>{H(1000), L(2000)}},
      {"set signal level: the next pulse toggles from it",
       Cdt().block(0x2B, Cdt::w32(1) + std::vector<uint8_t>{1}).pulses({350}),
       {L(100)}},
      {"information blocks and stop-if-48K play nothing",
       Cdt()
           .pulses({350})
           .block(0x30, {3, 'a', 'b', 'c'})
           .block(0x31, {5, 2, 'h', 'i'})
           .block(0x32, Cdt::w16(3) + std::vector<uint8_t>{1, 0, 0})
           .block(0x33, {1, 0, 1, 2})
           .block(0x35, std::vector<uint8_t>(16, 'x') + Cdt::w32(2) + std::vector<uint8_t>{7, 7})
           .block(0x5A, {'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20})
           .block(0x21, {1, 'g'})
           .block(0x22, {})
           .block(0x28, Cdt::w16(1) + std::vector<uint8_t>{0})
           .block(0x2A, Cdt::w32(0))
           .pulses({350}),
       {H(100), L(100)}},
      {"an unknown block from 0x40 on is skipped by its length",
       Cdt().pulses({350}).block(0x4B, Cdt::w32(3) + std::vector<uint8_t>{1, 2, 3}).pulses({350}),
       {H(100), L(100)}},
      {"a jump over a block",
       Cdt().pulses({350}).block(0x23, Cdt::w16(2)).pulses({700}).pulses({350}),
       {H(100), L(100)}},
      {"a loop", Cdt().block(0x24, Cdt::w16(3)).pulses({350}).block(0x25, {}), {H(100), L(100), H(100)}},
      {"a call sequence, then on after the call",
       Cdt()
           .block(0x26, Cdt::w16(2) + Cdt::w16(2) + Cdt::w16(4))
           .block(0x23, Cdt::w16(5))
           .pulses({70})
           .block(0x27, {})
           .pulses({140})
           .block(0x27, {}),
       {H(20), L(40)}},
      {"generalized data: pilot runs, symbol flags, data symbols of 2 bits",
       Cdt().block(0x19, generalized(0, 2, {{0, 350}, {3, 70, 70}}, {{0, 3}, {1, 1}}, 1,
                                     {{0, 35}, {0, 70}, {1, 140}, {0, 0}}, 4, {0x19})),
       {H(100), L(100), H(120), L(20), H(10), L(60), H(20), L(1000)}},
      {"CSW recording, RLE", Cdt().block(0x18, cswBlock(rle, false)), {H(100), L(300), H(50)}},
      {"CSW recording, Z-RLE", Cdt().block(0x18, cswBlock(rle, true)), {H(100), L(300), H(50)}},
      // At the end of the tape, a data block's last pulse without a pause
      // is ended by an edge and 1 ms of the other level; information blocks
      // and a pause of 0 ms after it change nothing.
      {"the end of the tape ends a data block's last pulse",
       Cdt().pulses({350}).pureData(35, 70, 2, 0, {0x40}).block(0x22, {}).block(0x30, {1, 'x'}).pause(0),
       {H(100), L(10), H(10), L(20), H(20), L(1000)}},
      {"the end of the tape after a data block's pause adds nothing",
       Cdt().pureData(35, 70, 1, 2, {0x00}),
       {H(10), L(10), H(1000), L(1000)}},
      {"a recording's own silence at the end of the tape is left as it is",
       Cdt().pulses({350}).direct(3500, 0, 8, {0}),
       {H(100), L(8000)}},
      {"a pulse sequence at the end of the tape is left as it is",
       Cdt().pureData(35, 70, 1, 0, {0}).pulses({350}),
       {H(10), L(10), H(100)}},
      {"a level set after the data block: no edge",
       Cdt().pureData(35, 70, 1, 0, {0}).block(0x2B, Cdt::w32(1) + std::vector<uint8_t>{1}),
       {H(10), L(10)}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tape> tape = open(c.tape.bytes);
    ASSERT_TRUE(tape);
    const std::vector<TapePulse> pulses = signal(*tape);
    EXPECT_EQ(pulses, c.expected);
    EXPECT_EQ(tape->error(), "");
    uint64_t units = 0;
    for (const TapePulse& p : pulses) units += p.units;
    EXPECT_EQ(tape->length().units, units);
    // Rewound, it plays the same again.
    tape->rewind();
    EXPECT_EQ(signal(*tape), c.expected);
  }
}

TEST(TapeBlocksTest, TheEdgeAtTheEndOfTheTapeBelongsToTheLastDataBlock) {
  // A turbo loader times the last bit's second half up to the next edge:
  // the tape's last pulse must end, and the counter stays on the block
  // ("block 3 of 3", not 4).
  std::unique_ptr<Tape> tape = open(Cdt().pulses({350}).tone(350, 2).turbo(0, 0, 0, 35, 70, 0, 1, 0, {0x80}).bytes);
  TapePulse p;
  int last = -1;
  std::vector<TapePulse> pulses;
  while (tape->next(p)) {
    pulses.push_back(p);
    last = tape->currentBlock();
  }
  EXPECT_EQ(pulses, (std::vector<TapePulse>{H(100), L(100), H(100), L(20), H(20), L(1000)}));
  EXPECT_EQ(last, 2);
  EXPECT_EQ(tape->blockCount(), 3);
  EXPECT_EQ(tape->error(), "");
}

TEST(TapeBlocksTest, StandardSpeedBlockHasTheSpectrumRomTiming) {
  struct Case {
    uint8_t flag;
    std::size_t pulses;
    uint64_t units;
  };
  // Pilot 2168 T (8063 pulses before a header, whose flag is below 128;
  // 3223 before data), syncs 667 and 735, a zero 2 x 855, a one 2 x 1710;
  // then, at the end of the tape, the edge that ends the last pulse and its
  // millisecond.
  const Case cases[] = {{0xFF, 3223 + 2 + 16 + 1, (3223 * 2168 + 667 + 735 + 16 * 1710) * 2 / 7 + 1000},
                        {0x00, 8063 + 2 + 16 + 1, (8063 * 2168 + 667 + 735 + 16 * 855) * 2 / 7 + 1000}};
  for (const Case& c : cases) {
    std::unique_ptr<Tape> tape = open(Cdt().standard(0, {c.flag}).bytes);
    const std::vector<TapePulse> pulses = signal(*tape);
    ASSERT_EQ(pulses.size(), c.pulses) << int(c.flag);
    uint64_t units = 0;
    for (const TapePulse& p : pulses) units += p.units;
    EXPECT_EQ(units, c.units);
    // 2168 T-states are 619.43 units: the remainder carried from pulse to pulse.
    EXPECT_EQ(pulses[0].units, 619u);
    EXPECT_EQ(pulses[1].units, 619u);
    EXPECT_EQ(pulses[2].units, 620u);
  }
}

TEST(TapeBlocksTest, AnHourOfPilotToneEndsOnTheExactUnit) {
  // 89 loops of 65535 pulses of 2168 T-states: 12,645,109,320 T-states, an
  // hour and 12 s. Rounding each pulse alone would lose 2.5 million units.
  const Cdt cdt = Cdt().block(0x24, Cdt::w16(89)).tone(2168, 65535).block(0x25, {});
  std::unique_ptr<Tape> tape = open(cdt.bytes);
  const uint64_t expected = 89ull * 65535 * 2168 * 2 / 7;
  uint64_t units = 0, pulses = 0;
  TapePulse p;
  while (tape->next(p)) {
    units += p.units;
    ++pulses;
  }
  EXPECT_EQ(pulses, 89u * 65535);
  EXPECT_EQ(units, expected);
  EXPECT_EQ(tape->length().units, expected);
  EXPECT_TRUE(tape->length().known);
}

TEST(TapeBlocksTest, LengthsOfLoopsAreWorkedOutWithoutPlayingThem) {
  // 65535 loops of 65535 pulses of 65535 T-states: 2.6 years of tape from
  // 22 bytes, measured at once.
  const Cdt huge = Cdt().block(0x24, Cdt::w16(65535)).tone(65535, 65535).block(0x25, {}).pause(1000);
  std::unique_ptr<Tape> tape = open(huge.bytes);
  const TapeLength length = tape->length();
  EXPECT_TRUE(length.known);
  EXPECT_EQ(length.units, (65535ull * 65535 * 65535 + 1000 * 3500) * 2 / 7);
  EXPECT_EQ(length.soundUnits, 65535ull * 65535 * 65535 * 2 / 7);
  TapePulse p;
  ASSERT_TRUE(tape->next(p));
  EXPECT_EQ(p.units, 18724u);

  // Jumps that go round for ever: the count gives up and says so.
  std::unique_ptr<Tape> circle = open(Cdt().pulses({350}).block(0x23, Cdt::w16(0)).bytes);
  EXPECT_FALSE(circle->length().known);
}

TEST(TapeBlocksTest, ATapeOfManySmallBlocksHoldsLittleMoreThanItsFile) {
  // 200,000 times: a pause of 1 ms (3 bytes), a group's end (1 byte), a
  // block of an unknown type (5 bytes) and a tone of one pulse (5 bytes).
  // A record of each block, its time, or a note for each would take many
  // times the file.
  constexpr int rounds = 200000;
  Cdt cdt;
  for (int i = 0; i < rounds; ++i) cdt.pause(1).block(0x22, {}).block(0x4B, Cdt::w32(0)).tone(350, 1);
  const std::size_t size = cdt.bytes.size();
  std::unique_ptr<Tape> tape = open(cdt.bytes);
  ASSERT_TRUE(tape);
  EXPECT_EQ(tape->blockCount(), 4 * rounds);
  EXPECT_LE(tape->notes.size(), 20u);
  const TapeLength length = tape->length();
  EXPECT_TRUE(length.known);
  EXPECT_EQ(length.units, rounds * 1100ull);
  TapePulse p;
  uint64_t units = 0;
  while (tape->next(p)) units += p.units;
  EXPECT_EQ(tape->error(), "");
  EXPECT_EQ(units, length.units);
  EXPECT_EQ(tape->currentBlock(), 4 * rounds - 1);
  EXPECT_GE(tape->memoryHeld(), size);
  EXPECT_LE(tape->memoryHeld(), size + size / 4) << "for a file of " << size << " bytes";
}

struct DamageCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<TapePulse> before;  // what plays up to the bad place
  const char* cause;
};

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t less) {
  bytes.resize(bytes.size() - less);
  return bytes;
}

TEST(TapeBlocksTest, DamagedTapesPlayUpToTheBadPlaceAndStopWithTheCause) {
  std::vector<uint8_t> damagedZlib = Cdt().block(0x18, cswBlock({100, 100, 100, 100}, true)).bytes;
  damagedZlib.back() ^= 0xFF;  // the compressed data's checksum
  const DamageCase cases[] = {
    {"a file cut inside a block", cut(Cdt().pulses({350}).turbo(350, 70, 70, 35, 70, 4, 8, 0, {1, 2, 3}).bytes, 2),
     {H(100)}, "block 1 (type 0x11) is cut short: it needs 21 bytes and the file ends after 19"},
    {"a length past the end", Cdt().pulses({350}).block(0x13, {5, 1, 2, 3}).bytes, {H(100)},
     "block 1 (type 0x13) is cut short"},
    {"a file cut in a block's header", Cdt().pulses({350}).block(0x11, {1, 2, 3}).bytes, {H(100)},
     "block 1 (type 0x11) is cut short in its header"},
    {"an unknown block below 0x40", Cdt().pulses({350}).block(0x3F, {1, 2}).pulses({350}).bytes, {H(100)},
     "block 1 (type 0x3F) is of a type ZUNO does not know, and the format gives no length to skip it by"},
    {"a jump off the tape", Cdt().pulses({350}).block(0x23, Cdt::w16(0xFFF0)).bytes, {H(100)},
     "block 1 leads to block -15, which is not on the tape"},
    {"a jump to itself", Cdt().pulses({350}).block(0x23, Cdt::w16(0)).bytes, {H(100)},
     "the tape goes round in circles at block 1"},
    {"a data symbol outside its table",
     Cdt().pulses({350}).block(0x19, generalized(0, 0, {}, {}, 1, {{0, 35}, {0, 70}, {0, 140}}, 2, {0x30})).bytes,
     {H(100), L(10)}, "block 1 (type 0x19) uses data symbol 3, which its table does not have"},
    {"symbols past the block's end",
     Cdt().pulses({350}).block(0x19, cut(generalized(0, 0, {}, {}, 1, {{0, 35}, {0, 70}}, 64, {0xFF}), 0)).bytes,
     {H(100)}, "block 1 (type 0x19) claims more symbols than it holds"},
    {"damaged compressed CSW data", damagedZlib, {}, "block 0 (type 0x18): the compressed pulse data are damaged"},
    {"CSW data of an unknown compression",
     [] {
       std::vector<uint8_t> b = Cdt().block(0x18, cswBlock({100}, false)).bytes;
       b[10 + 1 + 9] = 7;
       return b;
     }(),
     {}, "block 0 (type 0x18) has CSW data of the unknown compression 7"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tape> tape = open(c.bytes);
    ASSERT_TRUE(tape);
    EXPECT_EQ(signal(*tape), c.before);
    EXPECT_NE(tape->error().find(c.cause), std::string::npos) << tape->error();
    TapePulse p;
    EXPECT_FALSE(tape->next(p)) << "a tape that stopped stays stopped";
  }
}

TEST(TapeBlocksTest, FilesThatAreNoTapeAreRefusedWithTheCause) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* cause;
  };
  std::vector<uint8_t> version2 = Cdt().bytes;
  version2[8] = 2;
  const Case cases[] = {
      {"notes.txt", std::vector<uint8_t>(100, 'x'), "it is not a tape file (CDT, TZX, CSW or WAV)"},
      {"game.cdt", std::vector<uint8_t>(100, 'x'), "it does not begin with the CDT/TZX header"},
      {"game.cdt", {'Z', 'X'}, "the file is too short for a CDT/TZX header"},
      {"game.cdt", version2, "a TZX file of version 2.20, which ZUNO does not know"},
      {"game.csw", std::vector<uint8_t>(100, 0), "it does not begin with the CSW header"},
      {"game.wav", std::vector<uint8_t>(100, 0), "it does not begin as a WAV file does"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(openTape(c.bytes, c.name, error)) << c.name;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
}

}  // namespace
