// Typist: characters typed into the CPC's keyboard matrix at the pace at
// which the firmware reads the keyboard, one queue for all of them: the
// characters the PC's keys type in typing mode, a paste, zuno-batch --paste,
// auto-run.
//
// The firmware scans the keyboard from its 50 Hz interrupt, one row at a
// time, and takes a key only once it has seen it down in two scans (its
// debounce). So each character's key (cpc_chars.h), with Shift or Control
// when it needs them, is held in the matrix until the firmware has read the
// key's row in at least two frames, and then every key is let go until the
// row has been read in two frames again: the firmware debounces the key's
// release too, and only then does the same character twice make two key
// presses (with one read up, "ZZZ" arrives as "Z"). While the firmware reads no keys
// (a disk or tape loading with interrupts off) the typist simply waits.
//
// Text is UTF-8; a newline (LF, CR or CR LF) is Return. A character the CPC
// keyboard cannot make (or a byte that is not UTF-8) is skipped and counted.
//
// From before a character's key goes down until the firmware has seen it
// up again, the CPC's Shift and Control are exactly those the character
// needs, whatever else holds them (the PC's own Shift, held to type the
// character on the PC, is let go for ':').
//
// The keyboard unit (keyboard_input.h) drives it once per tick, after it
// rebuilt the matrix from the PC's keys, with the rows the firmware read
// since the last tick: frame() adds the typist's keys to the matrix for the
// next frames. It allocates only when characters are queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "frontend/controls/cpc_chars.h"

class Keyboard;

class Typist {
public:
  // Queues text behind what is still to be typed; returns the characters
  // skipped in it (also added to skipped()).
  std::size_t type(std::string_view utf8);
  // Queues one character's stroke (a key typed on the PC).
  void push(const CpcStroke& stroke) { queue.push_back(stroke), ++queued; }
  // Drops what is still to be typed; the key held is let go at the next frame.
  void clear();
  // Characters queued since the typist was made, and those of them typed
  // (or dropped by clear): a character queued as number n is typed once
  // done() >= n.
  uint64_t queuedCount() const { return queued; }
  uint64_t done() const { return queued - queue.size(); }

  // Characters still to type (the one whose key is down included).
  std::size_t pending() const { return queue.size(); }
  // Busy until the last character typed has been seen up.
  bool busy() const { return !queue.empty() || releasing; }
  // Characters skipped since the typist was made (or resetSkipped).
  std::size_t skipped() const { return skippedCount; }
  void resetSkipped() { skippedCount = 0; }

  // One frame: rowsRead tells the rows the firmware read while the matrix
  // of the last frame() was in place; the keys of the character being typed
  // are pressed into keyboard for the next frame when it is their turn.
  void frame(Keyboard& keyboard, uint16_t rowsRead);

  // Reads of a key's row while it is held, and while all keys are up
  // before the next one goes down.
  static constexpr int holdReads = 2;
  static constexpr int releaseReads = 2;

private:
  std::deque<CpcStroke> queue;
  CpcStroke current;  // the character whose keys are down or being let go
  bool holding = false;
  bool releasing = false;  // the last character typed is let go, not yet seen up
  // Frames still needed with the row read in the present phase. Typing
  // begins with every key up for a while: BASIC drops a key that comes in
  // the very frame it prints "Ready".
  int readsLeft = holdReads;
  uint16_t waitRows = 0;  // the rows that must be read to count a frame (0: any row)
  std::size_t skippedCount = 0;
  uint64_t queued = 0;
};
