/*
 * Records what goes into the emulated machine, frame by frame, and later feeds it into a machine
 * that must start out the same. While recording, beforeFrame looks for changes of disks and keys
 * and the note methods append the other events, each stamped with a frame number and the machine
 * time since base; stop writes the result out. For a replay, load parses a recording, startReplay
 * checks firmware and media against it, and beforeFrame then applies the events due before each
 * frame. Both directions share file, frame, base and rows, and mode tells which one is running. A
 * replay that departs from the recording goes on; the first departure is kept in diverged until
 * news reports it.
 */
#include "frontend/loop/recording.h"

#include <cstdio>
#include <cstring>

#include "formats/bytes.h"
#include "formats/open_file.h"
#include "formats/sna/sna_file.h"
#include "frontend/files/file_io.h"
#include "frontend/files/log.h"
#include "frontend/loop/session.h"
#include "frontend/media/disk_files.h"
#include "frontend/media/firmware.h"
#include "frontend/media/tape_files.h"
#include "machine/snapshot.h"

namespace {

// The size is kept beside the checksum, and both must agree for two contents to count as the same.
// The name serves to pair firmware pieces and to find a media file again at the replay.
RecordingFile::Image imageOf(const std::string& name, const std::vector<uint8_t>& bytes) {
  return {name, recordingCrc(bytes.data(), bytes.size()), static_cast<uint32_t>(bytes.size())};
}

// Always eight digits, padded with zeros: 0x1A2B gives "00001A2B". The buffer has room for them
// and the terminator.
std::string hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The identity of the DSK file at path: the bytes its image uses.
bool diskImage(const std::string& path, RecordingFile::Image& image, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (!readDiskBytes(path.c_str(), bytes, cause)) return false;
  image = imageOf(path, bytes);
  return true;
}

// The identity of the tape file at path: its bytes as they are on disk.
bool tapeImage(const std::string& path, RecordingFile::Image& image, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (!readRegularFile(path.c_str(), tapeFileLimit, bytes, cause)) return false;
  image = imageOf(path, bytes);
  return true;
}

// "is not the tape the recording was made with (CRC-32 ..., n bytes; recorded ...)"
std::string differs(const std::string& path, const char* what, const RecordingFile::Image& found,
                    const RecordingFile::Image& want) {
  return path + " is not the " + what + " the recording was made with (CRC-32 " + hex(found.crc) + ", " +
         std::to_string(found.size) + " bytes; recorded " + want.name + ", CRC-32 " + hex(want.crc) + ", " +
         std::to_string(want.size) + " bytes)";
}

// The names are left out on purpose: a copy under another name or in another folder still passes.
bool sameBytes(const RecordingFile::Image& a, const RecordingFile::Image& b) {
  return a.crc == b.crc && a.size == b.size;
}

}  // namespace

// Each page goes in behind its length, so the page boundaries count too: pages of 1 and 2 bytes
// give other input than pages of 2 and 1. The recorded size includes these four bytes a page, so
// 32 pages of 16384 bytes give 524416, not 524288.
RecordingFile::Image cartridgeImage(const CpcConfig& config, const std::string& name) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& page : config.cartridge) {
    appendLe32(all, static_cast<uint32_t>(page.size()));
    all.insert(all.end(), page.begin(), page.end());
  }
  return imageOf(name, all);
}

