// Tape: a cassette as the deck plays it, a source of pulses.
//
// The CPC hears a tape as a square wave on PPI port B bit 7: a level held
// for a time, then the other level, and so on. A tape here is that wave as
// a sequence of pulses, each a level and a length in units (1 us, the
// machine's time unit). The readers turn a file into pulses as the deck
// asks for them, so no file ever becomes a list of pulses in memory: a loop
// that repeats a long tone thousands of times costs no more memory than the
// file holds.
//
//   format         file                              reader
//   CDT / TZX      "ZXTape!" 0x1A, blocks (1.20)       tzx_tape.h
//   CSW v1 / v2    "Compressed Square Wave" 0x1A,    csw_tape.h
//                  RLE or Z-RLE (zlib) pulse lengths
//   WAV            RIFF WAVE, 8-bit or 16-bit PCM    wav_tape.h
//
// A file is recognised by its first bytes, or failing that by its name's
// extension (.cdt .tzx .csw .wav). A file that is damaged further on (cut
// inside a block, lengths that reach past its end, a block whose length
// cannot be known) plays up to the bad place and ends there with the cause
// in error(); nothing is ever read outside the file's bytes, and what a
// reader allocates stays within a small multiple of the file's size.
//
// Time conversions carry their remainders: a tape timed in 3.5 MHz T-states
// (2/7 unit each) or in samples at any rate gives each pulse the units
// between the rounded-down start and end of the pulse on the tape's own
// clock, so the pulses of an hour of tape add up to the hour to the unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the CPC wrote from one start of the motor to its stop.
struct TapeRecording {
  bool firstLevel = false;        // the write line when the motor started
  std::vector<uint32_t> lengths;  // the pulses' lengths in units; the level changes after each
};

struct TapePulse {
  bool level = false;  // the level at PPI port B bit 7 (true: 1)
  uint64_t units = 0;  // how long it lasts; 0 is a pulse that takes no time
};

// How long a tape plays, in units from its start.
struct TapeLength {
  uint64_t units = 0;       // to its end
  uint64_t soundUnits = 0;  // to its last edge: without the silence at its end
  bool known = true;        // false: the tape's jumps and loops were not followed to the end
};

// One block of a tape as a list of its blocks shows it: a user winds the
// tape to the block a program's file begins at.
struct TapeBlockInfo {
  std::string kind;    // "turbo data", "pure tone", "pause", "group start", "CSW recording" ...
  std::string name;    // what the block names: a CPC file's header ("GAME block 1"), a group, a text; or ""
  uint64_t bytes = 0;  // the data bytes it carries (0: none)
  uint64_t start = 0;  // units from the tape's start to where it begins, its blocks played in order
  bool sound = false;  // it plays pulses (a place worth winding to)
};

class Tape {
public:
  virtual ~Tape() = default;

  // The next pulse. False when the tape has ended: at its end, or at a place
  // it cannot play, with the cause in error().
  virtual bool next(TapePulse& pulse) = 0;
  // Back to the start; the error is cleared.
  virtual void rewind() = 0;

  // Blocks on the tape (a CSW or WAV file is one block), and the one the
  // last pulse came from (0 before the first).
  virtual int blockCount() const = 0;
  virtual int currentBlock() const = 0;
  // The tape's length played from its start (worked out once). The work is
  // bounded whatever the file says: a tape whose jumps and loops would take
  // longer to follow than a million blocks gives what was reached, not
  // known.
  virtual TapeLength length() = 0;

  // The first `most` blocks, in order. A tape of one recording (CSW, WAV)
  // is one block.
  virtual std::vector<TapeBlockInfo> blockList(std::size_t most) {
    if (most == 0) return {};
    return {TapeBlockInfo{format() + " recording", "", 0, 0, true}};
  }
  // Winds the tape so that its next pulse is block's first (as a rewind
  // does for block 0), the error cleared; false, the tape as it was, for a
  // block that is not on it. Loops and calls around the block are not
  // followed back: from there the tape plays on in order.
  virtual bool windTo(int block) {
    if (block != 0) return false;
    rewind();
    return true;
  }

  // "CDT", "CSW v2", "WAV" ...
  virtual std::string format() const = 0;

  // The bytes the reader holds: the file's, its index of the blocks, the
  // times it keeps, its decoders and notes. A small multiple of the file's
  // size at most, however the file is made.
  virtual std::size_t memoryHeld() const = 0;

  // Why the tape ended before its end ("" when it played to the end or has
  // not ended).
  const std::string& error() const { return failure; }
  // What the reader found worth telling but could play around (a block of
  // an unknown type skipped), for the log; the damage that will end the
  // tape early is among them.
  std::vector<std::string> notes;

protected:
  std::size_t notesHeld() const {
    std::size_t held = notes.capacity() * sizeof(std::string) + failure.capacity();
    for (const std::string& note : notes) held += note.capacity();
    return held;
  }
  std::string failure;
};

// Converts counts on a clock of `from` ticks per second into counts on a
// clock of `to` ticks per second (by default units, 1 MHz) with the
// remainder carried: each call gives the converted length of the next
// `ticks`, the ends of a stretch on the first clock rounded down on the
// second, so that the lengths add up exactly however many there are.
class UnitClock {
public:
  explicit UnitClock(uint64_t from = 3500000, uint64_t to = 1000000) : rate(from ? from : 1), target(to) {}
  uint64_t advance(uint64_t ticks) {
    const uint64_t before = unitsAt(total);
    total += ticks;
    return unitsAt(total) - before;
  }
  void reset() { total = 0; }
  uint64_t ticks() const { return total; }
  // A tick count of this clock on the target clock, rounded down (exact in
  // 128 bits for any count).
  uint64_t unitsAt(uint64_t t) const {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * target) / rate);
  }

private:
  uint64_t rate;
  uint64_t target;
  uint64_t total = 0;
};

// T-states of the 3.5 MHz clock that TZX files are timed in; a millisecond
// is 3500 of them.
constexpr uint64_t tzxClock = 3500000;
constexpr uint64_t tStatesPerMs = 3500;
