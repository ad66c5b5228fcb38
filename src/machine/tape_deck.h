// TapeDeck: the cassette deck on the CPC's PPI.
//
// The CPC 464 has its deck built in; the 664 and 6128 take an external one
// on the same lines. Three lines of the PPI reach it (machine/ports.cpp):
//
//   line              dir  what
//   port B bit 7      in   the level the read head gives (amplified, squared)
//   port C bit 4      out  the motor relay: 1 runs the motor
//   port C bit 5      out  the write line to the record head
//
// Emulated: a tape (formats/tape/tape.h) and the PLAY and STOP keys; the tape moves only
// while PLAY is pressed and the motor runs, and the level on port B bit 7
// is the tape's at the unit of the IN that reads it; rewinding; the motor
// relay's release time; and the recording of what the CPC writes while no
// tape plays. The firmware and
// any turbo loader read the bit as on the real machine: nothing is trapped.
// Winding: the tape goes to just before one of its blocks (windTo), at
// once, as a user winds a cassette to the counter reading noted for a
// file: windLeadIn of blank tape comes first, since the firmware starts the
// motor and waits for it to come up to speed before it listens, and a
// leader that went by meanwhile would be missed. The position then counts
// from the start as if the blocks before had played. Not emulated: the tape's speed-up after the motor starts (the
// firmware waits for it anyway), the time a wind takes, the tape counter,
// and the tape's sound on the speaker.
//
// The motor: it starts at the unit its line goes to 1, and stops once the
// line has been 0 for the relay's release time, 5 ms, at the end of that
// time. The firmware's keyboard scan writes the PPI's mode word 50 times a
// second, which clears port C (as the 8255 clears its outputs at a mode
// word) until the next write to it a fraction of a millisecond later: the
// relay and the motor ride through that, and so does the tape.
//
// Time: every call carries its time in units since the machine's power-on
// (lineStart + ioUnitInLine for port accesses, Cpc::now() between frames).
// The deck moves the tape only when it is asked: a read of port B, a change
// of the port C lines or a key; then it moves the tape by the units since
// the last call, pulse by pulse, so it costs nothing per instruction and
// nothing per frame. A time earlier than the last one (a key between frames
// after an instruction that ran into the next line) counts as the last.
//
// Recording: while the motor runs and no tape plays (none in the deck, or
// PLAY not pressed), each change of the write line is an edge. The pulses
// between the motor's start, the edges and the motor's stop form one
// recording, kept when the write line changed at least once; the front end
// takes the finished recordings (takeRecordings) and writes them into a CDT
// file (cdt_writer.h). The machine's snapshots hold none of this: the deck
// and its tape belong to the user, and takeOver hands them to the machine
// that replaces this one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/tape/tape.h"

class TapeDeck {
public:
  // Puts a tape in (the one there is dropped), at its start, PLAY released.
  void insert(std::unique_ptr<Tape> tape, uint64_t now);
  // Takes the tape out (null when there is none); PLAY is released.
  std::unique_ptr<Tape> eject(uint64_t now);
  Tape* tape() const { return cassette.get(); }

  // The keys.
  void play(uint64_t now);
  void stop(uint64_t now);
  void rewind(uint64_t now);
  // Winds to where block begins, `start` units from the tape's start (its
  // TapeBlockInfo); PLAY stays as it was. False, the tape where it was, for
  // a block that is not on it.
  bool windTo(int block, uint64_t start, uint64_t now);
  static constexpr uint64_t windLeadIn = 3000000;

