// The deck on the machine: the level a program reads at each unit, across
// lines and frames; the keys, the motor relay and the position; what the
// CPC writes recorded while no tape plays, and the CDT file it becomes
// playing back the same pulses to the unit.
#include <random>

#include "formats/tape/cdt_writer.h"
#include "machine/cpc.h"
#include "tape/tape_builder.h"

namespace {

std::unique_ptr<Tape> open(const std::vector<uint8_t>& bytes) {
  std::string error;
  std::unique_ptr<Tape> tape = openTape(bytes, "test.cdt", error);
  EXPECT_TRUE(tape) << error;
  return tape;
}

// The level a signal has at a position (units from its start); past its
// end, its last level.
bool levelAt(const std::vector<TapePulse>& s, uint64_t position) {
  for (const TapePulse& p : s) {
    if (position < p.units) return p.level;
    position -= p.units;
  }
  return s.empty() ? false : s.back().level;
}

TEST(TapeDeckTest, AProgramReadsTheTapeAtTheUnitOfEachIn) {
  // Pulses of assorted lengths, 37 ms of them, read every 11 units for 9
  // frames: the reads fall at every place of the line and the frame.
  Cdt cdt;
  std::mt19937 random(7);
  for (int block = 0; block < 3; ++block) {
    std::vector<uint16_t> lengths(255);
    for (uint16_t& l : lengths) l = static_cast<uint16_t>(7 + random() % 1500);
    cdt.pulses(lengths);
  }
  std::unique_ptr<Tape> reference = open(cdt.bytes);
  const std::vector<TapePulse> expected = signal(*reference);

  Cpc cpc;  // blank firmware: the program below is all that runs
  // The CRTC as the firmware sets it up: frames of 312 lines of 64 units.
  const uint8_t crtc[] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7};
  for (uint8_t r = 0; r < sizeof crtc; ++r) {
    cpc.portOut(0xBC00, r);
    cpc.portOut(0xBD00, crtc[r]);
  }
  const uint8_t program[] = {
      0xF3,              //       di
      0x01, 0x10, 0xF6,  //       ld bc,0xf610
      0xED, 0x49,        //       out (c),c      ; the motor starts in this OUT's last unit
      0x06, 0xF5,        //       ld b,0xf5
      0x21, 0x00, 0x80,  //       ld hl,0x8000
      0xED, 0x78,        // loop: in a,(c)       ; port B, read in the IN's last unit
      0x77,              //       ld (hl),a
      0x23,              //       inc hl
      0x18, 0xFA,        //       jr loop        ; 4 + 2 + 2 + 3 = 11 units a pass
  };
  std::copy(std::begin(program), std::end(program), cpc.memory.ram + 0x4000);
  cpc.z80.PC = 0x4000;
  cpc.tapeDeck.insert(open(cdt.bytes), cpc.now());
  cpc.tapeDeck.play(cpc.now());
  for (int frame = 0; frame < 10; ++frame) cpc.emulateFrame();
  ASSERT_GE(cpc.z80.HL, 0xC000) << "the program has read 16384 times";

  // The first IN reads 9 units after the OUT's write (ld b 2, ld hl 3, the
  // IN's 3 units before its read and the OUT's last unit), then every 11.
  int wrong = 0;
  for (int k = 0; k < 16384; ++k) {
    const bool read = (cpc.memory.ram[0x8000 + k] & 0x80) != 0;
    if (read != levelAt(expected, 9 + 11 * static_cast<uint64_t>(k)) && ++wrong <= 5)
      ADD_FAILURE() << "read " << k << " at unit " << 9 + 11 * k << " gave " << read;
  }
  EXPECT_EQ(wrong, 0);
}

class DeckTest : public ::testing::Test {
protected:
  // A tape of 1 ms pulses, high first.
  void SetUp() override { deck.insert(open(Cdt().tone(3500, 1000).bytes), 0); }
  void motor(bool on, uint64_t time) { deck.portC(on ? 0x10 : 0x00, time); }
  TapeDeck deck;
};

TEST_F(DeckTest, TheTapeMovesWhilePlayIsPressedAndTheMotorRuns) {
  motor(true, 100);
  EXPECT_FALSE(deck.readLevel(2000)) << "PLAY not pressed: the level stays";
  EXPECT_EQ(deck.position(), 0u);
  deck.play(3000);
  EXPECT_TRUE(deck.readLevel(3999));   // 999 units in: the first pulse
  EXPECT_FALSE(deck.readLevel(4000));  // 1000: the second
  deck.stop(4500);
  EXPECT_FALSE(deck.readLevel(9000));
  EXPECT_EQ(deck.position(), 1500u);
  deck.play(10000);
  EXPECT_TRUE(deck.readLevel(10500));  // 2000: the third
  deck.rewind(10600);
  EXPECT_EQ(deck.position(), 0u);
  EXPECT_TRUE(deck.readLevel(10600));
  EXPECT_FALSE(deck.readLevel(11600));
}

TEST_F(DeckTest, TheRelayRidesThroughShortOffsAndStopsAfterItsReleaseTime) {
  deck.play(0);
  motor(true, 0);
  // Off for 300 us, as the firmware's keyboard scan makes it: no stop.
  motor(false, 1500);
  motor(true, 1800);
  deck.update(10000);
  EXPECT_EQ(deck.position(), 10000u);
  EXPECT_TRUE(deck.motorOn());
  // Off for good: the tape runs on for the release time, then stops.
  motor(false, 20000);
  EXPECT_TRUE(deck.motorOn());
  deck.update(60000);
  EXPECT_FALSE(deck.motorOn());
  EXPECT_EQ(deck.position(), 20000u + TapeDeck::relayRelease);
  motor(true, 70000);
  deck.update(71000);
  EXPECT_EQ(deck.position(), 26000u);
}