// The names built here are keys: firmwareMatches pairs recorded and running pieces by them, so a
// changed label makes recordings that hold the former one fail to match. Empty upper ROM slots are
// left out, which is how a ROM present on one side only is noticed.
std::vector<RecordingFile::Image> firmwareImages(const Cpc& cpc) {
  const CpcConfig config = cpc.config();
  std::vector<RecordingFile::Image> images;
  if (cpc.plus) {
    images.push_back(cartridgeImage(config, "cartridge"));
    return images;
  }
  // The model's firmware file holds the lower ROM and BASIC (upper ROM 0);
  // the disk operating system (upper ROM 7) is cpcados.rom.
  const std::string firmware = modelTraits(cpc.model).firmware;
  images.push_back(imageOf("lower ROM (" + firmware + ")", config.lowerRom));
  for (int slot = 0; slot < MemoryMap::romSlots; ++slot)
    if (!config.upperRoms[slot].empty())
      images.push_back(imageOf("upper ROM " + std::to_string(slot) +
                                   (slot == 0 ? " (" + firmware + ")" : slot == 7 ? " (cpcados.rom)" : ""),
                               config.upperRoms[slot]));
  return images;
}

// Machines are told apart by address. This runs before a time is taken from the clock, so that a
// stamp is not the difference between one machine's clock and another's base.
void InputRecording::followMachine(const Cpc& cpc) {
  if (&cpc == machine) return;
  // Another machine (a snapshot loaded): its times count from here.
  machine = &cpc;
  base = cpc.now();
}

// An event carries the number of the next frame to run, because beforeFrame raises frame only at
// its end. Something noted after beforeFrame has run for frame 7 gets 8, and the replay applies it
// just before frame 8.
RecordingFile::Event InputRecording::eventNow(const Cpc& cpc, RecordingFile::EventKind kind) {
  followMachine(cpc);
  RecordingFile::Event event;
  event.frame = frame;
  event.unit = cpc.now() - base;
  event.kind = kind;
  return event;
}

// ---------------------------------------------------------------------------
// Recording

bool InputRecording::start(Session& session, const std::string& path, bool fromSnapshot, bool typing, bool fastTape,
                           bool fastDisk, std::string& cause, bool newOnly) {
  // All is gathered in the local r; file, target and mode change only after the last check, so a
  // failed start leaves the recorder in the mode it was in.
  Cpc& cpc = session.cpc();
  RecordingFile r;
  r.model = static_cast<uint8_t>(cpc.model);
  r.ddi1 = cpc.ddi1;
  r.crtcType = static_cast<uint8_t>(cpc.crtcType);
  r.typing = typing;
  r.fastTape = fastTape;
  r.fastDisk = fastDisk;
  r.firmware = firmwareImages(cpc);
  for (int d = 0; d < 2; ++d) {
    // Taken for empty drives too. Without it recordDrives would see a disk already in the drive as
    // a change and record it a second time, as an event.
    insertions[d] = cpc.drives[d].insertions;
    if (!cpc.drives[d].loaded || !cpc.drives[d].fileName()) continue;
    RecordingFile::Disk disk;
    disk.drive = d;
    if (!diskImage(cpc.drives[d].fileName(), disk.image, cause)) {
      // The right side is built in full before it is assigned, so the reader's own cause can still
      // be quoted at the end of the new text.
      cause = std::string("the disk in drive ") + static_cast<char>('A' + d) + ", " + cpc.drives[d].fileName() +
              ", cannot be read to name it in the recording: " + cause;
      return false;
    }
    r.disks.push_back(std::move(disk));
  }
  if (cpc.tapeDeck.tape()) {
    const std::string& tapeFile = session.tape().file();
    // A tape without a file name stops the recording from starting, since the replay could not
    // find it again. The message then leaves out the name and the inner cause.
    if (tapeFile.empty() || !tapeImage(tapeFile, r.tape.image, cause)) {
      cause = "the tape in the deck" + (tapeFile.empty() ? std::string() : ", " + tapeFile + ",") +
              " cannot be read to name it in the recording" + (tapeFile.empty() ? "" : ": " + cause);
      return false;
    }
    // update comes before position and playPressed, so that the deck is at the machine's present
    // time when its state is read.
    cpc.tapeDeck.update(cpc.now());
    r.tapeAtStart = true;
    r.tape.position = cpc.tapeDeck.position();
    r.tape.play = cpc.tapeDeck.playPressed();
  }
  if (fromSnapshot) r.snapshot = writeSna(takeSnapshot(cpc));
  // Started from a snapshot, times count from now: with the clock at 2000000 us, an event at
  // 2019968 is stamped 19968. Otherwise they count from the zero of the machine's own clock, and
  // the replay has to reach the same clock values. startReplay and beforeFrame choose base by the
  // same rule.
  base = fromSnapshot ? cpc.now() : 0;
  // Set here so that followMachine does not take the first frame for a change of machine and move
  // base.
  machine = &cpc;
  file = std::move(r);
  target = path;
  newFileOnly = newOnly;
  frame = 0;
  // The first frame's matrix is always recorded.
  std::memset(rows, 0, sizeof rows);
  mode = Mode::recording;
  return true;
}

