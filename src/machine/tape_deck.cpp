#include "machine/tape_deck.h"

void TapeDeck::advance(uint64_t time) {
  // The motor stops once its line has been off for the relay's release time.
  if (motor && !motorLine && time >= offSince + relayRelease) {
    const uint64_t stopped = offSince + relayRelease > clock ? offSince + relayRelease : clock;
    move(stopped);
    motor = false;
    updateRecording(stopped);
  }
  move(time);
}

void TapeDeck::move(uint64_t time) {
  if (time <= clock) {
    if (!moving() || left > 0) return;
    time = clock;  // a tape just started: its first pulse is under the head now
  }
  uint64_t delta = time - clock;
  clock = time;
  if (!moving()) return;
  for (;;) {
    if (left > delta) {
      left -= delta;
      played += delta;
      return;
    }
    delta -= left;
    played += left;
    left = 0;
    const bool before = level;
    if (lastRun || !nextRun()) {
      ended = true;
      return;
    }
    if (listening && level != before && edgeCount < edgeLogSize) edgeLog[edgeCount++] = time - delta;
  }
}

// The pulse looked ahead becomes the current one, joined by the pulses of
// its level that follow (no edge between them), and the next edge's pulse
// is looked ahead. False when the tape has no pulse left.
bool TapeDeck::nextRun() {
  if (!haveNext && !cassette->next(lookahead)) return false;
  haveNext = false;
  level = lookahead.level;
  left = lookahead.units;
  // A bounded join: a hostile tape may hold billions of pulses of one level.
  for (int joined = 0; joined < 4096; ++joined) {
    TapePulse pulse;
    if (!cassette->next(pulse)) {
      lastRun = true;
      return true;
    }
    if (pulse.level != level) {
      lookahead = pulse;
      haveNext = true;
      return true;
    }
    left += pulse.units;
  }
  return true;
}

bool TapeDeck::atEnd() {
  if (!cassette) return false;
  if (ended || lastRun) return true;
  const TapeLength length = cassette->length();
  return length.known && played + endMargin >= length.soundUnits;
}

void TapeDeck::restart() {
  ended = false;
  lastRun = false;
  haveNext = false;
  left = 0;
  played = 0;
}

void TapeDeck::seek(uint64_t position, uint64_t now) {
  advance(now);
  if (!cassette || position == played) return;
  cassette->rewind();
  restart();
  uint64_t delta = position;
  while (delta > 0) {
    if (left > delta) {
      left -= delta;
      played += delta;
      return;
    }
    delta -= left;
    played += left;
    left = 0;
    if (lastRun || !nextRun()) {
      ended = true;
      return;
    }
  }
}

void TapeDeck::changeLines(uint8_t lines, uint64_t time) {
  advance(time);
  time = clock;
  const bool write = (lines & 0x20) != 0;
  if (write != writeLine) {
    if (open) {
      pushLength(time - lastEdge);
      lastEdge = time;
    }
    writeLine = write;
  }
  const bool line = (lines & 0x10) != 0;
  if (line != motorLine) {
    motorLine = line;
    if (!line) {
      offSince = time;
    } else if (!motor) {
      motor = true;
      updateRecording(time);
    }
  }
  advance(time);
}

void TapeDeck::insert(std::unique_ptr<Tape> tape, uint64_t now) {
  advance(now);
  now = clock;
  cassette = std::move(tape);
  playing = false;
  restart();
  updateRecording(now);
}

std::unique_ptr<Tape> TapeDeck::eject(uint64_t now) {
  advance(now);
  now = clock;
  playing = false;
  restart();
  std::unique_ptr<Tape> out = std::move(cassette);
  updateRecording(now);
  return out;
}

void TapeDeck::play(uint64_t now) {
  advance(now);
  now = clock;
  playing = true;
  updateRecording(now);
  advance(now);
}

void TapeDeck::stop(uint64_t now) {
  advance(now);
  now = clock;
  playing = false;
  updateRecording(now);
}

void TapeDeck::rewind(uint64_t now) {
  advance(now);
  now = clock;
  if (!cassette) return;
  cassette->rewind();
  restart();
  advance(now);
}

bool TapeDeck::windTo(int block, uint64_t start, uint64_t now) {
  advance(now);
  now = clock;
  if (!cassette || !cassette->windTo(block)) return false;
  restart();
  // Blank tape before the block, at the level its first pulse toggles from.
  level = false;
  left = windLeadIn;
  played = start > windLeadIn ? start - windLeadIn : 0;
  advance(now);
  return true;
}

// A recording runs while the motor does and no tape plays.
void TapeDeck::updateRecording(uint64_t time) {
  const bool wanted = motor && !(cassette && playing);
  if (wanted && !open) {
    open = true;
    lastEdge = time;
    current = TapeRecording{writeLine, {}};
  } else if (!wanted && open) {
    finishRecording(time);
  }
}

void TapeDeck::finishRecording(uint64_t now) {
  if (!open) return;
  advance(now);
  now = clock;
  pushLength(now - lastEdge);
  open = false;
  // The motor alone, with the write line never changing, recorded nothing.
  if (current.lengths.size() > 1) {
    finished.push_back(std::move(current));
    ++recordingsFinished;
  }
  current = TapeRecording{};
}

std::vector<TapeRecording> TapeDeck::takeRecordings() {
  std::vector<TapeRecording> out;
  out.swap(finished);
  return out;
}

// A pulse longer than 32 bits of units (71 minutes) is cut into pieces
// joined by pulses of the other level that take no time.
void TapeDeck::pushLength(uint64_t units) {
  while (units > UINT32_MAX) {
    current.lengths.push_back(UINT32_MAX);
    current.lengths.push_back(0);
    units -= UINT32_MAX;
  }
  current.lengths.push_back(static_cast<uint32_t>(units));
}

void TapeDeck::takeOver(TapeDeck& from, uint64_t now, uint8_t lines) {
  if (this != &from) {
    // The times kept are moved to this machine's clock.
    const uint64_t sinceEdge = from.clock - from.lastEdge;
    const uint64_t sinceOff = from.clock - from.offSince;
    *this = std::move(from);
    from = TapeDeck{};
    lastEdge = now >= sinceEdge ? now - sinceEdge : 0;
    offSince = now >= sinceOff ? now - sinceOff : 0;
  }
  clock = now;
  portC(lines, now);
}
