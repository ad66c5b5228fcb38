/*
 * Loads tape images for the deck, words their descriptions and status lines, and keeps what is
 * recorded on a tape in a CDT file. A load goes through openTape, fed either from a plain file or
 * from the tape member of a ZIP archive. On the recording side, collect() moves finished
 * recordings from the deck into the writer and close() does so a last time; both save through
 * write(), which creates a file with writeNew() or rewrites the known one. The dirty flag links
 * them: it is set before a save and cleared only by a successful one, so a failed save is tried
 * again.
 */
#include "frontend/media/tape_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <filesystem>

#include "frontend/files/file_io.h"
#include "formats/open_file.h"
#include "formats/tape/tape_file.h"
#include "frontend/files/zip_archive.h"
#include "frontend/host/host.h"

std::unique_ptr<Tape> loadTapeFile(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string cause;
  if (Zip::isZipFile(path)) {
    Zip::Image image;
    if (!Zip::readImageFile(path, Zip::Kind::tape, image, error)) return nullptr;
    // The member's name goes to openTape here, not the archive's path. Only the bytes are moved
    // out: the member's name is needed again below.
    std::unique_ptr<Tape> tape = openTape(std::move(image.bytes), image.member, cause);
    if (!tape) {
      error = path + ": its member " + image.member + " cannot be played as a tape: " + cause;
      return nullptr;
    }
    tape->notes.insert(tape->notes.begin(), "the tape is " + Zip::describe(FileIo::baseName(path), image));
    return tape;
  }
  // One byte beyond the limit is asked for, so that the size test below can tell a file of exactly
  // the limit from a longer one.
  if (!readRegularFile(path.c_str(), tapeFileLimit + 1, bytes, cause)) {
    error = path + ": " + cause;
    return nullptr;
  }
  if (bytes.size() > tapeFileLimit) {
    error = path + " is larger than 1 GiB, more than any tape ZUNO reads";
    return nullptr;
  }
  std::unique_ptr<Tape> tape = openTape(std::move(bytes), path, cause);
  if (!tape) error = path + " cannot be played as a tape: " + cause;
  return tape;
}

bool isTapeFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  // A file that cannot be read is judged by its name alone, so a missing file with a tape's name
  // still counts as a tape.
  if (!readRegularFile(path.c_str(), 64, head, cause)) return isTapeName(path);
  if (!Zip::looksLikeZip(head.data(), head.size())) return looksLikeTape(head.data(), head.size(), path);
  // An archive is a tape when it holds a tape and no disk image.
  std::vector<Zip::Kind> kinds;
  return Zip::listKindsInFile(path, kinds) && std::find(kinds.begin(), kinds.end(), Zip::Kind::tape) != kinds.end() &&
         std::find(kinds.begin(), kinds.end(), Zip::Kind::disk) == kinds.end();
}

// An empty result means that the model has cassette lines and can take the tape.
std::string tapeRefusal(CpcModel model, const std::string& path) {
  const ModelTraits& traits = modelTraits(model);
  if (traits.cassette) return "";
  return path + ": the " + traits.name + " has no cassette lines, so a tape cannot play on it";
}

std::string describeTape(Tape& tape) {
  const TapeLength total = tape.length();
  char length[64];
  std::snprintf(length, sizeof length, "%s%.1f s", total.known ? "" : "at least ",
                static_cast<double>(total.units) / 1e6);
  const int blocks = tape.blockCount();
  return tape.format() + ", " + std::to_string(blocks) + (blocks == 1 ? " block, " : " blocks, ") + length;
}

namespace {
constexpr const char* tapeFolder = "TAPE";
constexpr const char* tapePatterns = "*.[cC][dD][tT];*.[tT][zZ][xX];*.[cC][sS][wW];*.[wW][aA][vV];*.[zZ][iI][pP]";

// m:ss (h:mm:ss from an hour on) of a time in units.
std::string minutes(uint64_t units) {
  // Units are microseconds, and the fraction of a second is dropped: 59,900,000 gives 0:59, and
  // 3,725,000,000 is 3725 s, shown as 1:02:05.
  const uint64_t seconds = units / 1000000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  return text;
}
}  // namespace

bool chooseTapeFile(Host& host, const std::string& last, std::string& chosen) {
  std::error_code ignored;
  std::string start = last;
  if (!start.empty() && std::filesystem::is_directory(start, ignored)) {
    start += "/";
  } else if (start.empty() || !std::filesystem::is_regular_file(start, ignored)) {
    // An existing folder is no error here. If TAPE can be neither found nor created, the dialog
    // gets an empty start.
    std::filesystem::create_directory(tapeFolder, ignored);
    start = std::filesystem::is_directory(tapeFolder, ignored) ? std::string(tapeFolder) + "/" : "";
  }
  return host.fileSelect("Choose a tape", start, tapePatterns, chosen);
}

