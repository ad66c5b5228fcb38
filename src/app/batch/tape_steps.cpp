// zuno-batch tape steps:
//
//   --tape FILE        puts a tape into the deck, PLAY not pressed (a CDT/TZX,
//                      CSW or WAV file, told by its first bytes or its name)
//   --tape-play        presses PLAY: the tape moves while the motor runs
//   --tape-stop        presses STOP: PLAY comes up, the tape stays where it is
//   --tape-rewind      winds the tape back to its start
//   --tape-eject       takes the tape out
//   --tape-blocks      prints the tape's blocks, a line each: number, kind,
//                      bytes, name, where it begins (as Ctrl+F11 lists them)
//   --tape-block N     winds the tape to where block N (from 1, as the
//                      window's title counts) begins; PLAY stays as it was
//   --until-tape-end   emulates until the tape has ended and the motor is
//                      off (the tape has ended when it has played up to its
//                      last edge, but for the trailer a loader leaves unread:
//                      TapeDeck::atEnd); fails (status 1) after 200,000
//                      frames, and as soon as the tape has stopped early at a
//                      place it cannot play
//
// A tape that cannot be used stops the run with the file and the cause
// (status 2) and leaves the deck as it was. What the CPC records while no
// tape plays (SAVE with PLAY up, or with no tape) goes into a new file in
// TAPE/ (frontend/media/tape_files.h), whose name is printed when it is made; the
// file is closed by --tape-eject, by --tape (a new tape goes in) and at the
// end of the run, and a recording that cannot be written makes the run end
// with status 3 (at the end it is lost, and the message says so with the file
// and the cause).
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "frontend/files/log.h"
#include "frontend/media/tape_files.h"
#include "frontend/loop/session.h"
#include "frontend/loop/tape_slot.h"
#include "app/command_line.h"

namespace {

constexpr unsigned long tapeEndFrameLimit = 200000;

TapeRecorder recorder;

void report(const std::string& message, bool failure) {
  if (message.empty()) return;
  std::fprintf(failure ? stderr : stdout, "zuno-batch: %s\n", message.c_str());
  std::fflush(failure ? stderr : stdout);
  Log::printf("TAPE: %s\n", message.c_str());
}

// Closes the recording file, as taking the tape out does; atEnd: at the end
// of the run.
bool closeRecording(BatchContext& context, bool atEnd = false) {
  Cpc& cpc = context.loop.cpc();
  std::string message;
  const bool closed = recorder.close(cpc.tapeDeck, cpc.now(), message, atEnd);
  report(message, !closed);
  return closed;
}

// Where the tape stands, for messages: "block 3 of 8, 12.3 s of 44.3 s".
std::string whereTapeIs(const TapeDeck& deck) {
  Tape* tape = deck.tape();
  if (!tape) return "no tape in the deck";
  const TapeLength total = tape->length();
  char text[160];
  std::snprintf(text, sizeof text, "block %d of %d, %.1f s of %s%.1f s", tape->currentBlock() + 1, tape->blockCount(),
                static_cast<double>(deck.position()) / 1e6, total.known ? "" : "at least ",
                static_cast<double>(total.units) / 1e6);
  return text;
}

int tapeStep(BatchContext& context, const char* argument) { return batchInsertTape(context, argument, false); }

bool needTape(BatchContext& context, const char* step) {
  if (context.loop.cpc().tapeDeck.tape()) return true;
  report(std::string(step) + ": there is no tape in the deck (--tape FILE puts one in)", true);
  return false;
}

int playStep(BatchContext& context, const char*) {
  if (!needTape(context, "--tape-play")) return batchUsage;
  Cpc& cpc = context.loop.cpc();
  cpc.tapeDeck.play(cpc.now());
  context.loop.session().recording().noteTapeKey(cpc, RecordingFile::EventKind::tapePlay);
  return batchOk;
}

int stopStep(BatchContext& context, const char*) {
  Cpc& cpc = context.loop.cpc();
  cpc.tapeDeck.stop(cpc.now());
  if (cpc.tapeDeck.tape()) context.loop.session().recording().noteTapeKey(cpc, RecordingFile::EventKind::tapeStop);
  return batchOk;
}

int rewindStep(BatchContext& context, const char*) {
  if (!needTape(context, "--tape-rewind")) return batchUsage;
  Cpc& cpc = context.loop.cpc();
  cpc.tapeDeck.rewind(cpc.now());
  context.loop.session().recording().noteTapeKey(cpc, RecordingFile::EventKind::tapeRewind);
  return batchOk;
}

std::string minutesOf(uint64_t units) {
  const uint64_t seconds = units / 1000000;
  return std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60);
}

int blocksStep(BatchContext& context, const char*) {
  if (!needTape(context, "--tape-blocks")) return batchUsage;
  const std::vector<TapeBlockInfo> list = context.loop.cpc().tapeDeck.tape()->blockList(TapeSlot::listLimit);
  for (std::size_t b = 0; b < list.size(); ++b)
    std::printf("tape_block=%zu kind=\"%s\" bytes=%llu name=\"%s\" at=%s\n", b + 1, list[b].kind.c_str(),
                static_cast<unsigned long long>(list[b].bytes), list[b].name.c_str(), minutesOf(list[b].start).c_str());
  std::fflush(stdout);
  return batchOk;
}

