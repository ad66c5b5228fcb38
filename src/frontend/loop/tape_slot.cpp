#include "frontend/loop/tape_slot.h"

#include "frontend/files/file_io.h"
#include "frontend/files/log.h"
#include "frontend/loop/status.h"
#include "machine/cpc.h"

TapeSlot::TapeSlot(StatusDisplay& status) : status(status) {}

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
  const std::string description = describeTape(*tape);
  deck.insert(std::move(tape), cpc.now());
  if (play) deck.play(cpc.now());
  tapeFile = path;
  errorSaid = false;
  message = "Tape " + FileIo::baseName(path) + " in the deck (" + description + ")" + (play ? ", PLAY pressed" : "");
  if (!closed.empty()) message += "; " + closed;
  return true;
}

void TapeSlot::eject(Cpc& cpc) {
  TapeDeck& deck = cpc.tapeDeck;
  std::string closed;
  recording.close(deck, cpc.now(), closed);
  const bool had = deck.eject(cpc.now()) != nullptr;
  std::string text = had ? "Tape " + FileIo::baseName(tapeFile) + " taken out" : "No tape in the deck";
  if (!closed.empty()) text += "; " + closed;
  tapeFile.clear();
  status.say(text);
}

void TapeSlot::rewind(Cpc& cpc) {
  cpc.tapeDeck.rewind(cpc.now());
  errorSaid = false;
  status.say("Tape rewound to its start");
}

void TapeSlot::playOrStop(Cpc& cpc) {
  TapeDeck& deck = cpc.tapeDeck;
  if (deck.playPressed()) {
    deck.stop(cpc.now());
    status.say("Tape stopped: " + text(cpc));
  } else {
    deck.play(cpc.now());
    status.say("Tape PLAY pressed: " + text(cpc));
  }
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
  if (tape && !tape->error().empty() && !errorSaid) {
    errorSaid = true;
    status.say("The tape " + FileIo::baseName(tapeFile) + " stopped at a damaged block: " + tape->error());
  }
}

bool TapeSlot::close(Cpc& cpc) {
  std::string message;
  const bool saved = recording.close(cpc.tapeDeck, cpc.now(), message, true);
  if (!saved) recordingNotSaved = message;
  if (!message.empty()) Log::printf("ZUNO: %s\n", message.c_str());
  return saved;
}