// The mode goes off before the file is written, so a second call returns true without writing, and
// a failed write is not tried again.
bool InputRecording::stop(Cpc& cpc, std::string& cause) {
  if (mode != Mode::recording) return true;
  mode = Mode::off;
  // The number of frames begun: after 100 calls of beforeFrame it is 100, one more than the number
  // of the last frame.
  file.endFrame = frame;
  file.endUnit = cpc.now() - base;
  const std::vector<uint8_t> bytes = writeRecording(file);
  std::string error;
  const bool written =
      newFileOnly ? FileIo::createNewFile(target, bytes, error) : FileIo::writeFileAtomically(target, bytes, error);
  if (!written) cause = "the recording " + target + " could not be written: " + error;
  Log::printf("ZUNO: input recording %s: %u frames, %zu events%s\n", target.c_str(), frame, file.events.size(),
              written ? "" : " (not written)");
  return written;
}

// An event holds all 16 rows, not just those that changed, and stays in force until the next one.
// Keys held from frame 10 to 60 therefore cost one event at the press and one at the release.
void InputRecording::recordMatrix(const Cpc& cpc) {
  uint8_t now[16];
  for (int r = 0; r < 16; ++r) now[r] = cpc.keyboard.row(r);
  // The test of frame matters because start clears rows to 0, which would mean every key down; a
  // first matrix that happened to equal it must still be recorded.
  if (frame > 0 && std::memcmp(now, rows, sizeof rows) == 0) return;
  std::memcpy(rows, now, sizeof rows);
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::matrix);
  std::memcpy(event.rows.data(), now, sizeof now);
  file.events.push_back(std::move(event));
}

// Goes by the insertion counter and not by the file name, so the same file put in again is still a
// change. Changes between two frames merge into one event with the final state: a disk put in and
// taken out again is recorded only as diskOut.
void InputRecording::recordDrives(Cpc& cpc) {
  for (int d = 0; d < 2; ++d) {
    DiskDrive& drive = cpc.drives[d];
    if (drive.insertions == insertions[d]) continue;
    insertions[d] = drive.insertions;
    RecordingFile::Event event =
        eventNow(cpc, drive.loaded ? RecordingFile::EventKind::diskIn : RecordingFile::EventKind::diskOut);
    event.disk.drive = d;
    std::string cause;
    if (drive.loaded && drive.fileName() && !diskImage(drive.fileName(), event.disk.image, cause))
      Log::printf("ZUNO: the recording names the disk %s without its bytes: %s\n", drive.fileName(), cause.c_str());
    else if (drive.loaded && !drive.fileName())
      event.disk.image.name.clear();
    file.events.push_back(std::move(event));
  }
}

// Like the other note methods it does nothing outside a recording, so it may be called in any
// mode.
void InputRecording::noteReset(const Cpc& cpc) {
  if (mode == Mode::recording) file.events.push_back(eventNow(cpc, RecordingFile::EventKind::reset));
}