TEST_F(DeckTest, TheTapeHasEndedAQuarterOfASecondBeforeItsSoundEnds) {
  deck.play(0);
  motor(true, 0);
  deck.update(1000000 - TapeDeck::endMargin - 1);  // its sound ends at 1 s
  EXPECT_FALSE(deck.atEnd());
  deck.update(1000000 - TapeDeck::endMargin);
  EXPECT_TRUE(deck.atEnd());
}

TEST(TapeDeckTest, TheDeckGoesOverToTheMachineThatReplacesThisOne) {
  // A snapshot loaded: the new machine's clock starts again, the tape and
  // the recording go on from where they were.
  Cpc first;
  first.tapeDeck.insert(open(Cdt().tone(3500, 100).bytes), 0);
  first.tapeDeck.play(0);
  first.tapeDeck.portC(0x10, 0);
  first.tapeDeck.update(2500);
  Cpc second;
  second.lineStart = 70;
  second.ppi.writePortC(0x10);  // the snapshot's port C runs the motor
  second.takeTapeDeck(first);
  EXPECT_FALSE(first.tapeDeck.tape());
  ASSERT_TRUE(second.tapeDeck.tape());
  EXPECT_EQ(second.tapeDeck.position(), 2500u);
  EXPECT_TRUE(second.tapeDeck.playPressed());
  EXPECT_TRUE(second.tapeDeck.readLevel(70 + 499));   // 2999: the third pulse, high
  EXPECT_FALSE(second.tapeDeck.readLevel(70 + 500));  // 3000: the fourth, low
}

TEST(TapeRecordingTest, TheWriteLinesEdgesFromMotorStartToStopAreOneRecording) {
  struct Case {
    const char* name;
    bool tape, play;
    std::vector<uint64_t> edges;  // write line changes, the motor running from 1000 to 3000
    std::vector<uint32_t> recorded;
  };
  const Case cases[] = {
      {"no tape", false, false, {1500, 1700, 2700}, {500, 200, 1000, 300 + TapeDeck::relayRelease}},
      {"a tape with PLAY up", true, false, {1500}, {500, 1500 + TapeDeck::relayRelease}},
      {"a tape playing: no recording", true, true, {1500, 1700}, {}},
      {"the motor alone: no recording", false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeDeck deck;
    if (c.tape) deck.insert(open(Cdt().tone(3500, 10).bytes), 0);
    if (c.play) deck.play(0);
    deck.portC(0x20, 500);  // the write line high while the motor is off: not recorded
    deck.portC(0x10, 1000);
    bool write = false;
    for (uint64_t t : c.edges) deck.portC((write = !write) ? 0x30 : 0x10, t);
    deck.portC(write ? 0x20 : 0x00, 3000);
    deck.update(20000);
    const std::vector<TapeRecording> recordings = deck.takeRecordings();
    if (c.recorded.empty()) {
      EXPECT_TRUE(recordings.empty());
      continue;
    }
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_FALSE(recordings[0].firstLevel);
    EXPECT_EQ(recordings[0].lengths, c.recorded);
  }
}

// The signal recordings make, one after the other.
std::vector<TapePulse> signalOf(const std::vector<TapeRecording>& recordings) {
  std::vector<TapePulse> out;
  for (const TapeRecording& r : recordings) {
    bool level = r.firstLevel;
    for (uint32_t length : r.lengths) {
      if (length > 0) {
        if (!out.empty() && out.back().level == level) out.back().units += length;
        else out.push_back({level, length});
      }
      level = !level;
    }
  }
  return out;
}

TEST(TapeRecordingTest, AWrittenCdtPlaysBackTheRecordedPulsesToTheUnit) {
  // Recordings of every kind of pulse: odd and even lengths (3.5 T-states a
  // unit), runs of one length (a leader), silences longer than a pulse block
  // can hold, and pulses of no length between pulses of one level.
  std::mt19937 random(11);
  std::vector<TapeRecording> recordings;
  for (int r = 0; r < 6; ++r) {
    TapeRecording rec{r % 2 == 1, {}};
    rec.lengths.push_back(static_cast<uint32_t>(100000 + random() % 3000000));  // the silence before
    for (int i = 0; i < 300; ++i) rec.lengths.push_back(333);
    for (int i = 0; i < 2000; ++i) {
      const uint32_t pick = random() % 100;
      rec.lengths.push_back(pick < 2 ? 0 : pick < 4 ? 18725 + random() % 100000 : 150 + random() % 700);
    }
    recordings.push_back(rec);
  }
  CdtWriter writer;
  for (const TapeRecording& r : recordings) writer.add(r);
  std::unique_ptr<Tape> tape = open(writer.bytes());
  EXPECT_EQ(signal(*tape), signalOf(recordings));
  EXPECT_EQ(tape->error(), "");
  uint64_t units = 0;
  for (const TapeRecording& r : recordings)
    for (uint32_t l : r.lengths) units += l;
  EXPECT_EQ(writer.units(), units);
  EXPECT_EQ(tape->length().units, units);
}

TEST(TapeRecordingTest, LeadersBecomeTonesAndTheFileStaysSmall) {
  // 4096 pulses of 334 units (1169 T-states each) and 64 bits of data.
  TapeRecording rec{false, {20000}};
  rec.lengths.insert(rec.lengths.end(), 4096, 334);
  for (int i = 0; i < 128; ++i) rec.lengths.push_back(i % 4 < 2 ? 334 : 667);
  CdtWriter writer;
  writer.add(rec);
  EXPECT_LT(writer.bytes().size(), 400u) << "the leader in one tone block";
  std::unique_ptr<Tape> tape = open(writer.bytes());
  EXPECT_EQ(signal(*tape), signalOf({rec}));
}

}  // namespace
