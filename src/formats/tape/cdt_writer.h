// CdtWriter: what the CPC recorded (machine/tape_deck.h) as a CDT file.
//
// The recordings are the write line's pulses, timed to the unit at the OUTs
// that made them. They are written as pulse blocks, not sampled:
//
//   block  used for
//   0x30   a line of text: "Recorded by ZUNO"
//   0x12   a run of 16 or more pulses of the same length (a leader)
//   0x13   other pulses, up to 255 in a block, each toggling the level
//   0x15   a pulse that must start at a level of its own (the first one of
//          a recording, one following a pulse that took no time) or that is
//          longer than a pulse block can say (65535 T-states, 18.7 ms: the
//          silences before, between and after records): direct recording
//          at the pulse's level, one sample of its remainder below 1 ms,
//          then samples of 1 ms
//
// Why pulses: they keep every edge where the CPC made it. Each pulse gets
// the T-states (3.5 per unit) between the rounded-up ends of the pulse on
// the tape, so a reader that rounds T-states down to units (tape.h) gets
// back the recorded lengths to the unit, however long the recording. A
// sampled recording (0x15 throughout) would move every edge onto its
// sampling grid, and at 44.1 kHz it takes 5.5 KB a second where the pulses
// of a 1000-baud save take 4 KB and a silence almost nothing (a short
// program saved by the firmware: 35 KB of pulses for 19 s, 106 KB
// sampled). Every CDT reader knows blocks 0x12, 0x13 and 0x15. The
// recordings follow one another on the tape with nothing between them, as
// they did on the tape that ran only while the motor did.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tape/tape.h"

class CdtWriter {
public:
  CdtWriter();
  // Adds a recording after the ones before.
  void add(const TapeRecording& recording);
  // The file as it stands: the header and every recording added.
  const std::vector<uint8_t>& bytes() const { return out; }
  // Units of tape recorded, and the recordings added.
  uint64_t units() const { return unitsWritten; }
  int recordings() const { return added; }

private:
  void pulse(bool level, uint64_t tStates);
  void directRecording(bool level, uint32_t tStatesPerSample, uint64_t samples);
  void flushPulses();

  std::vector<uint8_t> out;
  uint64_t unitsWritten = 0;
  bool level = false;             // the level a player has after the blocks written
  std::vector<uint16_t> pending;  // toggling pulses not yet in a block
  int added = 0;
};