// The snapshot's bytes are stored in the event itself, so the replay needs no snapshot file,
// unlike tapes, cartridges and ROMs, which are stored as a name, a CRC and a size.
void InputRecording::noteSnapshot(const Cpc& cpc, std::vector<uint8_t> sna) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::snapshot);
  event.sna = std::move(sna);
  file.events.push_back(std::move(event));
}

void InputRecording::noteTapeIn(const Cpc& cpc, const std::string& path, bool play) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::tapeIn);
  event.play = play;
  std::string cause;
  if (!tapeImage(path, event.media, cause)) {
    Log::printf("ZUNO: the recording names the tape %s without its bytes: %s\n", path.c_str(), cause.c_str());
    // The event is kept so that the order of events stays whole. With size 0, no tape file that
    // has bytes in it can equal it in tapeMatches.
    event.media = {path, 0, 0};
  }
  file.events.push_back(std::move(event));
}

// The replay reads block for tapeWind only, where it counts from 0; the other keys ignore it.
void InputRecording::noteTapeKey(const Cpc& cpc, RecordingFile::EventKind key, uint32_t block) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, key);
  event.number = block;
  file.events.push_back(std::move(event));
}

void InputRecording::noteCartridge(const Cpc& cpc, const std::string& path, const RecordingFile::Image& pages) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::cartridge);
  event.media = pages;
  // pages must come from cartridgeImage, which cartridgeMatches compares with. Its label gives way
  // to the path, because the replay opens the file by this name.
  event.media.name = path;
  file.events.push_back(std::move(event));
}

void InputRecording::noteExpansionRom(const Cpc& cpc, int slot, const std::string& path,
                                      const std::vector<uint8_t>& image) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::expansionRom);
  // number has no fixed meaning: here it is the ROM slot, for tapeWind a block and for tapeWhere a
  // tape position. replayEvent and replayTape read it by the kind of the event.
  event.number = static_cast<uint64_t>(slot);
  event.media = imageOf(path, image);
  file.events.push_back(std::move(event));
}

// ---------------------------------------------------------------------------
// Replaying

bool InputRecording::load(const std::string& path, std::string& message) {
  // Reads and parses into locals, so a failure keeps the recording held before. Nothing is
  // replayed yet: startReplay must follow, and it works on the file stored here.
  std::vector<uint8_t> bytes;
  std::string cause;
  if (!readRegularFile(path.c_str(), RecordingFile::maxFileSize, bytes, cause)) {
    message = "the recording " + path + " cannot be read: " + cause;
    return false;
  }
  RecordingFile r;
  if (!parseRecording(bytes.data(), bytes.size(), r, cause)) {
    message = "the recording " + path + " cannot be replayed: " + cause;
    return false;
  }
  file = std::move(r);
  target = path;
  return true;
}

// Two passes make the sets equal. The first wants each recorded piece present with the same bytes,
// the second refuses pieces the recording does not know. A ROM recorded in slot 3 and missing now
// fails the first; one found now in slot 5 but not recorded fails the second.
bool InputRecording::firmwareMatches(const Cpc& cpc, const std::string& folder, std::string& cause) const {
  const std::vector<RecordingFile::Image> running = firmwareImages(cpc);
  for (const RecordingFile::Image& want : file.firmware) {
    const RecordingFile::Image* have = nullptr;
    for (const RecordingFile::Image& image : running)
      if (image.name == want.name) have = &image;
    if (!have) {
      cause = "the recording was made with a " + want.name + " that this firmware lacks";
      return false;
    }
    if (have->crc != want.crc || have->size != want.size) {
      cause = "the firmware's " + want.name + " in " + folder + " differs from the recording's (CRC-32 " + hex(have->crc) + ", " +
              std::to_string(have->size) + " bytes; recorded " + hex(want.crc) + ", " + std::to_string(want.size) +
              " bytes)";
      return false;
    }
  }
  for (const RecordingFile::Image& image : running) {
    bool recorded = false;
    for (const RecordingFile::Image& want : file.firmware) recorded |= want.name == image.name;
    if (!recorded) {
      cause = "the firmware has a " + image.name + " the recording was made without";
      return false;
    }
  }
  return true;
}

