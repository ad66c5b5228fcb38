// TapeSlot: the CPC's tape deck as the front end works it.
//
// The deck itself is the machine's (machine/tape_deck.h): it turns the tape
// and hands the CPC its signal. The slot puts tape files into it and takes
// them out, works its keys (PLAY / STOP, rewind), says where the tape
// stands, and keeps what the CPC records in a CDT file (media/tape_files.h)
// until the quit closes it. The machine can be replaced (a snapshot, a model
// change) while the tape stays in its deck, so each call is given the
// running machine. What the slot has to say goes over the picture and into
// the log.
#pragma once

#include <string>
#include <vector>

#include "frontend/media/tape_files.h"

class Cpc;
class InputRecording;
class StatusDisplay;

class TapeSlot {
public:
  explicit TapeSlot(StatusDisplay& status);

  // Reads the file and puts the tape in (the recording file, if any, closed
  // first), PLAY pressed when asked; false with the cause in message, the
  // deck as it was (also on a model without cassette lines, the GX4000).
  // message says what went in otherwise.
  bool insert(Cpc& cpc, const std::string& path, bool play, std::string& message);
  // The tape taken out (the recording closed), or "no tape" said.
  void eject(Cpc& cpc);
  // The deck's keys, each said with where the tape stands then. The caller
  // makes sure a tape is in.
  void rewind(Cpc& cpc);
  void playOrStop(Cpc& cpc);

  // The tape's blocks (at most listLimit of them), for the block list
  // (Ctrl+F11); none without a tape.
  static constexpr std::size_t listLimit = 10000;
  std::vector<TapeBlockInfo> blocks(Cpc& cpc) const;
  // Winds the tape to where a block begins (PLAY as it was) and says so;
  // false with the cause said for a block that is not on it.
  bool windTo(Cpc& cpc, int block);
  // Winds to the next block after the one under the head that plays
  // something (Shift+F3); at the last one that is said and nothing moves.
  bool windToNextBlock(Cpc& cpc);

  // Where the tape stands ("" without one), and its file as named when it
  // went in ("" without one).
  std::string text(Cpc& cpc) const;
  const std::string& file() const { return tapeFile; }

  // Once per tick: the recording brought up to date (and written at motor
  // stops), a damaged block said once.
  void tick(Cpc& cpc);
  // At quit: the recording written and closed; false, with the cause kept
  // for notSaved(), when it could not be.
  bool close(Cpc& cpc);
  // Why the recording could not be written at quit ("" when it was).
  const std::string& notSaved() const { return recordingNotSaved; }

  // What the CPC records goes to this recorder; with taking off, the tick
  // leaves it to the caller (zuno-batch takes it itself, to print what
  // happened).
  TapeRecorder& recorder() { return recording; }
  void setTakesRecording(bool on) { takesRecording = on; }
  // The input recording told of each tape put in and each key of the deck
  // (recording.h), so that a load can be replayed.
  void setRecording(InputRecording* input) { inputRecording = input; }

private:
  StatusDisplay& status;
  TapeRecorder recording;
  bool takesRecording = true;
  InputRecording* inputRecording = nullptr;
  std::string tapeFile;           // the tape in the deck, as named when it went in
  std::string recordingNotSaved;  // why the recording could not be written at quit
  bool errorSaid = false;         // the tape's damage was told
};
