// Tape files: tapes read from the user's files into the deck, and what the
// CPC records written into new CDT files.
//
// Reading: a tape file is read whole (regular files only, without
// blocking, at most 1 GiB) and recognised by its first bytes (formats/tape/tape_file.h).
//
// Recording (TapeRecorder): what the deck records (machine/tape_deck.h)
// goes into a new file TAPE/zuno-YYYYMMDD-HHMMSS.cdt (-2, -3 ... added when
// the name is taken; an existing file is never overwritten), made when the
// first recording is finished, i.e. at the first motor stop after the CPC
// wrote; the name is taken only by the whole file (file_io.h), so a kill
// never leaves an empty or partial one. Every later recording goes into
// the same file: the firmware stops the motor between the records of one
// SAVE, and the SAVEs that follow belong on the same tape. At each motor
// stop the whole file is written anew through a temporary file and a
// rename, so it is always complete, by the rules of a disk's write-back
// (file_identity.h): a file deleted meanwhile is written again (and that is
// said); a file another program changed or replaced (a symbolic link put
// in its place too, which is never followed) is left alone, and the
// recording goes on in a new file, which holds everything recorded on the
// tape (said with the cause). The file is closed (the next recording
// starts a new one) when the tape is ejected and at quit. A file that
// cannot be written keeps its recordings in memory: the next motor stop
// and the close try again; at the end of the program the recording is
// lost, and the message says so with the file and the cause.
//
// What the program must do with it:
//   - after each frame (or tick):   recorder.collect(cpc.tapeDeck, cpc.now(), ...)
//   - at eject (and before a tape is put in), and at quit:
//                                   recorder.close(cpc.tapeDeck, cpc.now(), ...)
// and show the messages they return.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/files/file_identity.h"
#include "formats/tape/cdt_writer.h"
#include "formats/tape/tape.h"
#include "machine/model.h"
#include "machine/tape_deck.h"

class Host;

// The largest tape file read: an hour of 16-bit stereo sound at 48 kHz is
// 660 MB.
constexpr std::size_t tapeFileLimit = std::size_t{1} << 30;

// Reads the tape file at path. Null with the cause in error (a sentence
// naming the file: "game.cdt: no such file", "notes.txt is not a tape
// file ...").
std::unique_ptr<Tape> loadTapeFile(const std::string& path, std::string& error);

// Whether the file at path is meant as a tape (its header, else its name:
// see looksLikeTape; an archive that holds a tape and no disk image); a
// file that cannot be read is judged by its name.
bool isTapeFile(const std::string& path);
// Why the tape at path cannot go into a model's deck (the GX4000 has no
// cassette lines), or "" when it can.
std::string tapeRefusal(CpcModel model, const std::string& path);

// A line describing a tape: "CDT (TZX 1.10), 8 blocks, 44.3 s".
std::string describeTape(Tape& tape);

// Ctrl+F1: a tape file chosen in the desktop's file dialog, which starts on
// `last` (the tape chosen last, or a folder) when it still exists, else in
// TAPE/ (made when missing). False when cancelled.
bool chooseTapeFile(Host& host, const std::string& last, std::string& chosen);

// Where the tape stands, for the overlay and the title: "game.cdt  block 3
// of 12  1:23 / 5:10  playing" (name is the file's).
std::string tapeStatus(TapeDeck& deck, const std::string& name);

class TapeRecorder {
public:
  // New files go into folder (made when missing).
  explicit TapeRecorder(std::string folder = "TAPE") : directory(std::move(folder)) {}

  // Brings the deck up to now (a motor whose line went off has stopped),
  // takes the recordings it has finished and, when there were any, writes
  // the file. True when the file was written; message then says
  // what happened the first time a file is made ("Recording the tape into
  // TAPE/zuno-....cdt"), and a failure is said in message with false.
  bool collect(TapeDeck& deck, uint64_t now, std::string& message);
  // Ends the recording open in the deck, writes what is left and closes
  // the file. False with the cause in message when the recordings could
  // not be written (they stay here: a later close tries again); true with
  // message saying what the file holds, or "" when nothing was recorded.
  // atEnd: the program ends, no later try will come (the message says the
  // recording is lost).
  bool close(TapeDeck& deck, uint64_t now, std::string& message, bool atEnd = false);

  // The file being written ("" before the first recording), and whether
  // recordings wait to be written.
  const std::string& path() const { return file; }
  bool unsaved() const { return dirty; }

private:
  bool write(std::string& message);
  // Writes the recordings into a new file in the folder; false with the cause.
  bool writeNew(std::string& error);

  std::string directory;
  std::string file;
  FileIo::FileIdentity identity;  // the file as ZUNO last wrote it
  std::string failure;            // why the last write failed
  std::unique_ptr<CdtWriter> writer;
  uint64_t seen = 0;
  bool dirty = false;
};