// path may be a file the user chose instead of the recorded one; only the bytes decide, and the
// recorded name just appears in the message.
bool InputRecording::diskMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause) {
  RecordingFile::Image found;
  if (!diskImage(path, found, cause)) {
    cause = path + " cannot be read: " + cause;
    return false;
  }
  if (found.crc != image.crc || found.size != image.size) {
    cause = path + " is not the disk the recording was made with (CRC-32 " + hex(found.crc) + ", " +
            std::to_string(found.size) + " bytes; recorded " + image.name + ", CRC-32 " + hex(image.crc) + ", " +
            std::to_string(image.size) + " bytes)";
    return false;
  }
  return true;
}

bool InputRecording::tapeMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause) {
  RecordingFile::Image found;
  if (!tapeImage(path, found, cause)) {
    cause = "the tape " + path + " cannot be read: " + cause;
    return false;
  }
  if (sameBytes(found, image)) return true;
  cause = differs(path, "tape", found, image);
  return false;
}

bool InputRecording::cartridgeMatches(const RecordingFile::Image& image, const std::string& path,
                                      std::string& cause) {
  // The pages are read into a configuration of their own, so the check does not touch the running
  // machine.
  CpcConfig config;
  config.model = CpcModel::cpc6128plus;
  if (!readCartridge(path, config, cause)) return false;
  const RecordingFile::Image found = cartridgeImage(config, path);
  if (sameBytes(found, image)) return true;
  cause = differs(path, "cartridge", found, image);
  return false;
}

// Compares the bytes readExpansionRom returns, so noteExpansionRom has to be given the image in
// that same form.
bool InputRecording::romMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (!readExpansionRom(path, bytes, cause)) return false;
  const RecordingFile::Image found = imageOf(path, bytes);
  if (sameBytes(found, image)) return true;
  cause = differs(path, "expansion ROM", found, image);
  return false;
}

// Whether the file a tape, cartridge or ROM event names is the recorded one
// (true for the other events).
bool InputRecording::checkMedia(const RecordingFile::Event& event, std::string& cause) const {
  // Disks are not checked here, since their file may be replaced through diskPaths: startReplay
  // and replayEvent check them with the path chosen for the event.
  switch (event.kind) {
    case RecordingFile::EventKind::tapeIn: return tapeMatches(event.media, event.media.name, cause);
    case RecordingFile::EventKind::cartridge: return cartridgeMatches(event.media, event.media.name, cause);
    case RecordingFile::EventKind::expansionRom: return romMatches(event.media, event.media.name, cause);
    default: return true;
  }
}

// Keeps the first cause only, as later differences may just follow from it. The replay is not
// stopped.
void InputRecording::leave(const std::string& cause) {
  if (diverged.empty()) diverged = "the replay left the recording at frame " + std::to_string(frame) + ": " + cause;
}