int blockStep(BatchContext& context, const char* argument) {
  if (!needTape(context, "--tape-block")) return batchUsage;
  Cpc& cpc = context.loop.cpc();
  Tape& tape = *cpc.tapeDeck.tape();
  unsigned long n = 0;
  const unsigned long count = static_cast<unsigned long>(tape.blockCount());
  if (!parseCount(argument, 1u << 30, n) || n == 0 || n > count) {
    report(std::string("--tape-block: the tape has blocks 1 to ") + std::to_string(count) + ", not '" + argument + "'",
           true);
    return batchUsage;
  }
  const std::vector<TapeBlockInfo> list = tape.blockList(n);
  if (list.size() != n || !cpc.tapeDeck.windTo(static_cast<int>(n - 1), list.back().start, cpc.now())) {
    report("--tape-block: the tape cannot be wound to block " + std::to_string(n), true);
    return batchUsage;
  }
  context.loop.session().recording().noteTapeKey(cpc, RecordingFile::EventKind::tapeWind, static_cast<uint32_t>(n - 1));
  std::printf("zuno-batch: tape wound to block %lu (%s%s%s) at %s\n", n, list.back().kind.c_str(),
              list.back().name.empty() ? "" : " ", list.back().name.c_str(), minutesOf(list.back().start).c_str());
  std::fflush(stdout);
  return batchOk;
}

int ejectStep(BatchContext& context, const char*) {
  Cpc& cpc = context.loop.cpc();
  if (cpc.tapeDeck.eject(cpc.now()))
    context.loop.session().recording().noteTapeKey(cpc, RecordingFile::EventKind::tapeOut);
  return closeRecording(context) ? batchOk : diskNotSavedStatus;
}

int untilTapeEndStep(BatchContext& context, const char*) {
  if (!needTape(context, "--until-tape-end")) return batchUsage;
  const bool draw = batchPictureWanted(context);
  for (unsigned long frame = 0;; ++frame) {
    TapeDeck& deck = context.loop.cpc().tapeDeck;
    deck.update(context.loop.cpc().now());
    // A tape that stopped at a place it cannot play goes no further, whether
    // or not the motor still runs.
    const std::string& error = deck.tape()->error();
    if (deck.atEnd() && !error.empty()) {
      report("the tape stopped early (" + whereTapeIs(deck) + "): " + error, true);
      return batchFailed;
    }
    if (deck.atEnd() && !deck.motorOn()) {
      report("the tape has ended (" + whereTapeIs(deck) + ")", false);
      return batchOk;
    }
    if (!deck.playPressed()) {
      report("--until-tape-end: PLAY is not pressed, so the tape cannot reach its end (--tape-play presses it)", true);
      return batchFailed;
    }
    if (context.breakHit || batchStopSignal()) return batchOk;
    if (frame == tapeEndFrameLimit || context.quit) {
      report("the tape did not end with the motor off within " + std::to_string(tapeEndFrameLimit) + " frames (" +
                 whereTapeIs(deck) + ", motor " + (deck.motorOn() ? "on" : "off") + ")",
             true);
      return batchFailed;
    }
    if (!batchFrame(context, draw)) context.quit = true;
  }
}

}  // namespace

int batchInsertTape(BatchContext& context, const char* path, bool play) {
  std::string error = tapeRefusal(context.loop.cpc().model, path);
  if (!error.empty()) {
    report(error, true);
    return batchUsage;
  }
  std::unique_ptr<Tape> tape = loadTapeFile(path, error);
  if (!tape) {
    report(error, true);
    return batchUsage;
  }
  if (!closeRecording(context)) return diskNotSavedStatus;
  for (const std::string& note : tape->notes) report(std::string(path) + ": " + note, false);
  report("tape " + std::string(path) + " inserted: " + describeTape(*tape), false);
  Cpc& cpc = context.loop.cpc();
  cpc.tapeDeck.insert(std::move(tape), cpc.now());
  if (play) cpc.tapeDeck.play(cpc.now());
  context.loop.session().recording().noteTapeIn(cpc, path, play);
  return batchOk;
}

void batchTapeFrame(BatchContext& context) {
  std::string message;
  Cpc& cpc = context.loop.cpc();
  const bool written = recorder.collect(cpc.tapeDeck, cpc.now(), message);
  report(message, !written);
}

bool batchTapeEnd(BatchContext& context) { return closeRecording(context, true); }

const BatchStep tapeSteps[] = {
    {"--tape", true,
     "FILE: put a tape (CDT, TZX, CSW or WAV, or a ZIP archive holding one) into the deck, PLAY not pressed", tapeStep},
    {"--tape-play", false, ": press PLAY (the tape moves while the CPC runs the motor)", playStep},
    {"--tape-stop", false, ": press STOP (the tape stays where it is)", stopStep},
    {"--tape-rewind", false, ": wind the tape back to its start", rewindStep},
    {"--tape-blocks", false, ": print the tape's blocks (number, kind, bytes, name, where it begins)", blocksStep},
    {"--tape-block", true, "N: wind the tape to where its block N (from 1) begins", blockStep},
    {"--tape-eject", false, ": take the tape out (and close the file of what the CPC recorded)", ejectStep},
    {"--until-tape-end", false, ": emulate until the tape has ended and the motor is off (fails after 200000 frames)",
     untilTapeEndStep},
    {nullptr, false, nullptr, nullptr},
};