  bool playPressed() const { return playing; }
  // The motor as of the last call; update brings the deck up to a time
  // (between frames: a motor whose line went off has stopped by now).
  bool motorOn() const { return motor; }
  void update(uint64_t now) { advance(now); }
  static constexpr uint64_t relayRelease = 5000;
  // PLAY pressed, the motor running and a tape that has not ended.
  bool moving() const { return playing && motor && cassette && !ended; }
  // The tape has played what it holds: it is less than a quarter of a
  // second before its last edge (loaders stop the motor after a record's
  // last byte and leave its trailer unread; what follows the edge is
  // silence), or it has reached its end, or a place it cannot play
  // (tape()->error() says why).
  bool atEnd();
  static constexpr uint64_t endMargin = 250000;
  // Units of tape played since its start.
  uint64_t position() const { return played; }
  // Puts the tape at a position (units from its start, as position() gave
  // it), the keys and the motor as they are: going back in the machine's
  // time (machine/state_history.h) takes the tape back with it. The tape
  // is wound from its start, pulse by pulse.
  void seek(uint64_t position, uint64_t now);

  // The machine's side: the level on port B bit 7 at a time, and the port C
  // lines (bit 4 motor, bit 5 write) as they are from a time on.
  bool readLevel(uint64_t time) {
    // Most reads fall inside the pulse under the head: a loader reads the
    // bit every few microseconds, pulses last hundreds.
    if (time > clock && time - clock < left && motorLine && moving()) {
      left -= time - clock;
      played += time - clock;
      clock = time;
      return level;
    }
    advance(time);
    return level;
  }
  void portC(uint8_t lines, uint64_t time) {
    if (((lines & 0x10) != 0) != motorLine || ((lines & 0x20) != 0) != writeLine) changeLines(lines, time);
  }

  // The tape's sound: while listening, the times at which the level under
  // the head changed, for the front end to make heard. At most edgeLogSize
  // are kept between two takes (later ones are not: the log is for the
  // ear); the level before the first of them is levelBeforeEdges.
  static constexpr std::size_t edgeLogSize = 4096;
  void listen(bool on) {
    listening = on;
    edgeCount = 0;
    levelBeforeEdges = level;
  }
  bool listeningOn() const { return listening; }
  const uint64_t* edges() const { return edgeLog.data(); }
  std::size_t edgesLogged() const { return edgeCount; }
  bool levelBefore() const { return levelBeforeEdges; }
  // Forgets the edges taken: the level now is the one before the next.
  void clearEdges() {
    edgeCount = 0;
    levelBeforeEdges = level;
  }

  // Recording. An open recording is closed now (eject, quit); the finished
  // ones are taken away, in order. recordingsFinished counts them.
  bool recording() const { return open; }
  void finishRecording(uint64_t now);
  std::vector<TapeRecording> takeRecordings();
  uint64_t recordingsFinished = 0;

  // This deck becomes the one `from` was, tape, keys, position and
  // recording, on a machine whose time is now and whose port C drives
  // `lines`; `from` is left empty.
  void takeOver(TapeDeck& from, uint64_t now, uint8_t lines);

private:
  void advance(uint64_t time);
  void move(uint64_t time);
  bool nextRun();
  void restart();
  void changeLines(uint8_t lines, uint64_t time);
  void updateRecording(uint64_t time);
  void pushLength(uint64_t units);

  std::unique_ptr<Tape> cassette;
  bool playing = false;
  bool motor = false;      // the motor runs
  bool motorLine = false;  // port C bit 4
  uint64_t offSince = 0;   // when the line went to 0
  bool writeLine = false;
  bool ended = false;
  bool level = false;   // what port B bit 7 reads
  uint64_t left = 0;    // units left of the current pulse
  TapePulse lookahead;  // the pulse after it, when haveNext
  bool haveNext = false;
  bool lastRun = false;  // the current pulse is the tape's last
  uint64_t played = 0;
  uint64_t clock = 0;  // the time the tape was last brought up to

  bool listening = false;
  bool levelBeforeEdges = false;
  std::size_t edgeCount = 0;
  std::array<uint64_t, edgeLogSize> edgeLog{};

  bool open = false;
  uint64_t lastEdge = 0;
  TapeRecording current;
  std::vector<TapeRecording> finished;
};