// Needs a successful load before it. The comparisons with the recording come before the first
// insertion, so a wrong file is refused with the drives and the deck as they were. mode is set
// last, but a failure after the insertions have begun leaves in place what went in.
bool InputRecording::startReplay(Session& session, const std::string (&diskPaths)[2], std::string& cause) {
  if (!firmwareMatches(session.cpc(), session.firmwareFolder(), cause)) return false;
  // Every disk the recording names, at the start or put in later, is
  // checked now: diskPaths[d] stands for the first disk of drive d.
  bool overridden[2] = {diskPaths[0].empty(), diskPaths[1].empty()};
  // Hands out the user's path once per drive, then the recorded names. With b.dsk given for drive
  // A and a recording that starts with a.dsk and puts in c.dsk later, the start uses b.dsk and the
  // later event c.dsk. The start disks must therefore be asked for before the events, and the
  // events in order.
  auto pathFor = [&](int d, const std::string& recorded) {
    if (overridden[d]) return recorded;
    overridden[d] = true;
    return diskPaths[d];
  };
  std::string startPaths[2];
  for (const RecordingFile::Disk& disk : file.disks) {
    startPaths[disk.drive] = pathFor(disk.drive, disk.image.name);
    if (!diskMatches(disk.image, startPaths[disk.drive], cause)) return false;
  }
  // One entry per event, so that replayEvent can use the event's own index; entries of other kinds
  // than diskIn stay empty.
  eventPaths.assign(file.events.size(), std::string());
  for (std::size_t e = 0; e < file.events.size(); ++e) {
    const RecordingFile::Event& event = file.events[e];
    if (event.kind != RecordingFile::EventKind::diskIn) continue;
    eventPaths[e] = pathFor(event.disk.drive, event.disk.image.name);
    if (!diskMatches(event.disk.image, eventPaths[e], cause)) {
      cause += " (it went into drive " + std::string(1, static_cast<char>('A' + event.disk.drive)) + " at frame " +
               std::to_string(event.frame) + ")";
      return false;
    }
  }
  // The tapes, cartridges and ROMs, by the files they were read from.
  if (file.tapeAtStart && !tapeMatches(file.tape.image, file.tape.image.name, cause)) return false;
  // These media have no replacement path: each must be found under its recorded name.
  for (const RecordingFile::Event& event : file.events)
    if (!checkMedia(event, cause)) {
      cause += " (it went in at frame " + std::to_string(event.frame) + ")";
      return false;
    }
  // A path not handed out by now belongs to a drive the recording puts no disk into. It is refused
  // rather than silently ignored.
  for (int d = 0; d < 2; ++d)
    if (!overridden[d]) {
      cause = std::string("the recording puts no disk into drive ") + static_cast<char>('A' + d) + ", not " +
              diskPaths[d];
      return false;
    }
  for (int d = 0; d < 2; ++d)
    if (!startPaths[d].empty() && !session.insertDisk(d, startPaths[d].c_str(), cause)) {
      cause = startPaths[d] + ": " + cause;
      return false;
    }
  if (file.tapeAtStart) {
    Cpc& cpc = session.cpc();
    std::string message;
    if (!session.tape().insert(cpc, file.tape.image.name, file.tape.play, message)) {
      cause = message;
      return false;
    }
    // The position is set after the insertion, since the tape has to be in the deck before it can
    // be wound to a place.
    cpc.tapeDeck.seek(file.tape.position, cpc.now());
  }
  // The snapshot is read now, and loaded just before the first frame
  // (after whatever the program does to a machine that starts).
  if (!file.snapshot.empty()) {
    // A trial reading whose result is dropped: a snapshot that cannot be parsed is refused here
    // instead of at the first frame, where it could only be reported as a departure.
    SnaFile snapshot;
    const SnaResult read = parseSna(file.snapshot.data(), file.snapshot.size(), snapshot);
    if (!read.ok) {
      cause = "its snapshot cannot be loaded: " + read.error;
      return false;
    }
  }
  snapshotDue = !file.snapshot.empty();
  // Right for a recording made without a snapshot, whose times count from the clock's zero. With
  // one, beforeFrame sets base anew once it is loaded.
  base = 0;
  for (int d = 0; d < 2; ++d) insertions[d] = session.cpc().drives[d].insertions;
  frame = 0;
  next = 0;
  diverged.clear();
  divergenceTold = false;
  // A set bit is a key that is up, so no key is down until the first matrix event.
  std::memset(rows, 0xFF, sizeof rows);
  mode = Mode::replaying;
  return true;
}

