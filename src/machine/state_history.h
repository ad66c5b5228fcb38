// StateHistory: the machine's recent past, kept in memory to go back in time.
//
// Every `interval` frames the machine's state is taken: everything a
// snapshot keeps (snapshot.h: the Z80, each chip's state visitor, the RAM,
// the memory map, the line step's cycle carry, a Plus's ASIC), then what the
// next picture needs of the display list (the monitor's line layout and
// sync placement, and the words of the frame just recorded) and the colours
// that frame started from, for the renderer to draw it as it was.
//
// The newest state is kept whole; each older one as its difference to the
// state after it (the bytes XORed, then the runs of zeros counted instead
// of stored). Going back one state is undoing one difference, so walking
// back is as cheap as walking forward. The differences live in a ring of
// buffers reused as the ring turns: once it has grown to its length (the
// seconds kept) taking a state allocates nothing but the snapshot's own
// scratch, and the oldest state goes when the ring is full or the bytes
// held pass the budget (maxBytes).
//
// Not part of a state: the machine's clock (lineStart, soundTime go on
// forward, so the tape deck and the sound stay in step with the host), the
// media (a disk sector written in the span gone back over stays written),
// and the disk controller's command in progress (the drives' cylinders and
// the motor are kept, as a snapshot keeps them). The tape deck's position
// goes back with the state (TapeDeck::seek).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpc.h"

// The colours a recorded frame started from, as the renderer takes them.
struct PictureStart {
  bool plus = false;
  uint8_t mode = 1;
  uint8_t inks[17] = {};
  uint16_t plusColours[32] = {};
};

class StateHistory {
public:
  static constexpr int interval = 4;  // frames between two states
  static constexpr int framesPerSecond = 50;
  static constexpr std::size_t maxBytes = std::size_t{64} << 20;

  // Keeps about `seconds` of states (0: none, the history is off); what was
  // held is dropped.
  void setSeconds(int seconds);
  int seconds() const { return keptSeconds; }
  bool on() const { return keptSeconds > 0; }
  // Drops every state; the next frame starts the history again.
  void clear();

  // After each frame of the machine: the frame counted, a state taken every
  // interval frames. A machine other than the one recorded (a snapshot
  // loaded, a model changed) starts the history again.
  void frameDone(const Cpc& cpc);

  // Frames since the history began, and the frames of the states held.
  uint64_t frame() const { return frames; }
  std::size_t states() const { return holding() ? entryCount + 1 : 0; }
  uint64_t oldestFrame() const;
  uint64_t newestFrame() const { return newestAt; }
  // The bytes the history holds (its buffers' capacities).
  std::size_t bytesHeld() const;

  // The cursor, a state to go back to: seek puts it on the newest state at
  // or before frame target (the oldest when none is that old) and returns
  // that state's frame; stepBack moves it one state older (false at the
  // oldest). Neither changes the machine.
  uint64_t seek(uint64_t target);
  bool stepBack();
  uint64_t cursorFrame() const;
  bool atOldest() const { return cursor == 0; }

  // Sets the machine to the cursor's state and makes it the newest: the
  // states after it are dropped and the frame count is the state's. start
  // gets the colours its picture (the display list's words) started from.
  // False, with the cause, when the state cannot be restored (the machine
  // is not the one recorded).
  bool restoreCursor(Cpc& cpc, PictureStart& start, std::string& error);

private:
  struct Entry {
    uint64_t frame = 0;
    std::vector<uint8_t> delta;  // this state XOR the next one, zero runs counted
  };
  bool holding() const { return !newest.empty(); }
  Entry& entry(std::size_t logical) { return ring[(first + logical) % ring.size()]; }
  const Entry& entry(std::size_t logical) const { return ring[(first + logical) % ring.size()]; }
  void capture(const Cpc& cpc);
  void dropOldest(bool release = false);
  void loadCursor();  // the cursor on the newest state, unless it holds one

  int keptSeconds = 0;
  std::vector<Entry> ring;
  std::size_t first = 0, entryCount = 0;
  std::size_t deltaBytes = 0;  // the sizes of the differences held
  std::vector<uint8_t> newest;  // the newest state, whole
  uint64_t newestAt = 0;
  std::vector<uint8_t> scratch;      // the state being taken, when the RAM it holds grew
  std::vector<uint8_t> tail;         // the state being taken past its RAM
  int ramBanks = 1;                  // the 64 KB banks of RAM a state holds
  std::vector<uint8_t> cursorState;  // the cursor's state, whole
  std::size_t cursor = 0;            // 0 the oldest state .. entryCount the newest
  bool cursorLoaded = false;         // cursorState holds the cursor's state
  uint64_t frames = 0;
  const Cpc* recorded = nullptr;
  CpcModel recordedModel = CpcModel::cpc6128;
  PictureStart lastColours;  // the colours at the end of the last frame
  bool haveColours = false;
};

// The encoding of a difference, public for the tests: out gets older's
// difference to newer, and applyDelta turns newer back into older.
void encodeDelta(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer, std::vector<uint8_t>& out);
bool applyDelta(std::vector<uint8_t>& state, const std::vector<uint8_t>& delta);
