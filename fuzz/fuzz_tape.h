// What the tape readers' fuzz targets check of any tape they opened: it
// plays (up to a limit of pulses), an ended tape stays ended, its length
// agrees with what it played, and once rewound it plays the same again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "formats/tape/tape.h"

// Plays up to pulseLimit pulses, each also given to eachPulse (the reader's
// own checks), and checks the end and the length; returns the pulses played.
template <class PulseCheck>
std::vector<TapePulse> fuzzPlayTape(const char* target, Tape& tape, std::size_t pulseLimit, PulseCheck&& eachPulse) {
  std::vector<TapePulse> played;
  uint64_t units = 0;
  TapePulse p;
  bool ended = false;
  while (played.size() < pulseLimit) {
    if (!tape.next(p)) {
      ended = true;
      break;
    }
    eachPulse(p);
    played.push_back(p);
    units += p.units;
  }
  if (ended) fuzzCheck(target, !tape.next(p), "an ended tape plays again");
  const TapeLength measured = tape.length();
  fuzzCheck(target, measured.soundUnits <= measured.units, "sound longer than the tape");
  if (ended && tape.error().empty() && measured.known)
    fuzzCheck(target, units == measured.units, "played other than its length");
  return played;
}

// What the reader holds, by its own count, once it has played and measured
// the tape: a small multiple of the file's size (besides a decoder's fixed
// buffers).
inline void fuzzHoldsLittle(const char* target, const Tape& tape, std::size_t fileSize) {
  fuzzCheck(target, tape.memoryHeld() <= 4 * fileSize + (std::size_t{1} << 20), "memory far beyond the file");
}

// After a rewind: the tape plays the pulses it played before.
inline void fuzzPlaysAgain(const char* target, Tape& tape, const std::vector<TapePulse>& played) {
  TapePulse p;
  for (const TapePulse& expected : played) {
    fuzzCheck(target, tape.next(p), "a rewound tape ends sooner");
    fuzzCheck(target, p.level == expected.level && p.units == expected.units, "a rewound tape plays otherwise");
  }
}
