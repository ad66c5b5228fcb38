/*
 * Works the tape deck of whichever machine is passed in and reports to the recorder of what the
 * CPC saves, to the input recording when one is set, and to the status line. An operation changes
 * the deck first, then notes the event for replay, then composes its text, so a position told is
 * the one after the change. The tape's file name and the flag for damage already told are kept
 * here, apart from the deck, and have to follow its tape.
 */
#include "frontend/loop/tape_slot.h"

#include <algorithm>

#include "frontend/files/file_io.h"
#include "frontend/files/log.h"
#include "frontend/loop/recording.h"
#include "frontend/loop/status.h"
#include "machine/cpc.h"

TapeSlot::TapeSlot(StatusDisplay& status) : status(status) {}

// The model is checked and the file loaded before anything is touched, so both refusals leave the
// deck, the recording and tapeFile as they were.
bool TapeSlot::insert(Cpc& cpc, const std::string& path, bool play, std::string& message) {
  message = tapeRefusal(cpc.model, path);
  if (!message.empty()) return false;
  std::string error;
  std::unique_ptr<Tape> tape = loadTapeFile(path, error);
  if (!tape) {
    message = error;
    return false;
  }
  for (const std::string& note : tape->notes) Log::printf("ZUNO: %s: %s\n", path.c_str(), note.c_str());
  // What the CPC recorded so far belongs to the tape before: its file is closed.
  TapeDeck& deck = cpc.tapeDeck;
  std::string closed;
  recording.close(deck, cpc.now(), closed);
  // Described while the tape is still held here: after the move below the pointer can no longer be
  // used.
  const std::string description = describeTape(*tape);
  deck.insert(std::move(tape), cpc.now());
  if (play) deck.play(cpc.now());
  tapeFile = path;
  errorSaid = false;
  if (inputRecording) inputRecording->noteTapeIn(cpc, path, play);
  message = "Tape " + FileIo::baseName(path) + " in the deck (" + description + ")" + (play ? ", PLAY pressed" : "");
  if (!closed.empty()) message += "; " + closed;
  return true;
}

void TapeSlot::eject(Cpc& cpc) {
  TapeDeck& deck = cpc.tapeDeck;
  std::string closed;
  recording.close(deck, cpc.now(), closed);
  // Only a tape that really came out is noted for replay, though the recording is closed above
  // even with an empty deck. tapeFile is needed for the text and so is cleared after it.
  const bool had = deck.eject(cpc.now()) != nullptr;
  if (had && inputRecording) inputRecording->noteTapeKey(cpc, RecordingFile::EventKind::tapeOut);
  std::string text = had ? "Tape " + FileIo::baseName(tapeFile) + " taken out" : "No tape in the deck";
  if (!closed.empty()) text += "; " + closed;
  tapeFile.clear();
  status.say(text);
}

void TapeSlot::rewind(Cpc& cpc) {
  cpc.tapeDeck.rewind(cpc.now());
  if (inputRecording) inputRecording->noteTapeKey(cpc, RecordingFile::EventKind::tapeRewind);
  errorSaid = false;
  status.say("Tape rewound to its start");
}

void TapeSlot::playOrStop(Cpc& cpc) {
  TapeDeck& deck = cpc.tapeDeck;
  if (deck.playPressed()) {
    deck.stop(cpc.now());
    if (inputRecording) inputRecording->noteTapeKey(cpc, RecordingFile::EventKind::tapeStop);
    status.say("Tape stopped: " + text(cpc));
  } else {
    deck.play(cpc.now());
    if (inputRecording) inputRecording->noteTapeKey(cpc, RecordingFile::EventKind::tapePlay);
    status.say("Tape PLAY pressed: " + text(cpc));
  }
}

std::vector<TapeBlockInfo> TapeSlot::blocks(Cpc& cpc) const {
  Tape* tape = cpc.tapeDeck.tape();
  return tape ? tape->blockList(listLimit) : std::vector<TapeBlockInfo>{};
}