std::string tapeStatus(TapeDeck& deck, const std::string& name) {
  Tape* tape = deck.tape();
  if (!tape) return "no tape";
  const TapeLength length = tape->length();
  const int blocks = tape->blockCount();
  // The block index counts from 0 and is shown from 1, held within the tape: with 5 blocks, -1
  // shows as 1 and 5 shows as 5. The inner max keeps the upper bound at 1 for a tape without
  // blocks.
  const int block = std::min(std::max(tape->currentBlock(), 0) + 1, std::max(blocks, 1));
  std::string text = FileIo::baseName(name) + "  block " + std::to_string(block) + " of " + std::to_string(blocks) +
                     "  " + minutes(deck.position()) + " / " + (length.known ? "" : ">") + minutes(length.units) + "  ";
  if (deck.atEnd()) text += !tape->error().empty() ? "stopped at a damaged block" : "at its end";
  else text += deck.moving() ? "playing" : deck.playPressed() ? "PLAY pressed, motor off" : "stopped";
  return text;
}

bool TapeRecorder::writeNew(std::string& error) {
  // A new file, never over one that exists: when another program takes
  // the name between the look and the creation, the next name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The file member is set only after a successful creation, so a failed attempt leaves the
    // earlier name in place.
    const std::string path = FileIo::newStampedPath(directory, ".cdt", 1 + attempt, "a recording", error);
    if (path.empty()) return false;
    bool exists = false;
    struct stat made {};
    if (FileIo::createNewFile(path, writer->bytes(), error, &exists, &made)) {
      file = path;
      std::string ignored;
      // The stat data taken at creation is what a later writeBack() has to recognise the file by.
      // The file counts as written even if remembering it fails.
      identity.remember(path, made, "made by ZUNO", ignored);
      return true;
    }
    if (!exists) return false;  // the name was free: a failure of its own
  }
  return false;
}

bool TapeRecorder::write(std::string& message) {
  std::string error;
  bool written = false;
  if (file.empty()) {
    written = writeNew(error);
    if (written) message = "Recording the tape into " + file;
  } else {
    // The file as ZUNO last wrote it, by the rules of a disk's write-back:
    // one deleted meanwhile is written again, one another program changed
    // or replaced (a link put in its place too) is left alone.
    std::string said;
    // The writer's whole content is written each time, not just the newest recording. A plain
    // rewrite leaves message as it was, so repeated saves stay quiet.
    switch (identity.writeBack(writer->bytes(), said)) {
      case FileIo::FileIdentity::Outcome::written: written = true; break;
      case FileIo::FileIdentity::Outcome::writtenAgain:
        written = true;
        message = "The tape's recording " + said;
        break;
      case FileIo::FileIdentity::Outcome::refused: {
        // The writer still holds the earlier recordings, so the new file is complete without the
        // refused one.
        written = writeNew(error);
        if (written) {
          const int count = writer->recordings();
          message = said + "; it was left as it is, and the tape's recording goes on in " + file + " (which holds " +
                    (count == 1 ? std::string("the recording") : "all " + std::to_string(count) + " recordings") +
                    " made on it)";
        } else {
          // The right-hand side still reads writeNew()'s cause before the assignment replaces it.
          error = said + ", so it was left as it is; and no new file can be made: " + error;
        }
        break;
      }
      case FileIo::FileIdentity::Outcome::failed: error = said; break;
    }
  }
  if (!written) {
    // The dirty flag stays set here, and the cause is kept for close(), which quotes it when the
    // recording is lost.
    failure = error;
    message = "The tape's recording cannot be written: " + error +
              "; it is kept in memory, and the next motor stop, eject or quit tries again";
    return false;
  }
  failure.clear();
  dirty = false;
  return true;
}

bool TapeRecorder::collect(TapeDeck& deck, uint64_t now, std::string& message) {
  message.clear();
  // The deck is brought up to now first, so that a recording ending by this time is counted in the
  // comparison below.
  deck.update(now);
  if (deck.recordingsFinished == seen) return false;
  seen = deck.recordingsFinished;
  std::vector<TapeRecording> recordings = deck.takeRecordings();
  if (recordings.empty()) return false;  // another recorder took them
  // One writer lasts until close() succeeds, gathering the recordings of one tape into one file.
  if (!writer) writer = std::make_unique<CdtWriter>();
  for (const TapeRecording& recording : recordings) writer->add(recording);
  dirty = true;
  return write(message);
}

// True means nothing is left unsaved; message stays empty if nothing was recorded. On false the
// writer and file name are kept, so a later call can try again unless atEnd says there will be
// none.
bool TapeRecorder::close(TapeDeck& deck, uint64_t now, std::string& message, bool atEnd) {
  message.clear();
  deck.finishRecording(now);
  std::string outcome;
  // New recordings are saved by collect() along with any unsaved older ones; without new ones,
  // only an earlier failed save needs repeating.
  if (deck.recordingsFinished != seen) collect(deck, now, outcome);
  else if (dirty) write(outcome);
  if (dirty) {
    message = outcome;
    if (atEnd) {
      // No later motor stop or close will come.
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(writer->units()) / 1e6);
      const int count = writer->recordings();
      message = "The tape's recording (" + std::to_string(count) + (count == 1 ? " recording, " : " recordings, ") +
                seconds + " s) is lost: " + failure;
    }
    return false;
  }
  if (!writer) return true;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(writer->units()) / 1e6);
  message = "The recorded tape " + file + " is complete: " + std::to_string(writer->recordings()) +
            (writer->recordings() == 1 ? " recording, " : " recordings, ") + seconds + " s";
  // Cleared after the message has used them. With the name empty, the next recording starts a new
  // file; seen stays, since it follows the deck's running count.
  writer.reset();
  file.clear();
  return true;
}