void InputRecording::replayEvent(Session& session, std::size_t index) {
  const RecordingFile::Event& event = file.events[index];
  Cpc& cpc = session.cpc();
  // The time is compared before the event is applied, since the event may replace the machine or
  // move base. With base 1000 and the clock at 20968, the event must be stamped 19968. A
  // difference is only noted, and the event is applied all the same.
  if (diverged.empty() && event.unit != cpc.now() - base)
    diverged = "the replay left the recording at frame " + std::to_string(frame) + ": the machine's time is " +
               std::to_string(cpc.now() - base) + " us from the start, recorded " + std::to_string(event.unit) + " us";
  std::string cause;
  switch (event.kind) {
    // Only stored here: beforeFrame presses the keys after all events of the frame have been
    // applied.
    case RecordingFile::EventKind::matrix: std::memcpy(rows, event.rows.data(), sizeof rows); break;
    case RecordingFile::EventKind::reset: cpc.reset(); break;
    case RecordingFile::EventKind::diskOut: cpc.drives[event.disk.drive].eject(); break;
    case RecordingFile::EventKind::diskIn:
      // Checked again although startReplay did so, because the file may have changed on disk since
      // then. A disk that does not match is not inserted.
      if (!diskMatches(event.disk.image, eventPaths[index], cause) ||
          !session.insertDisk(event.disk.drive, eventPaths[index].c_str(), cause)) {
        if (diverged.empty())
          diverged = "the replay left the recording at frame " + std::to_string(frame) + ": " + cause;
      }
      break;
    case RecordingFile::EventKind::snapshot:
      if (!session.loadSnapshotBytes(event.sna, "a snapshot of the recording", cause) && diverged.empty())
        diverged = "the replay left the recording at frame " + std::to_string(frame) + ": " + cause;
      // Asks the session again instead of using cpc, as loading may have put another machine in
      // its place. The recorded times that follow count from the new machine's start.
      base = session.cpc().now();
      break;
    case RecordingFile::EventKind::rewound: {
      // As the rewind does it: the state put back into the same machine,
      // whose clock and sound output go on.
      SnaFile snapshot;
      std::vector<std::string> notes;
      const SnaResult read = parseSna(event.sna.data(), event.sna.size(), snapshot);
      if (!read.ok || !restoreSnapshot(cpc, snapshot, cause, notes)) {
        if (diverged.empty())
          diverged = "the replay left the recording at frame " + std::to_string(frame) +
                     ": the state the rewind went back to cannot be restored: " + (read.ok ? cause : read.error);
        break;
      }
      // base is left alone, unlike after a snapshot: the clock of this machine runs on, so later
      // stamps still count from the same point.
      session.attachRenderer();
      break;
    }
    case RecordingFile::EventKind::cartridge: {
      std::string message;
      // checkMedia explains itself in cause and insertCartridge in message, so an empty cause
      // means that the insertion failed.
      if (!checkMedia(event, cause) || !session.insertCartridge(event.media.name, message))
        leave(cause.empty() ? message : cause);
      base = session.cpc().now();
      break;
    }
    case RecordingFile::EventKind::expansionRom: {
      std::vector<uint8_t> image;
      if (!checkMedia(event, cause) || !readExpansionRom(event.media.name, image, cause) ||
          !session.fitExpansionRom(static_cast<int>(event.number), event.media.name, std::move(image), cause))
        leave(cause);
      base = session.cpc().now();
      break;
    }
    default: replayTape(session, event); break;
  }
}