bool TapeSlot::windTo(Cpc& cpc, int block) {
  Tape* tape = cpc.tapeDeck.tape();
  if (!tape) {
    status.say("No tape in the deck: Ctrl+F1 chooses one");
    return false;
  }
  const int count = tape->blockCount();
  // Asking for block + 1 entries makes the wanted block the last one: for block 4, five entries,
  // with list.back() at index 4, told to the user as block 5. A negative block asks for none,
  // which keeps the cast from turning it into a huge count.
  const std::vector<TapeBlockInfo> list = block >= 0 ? tape->blockList(static_cast<std::size_t>(block) + 1)
                                                     : std::vector<TapeBlockInfo>{};
  // The order of the tests matters: back() may be read only once the size is known to be block +
  // 1, and so at least 1. The deck itself can still refuse, and then nothing is noted for replay.
  if (block < 0 || block >= count || list.size() != static_cast<std::size_t>(block) + 1 ||
      !cpc.tapeDeck.windTo(block, list.back().start, cpc.now())) {
    status.say("The tape " + FileIo::baseName(tapeFile) + " has no block " + std::to_string(block + 1) + " (it has " +
               std::to_string(count) + ")");
    return false;
  }
  errorSaid = false;
  if (inputRecording)
    inputRecording->noteTapeKey(cpc, RecordingFile::EventKind::tapeWind, static_cast<uint32_t>(block));
  const TapeBlockInfo& info = list.back();
  status.say("Tape wound to block " + std::to_string(block + 1) + " (" + info.kind +
             (info.name.empty() ? "" : " " + info.name) + "): " + text(cpc));
  return true;
}

bool TapeSlot::windToNextBlock(Cpc& cpc) {
  Tape* tape = cpc.tapeDeck.tape();
  if (!tape) {
    status.say("No tape in the deck: Ctrl+F1 chooses one");
    return false;
  }
  // The block under the head, and past it the first that plays something.
  const int current = std::max(tape->currentBlock(), 0);
  const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(tape->blockCount()), listLimit);
  const std::vector<TapeBlockInfo> list = tape->blockList(most);
  // Silent blocks are passed over: from block 3, with 4 silent and 5 sounding, windTo(5) runs and
  // says block 6. The list ends at listLimit entries, so blocks past index 9999 are not looked at.
  for (std::size_t b = static_cast<std::size_t>(current) + 1; b < list.size(); ++b)
    if (list[b].sound) return windTo(cpc, static_cast<int>(b));
  status.say("The tape is at its last block: " + text(cpc));
  return false;
}

std::string TapeSlot::text(Cpc& cpc) const {
  if (!cpc.tapeDeck.tape()) return "";
  return tapeStatus(cpc.tapeDeck, tapeFile);
}

void TapeSlot::tick(Cpc& cpc) {
  TapeDeck& deck = cpc.tapeDeck;
  std::string message;
  if (takesRecording) recording.collect(deck, cpc.now(), message);
  if (!message.empty()) status.say(message);
  const Tape* tape = deck.tape();
  // The flag keeps the same damage from being told at every tick. insert(), rewind() and windTo()
  // clear it, since the tape may then run into damage again.
  if (tape && !tape->error().empty() && !errorSaid) {
    errorSaid = true;
    status.say("The tape " + FileIo::baseName(tapeFile) + " stopped at a damaged block: " + tape->error());
  }
}

// The outcome goes to the log, not over the picture; the cause of a failure is also kept for
// notSaved().
bool TapeSlot::close(Cpc& cpc) {
  std::string message;
  const bool saved = recording.close(cpc.tapeDeck, cpc.now(), message, true);
  if (!saved) recordingNotSaved = message;
  if (!message.empty()) Log::printf("ZUNO: %s\n", message.c_str());
  return saved;
}