// tapeIn comes first because it is the one tape event that may meet an empty deck. The others need
// a tape, and winding asks it for its block count.
void InputRecording::replayTape(Session& session, const RecordingFile::Event& event) {
  Cpc& cpc = session.cpc();
  TapeDeck& deck = cpc.tapeDeck;
  std::string cause;
  if (event.kind == RecordingFile::EventKind::tapeIn) {
    if (!checkMedia(event, cause) || !session.tape().insert(cpc, event.media.name, event.play, cause)) leave(cause);
    return;
  }
  if (!deck.tape()) {
    leave("the recording works the tape deck, and no tape is in it");
    return;
  }
  switch (event.kind) {
    case RecordingFile::EventKind::tapePlay: deck.play(cpc.now()); break;
    case RecordingFile::EventKind::tapeStop: deck.stop(cpc.now()); break;
    case RecordingFile::EventKind::tapeRewind: session.tape().rewind(cpc); break;
    case RecordingFile::EventKind::tapeOut: session.tape().eject(cpc); break;
    case RecordingFile::EventKind::tapeWhere: deck.seek(event.number, cpc.now()); break;
    case RecordingFile::EventKind::tapeWind:
      // number is compared at its full 64 bits before it is narrowed to int, so a huge value
      // cannot wrap into a valid block. The block count itself passes: with 10 blocks, 0 to 10 go
      // on to windTo and 11 does not. The message counts blocks from 1.
      if (event.number > static_cast<uint64_t>(deck.tape()->blockCount()) ||
          !session.tape().windTo(cpc, static_cast<int>(event.number)))
        leave("the tape cannot be wound to its block " + std::to_string(event.number + 1));
      break;
    default: break;
  }
}

// Gives one message per call, or an empty string. If a departure and the end are both due, the
// departure comes first and the mode stays on replaying, so the next call reports the end.
std::string InputRecording::news() {
  if (!diverged.empty() && !divergenceTold) {
    divergenceTold = true;
    return target + ": " + diverged;
  }
  if (replayDone()) {
    mode = Mode::off;
    return "The replay of " + target + " ended at frame " + std::to_string(frame) + "; the keyboard is yours again";
  }
  return "";
}

// To be called once the rewind has put the state back, because the snapshot taken here is the
// state the replay will restore.
void InputRecording::noteRewound(const Cpc& cpc) {
  if (mode != Mode::recording) return;
  RecordingFile::Event event = eventNow(cpc, RecordingFile::EventKind::rewound);
  event.sna = writeSna(takeSnapshot(cpc));
  file.events.push_back(std::move(event));
  // The tape went back with the machine (the snapshot holds no tape).
  if (cpc.tapeDeck.tape()) {
    // A second event for the same frame, placed after the rewound one, so the replay restores the
    // machine first and then moves the tape.
    RecordingFile::Event where = eventNow(cpc, RecordingFile::EventKind::tapeWhere);
    where.number = cpc.tapeDeck.position();
    file.events.push_back(std::move(where));
  }
}

void InputRecording::beforeFrame(Session& session) {
  if (mode == Mode::recording) {
    Cpc& cpc = session.cpc();
    // Called even when nothing has changed, so that a new machine's times count from its first
    // frame here and not from whichever later frame brings the next event.
    followMachine(cpc);
    recordDrives(cpc);
    recordMatrix(cpc);
  } else if (mode == Mode::replaying) {
    // The snapshot goes in before the events of frame 0, whose times count from the base taken
    // just after it.
    if (snapshotDue) {
      snapshotDue = false;
      std::string message;
      if (!session.loadSnapshotBytes(file.snapshot, "the recording's snapshot", message) && diverged.empty())
        diverged = "the replay left the recording at its start: " + message;
      base = session.cpc().now();
    }
    while (next < file.events.size() && file.events[next].frame <= frame) replayEvent(session, next++);
    // Fetched after the events, since one of them may have replaced the machine.
    Keyboard& keyboard = session.cpc().keyboard;
    // Keys pressed by other means are dropped before each frame, so only the recorded matrix
    // counts. A clear bit is a key that is down: a row of 0xFE presses bit 0 alone.
    keyboard.releaseAll();
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 8; ++b)
        if (!(rows[r] & 1u << b)) keyboard.press(r, b);
  } else {
    // Frames are not counted while neither recording nor replaying.
    return;
  }
  // Raised last, so that the work above uses this frame's number and what is noted afterwards
  // belongs to the next one.
  ++frame;
}
