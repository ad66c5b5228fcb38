// InputRecording: a run of the machine recorded as what it was given, and
// such a recording replayed (formats/recording/recording_file.h).
//
// The machine takes its input only from the keyboard matrix (the keys, the
// typist's characters, auto-run's commands, the joysticks all end there:
// controls/keyboard_input.h), and the front end changes the matrix only
// between frames. So just before every frame the recorder compares the
// matrix with the one it saw last and keeps it when it changed, with the
// frame's number (frames since the recording began) and the machine's time.
// It does the same with the drives (a disk put in or taken out, seen by the
// drive's count of insertions) and is told of a reset, of a snapshot
// loaded, of a cartridge put in and an expansion ROM fitted (Session), and
// of a tape put in and the deck's keys (TapeSlot, zuno-batch's tape steps):
// the tape's signal reaches the CPC through the PPI, so a load replays only
// with the same tape moved at the same frames. Nothing of the PC's timing goes in: replayed, the same
// matrix reaches the same frame, whatever the PC's speed, the ticks or
// fast loading did.
//
// The player does the reverse: before every frame it carries out the
// actions recorded for it and puts the recorded matrix in place of whatever
// the keyboard unit built; the keys of the PC reach the machine no more. At
// each event it checks that the machine's time is the recorded one: when it
// is not, the replay has left the recording (the machine was not the same),
// which it says once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/recording/recording_file.h"

class Cpc;
struct CpcConfig;
class Session;

class InputRecording {
public:
  bool recording() const { return mode == Mode::recording; }
  bool replaying() const { return mode == Mode::replaying; }
  // The replay has carried out its last event and reached its last frame.
  bool replayDone() const { return replaying() && frame >= file.endFrame && next >= file.events.size(); }
  // Frames since the recording or the replay began.
  uint32_t frames() const { return frame; }
  const RecordingFile& recordingFile() const { return file; }

  // Starts recording the running machine into path (written at stop()).
  // fromSnapshot: the recording begins with the machine as it stands (a
  // snapshot of it), else it begins with the machine as the program
  // builds it at start. False with the cause when a disk's file cannot be read.
  // The file is written through a temporary file and a rename, over what
  // path names (replacing it), or with newOnly as a new file that replaces
  // nothing.
  bool start(Session& session, const std::string& path, bool fromSnapshot, bool typing, bool fastTape, bool fastDisk,
             std::string& cause, bool newOnly = false);
  // Ends the recording and writes its file. False with the cause naming the
  // file (true when nothing was being recorded).
  bool stop(Cpc& cpc, std::string& cause);
  const std::string& path() const { return target; }

  // Reads a recording to replay; false with a sentence naming the file and the cause.
  bool load(const std::string& path, std::string& message);
  // Whether the running machine is the one the recording was made on: its
  // firmware images the same (by CRC-32 and size). False with the cause
  // naming what differs and the firmware folder (folder).
  bool firmwareMatches(const Cpc& cpc, const std::string& folder, std::string& cause) const;
  // Whether the DSK file at path is the disk the recording names (by
  // CRC-32 and size of its bytes). False with the cause.
  static bool diskMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause);
  // The same for a tape file (its bytes as they are on disk), a cartridge
  // (its pages, as read from a CPR file or a ZIP archive) and an expansion ROM.
  static bool tapeMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause);
  static bool cartridgeMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause);
  static bool romMatches(const RecordingFile::Image& image, const std::string& path, std::string& cause);
  // Begins the replay on the running machine: every disk the recording
  // names is checked to be the recorded one (diskPaths[d], when not empty,
  // stands for the first disk drive d gets, at the start or later), those
  // of the start go into their drives, and its snapshot, if any, is loaded.
  // So is every tape, cartridge and ROM it names; the tape of the start goes
  // into the deck where it stood, PLAY as it was.
  // False with the cause.
  bool startReplay(Session& session, const std::string (&diskPaths)[2], std::string& cause);

  // Just before every frame: records, or replays, what reaches the machine.
  // Recording, it also sees the machine replaced (a snapshot loaded: its
  // times count from there).
  void beforeFrame(Session& session);
  // The rewind took the machine back (its clock goes on: rewind.h): the
  // machine as it stands goes in as a snapshot, put back into the same
  // machine when replayed.
  void noteRewound(const Cpc& cpc);
  // The reset button pressed, and a snapshot about to replace the machine
  // (its SNA bytes), as the session does them.
  // (A replay counts its times from each snapshot it loads.)
  void noteReset(const Cpc& cpc);
  void noteSnapshot(const Cpc& cpc, std::vector<uint8_t> sna);
  // A tape put in from path (PLAY pressed with it or not), and the deck's
  // keys (tapePlay, tapeStop, tapeRewind, tapeOut; tapeWind with the block
  // from 0), as they are done.
  void noteTapeIn(const Cpc& cpc, const std::string& path, bool play);
  void noteTapeKey(const Cpc& cpc, RecordingFile::EventKind key, uint32_t block = 0);
  // A cartridge about to replace the machine (its file and pages), and an
  // expansion ROM about to be fitted into slot, both recorded at the time of
  // the machine they replace.
  void noteCartridge(const Cpc& cpc, const std::string& path, const RecordingFile::Image& pages);
  void noteExpansionRom(const Cpc& cpc, int slot, const std::string& path, const std::vector<uint8_t>& image);

  // Where the replay left the recording ("" while it has not): the frame
  // and the times, in one sentence.
  const std::string& divergence() const { return diverged; }
  // At every tick: what the user should be told, once (the replay left the
  // recording; the replay ended, which gives the keyboard back), or "".
  std::string news();

private:
  enum class Mode { off, recording, replaying };
  void recordMatrix(const Cpc& cpc);
  void recordDrives(Cpc& cpc);
  void replayEvent(Session& session, std::size_t index);
  RecordingFile::Event eventNow(const Cpc& cpc, RecordingFile::EventKind kind);
  void followMachine(const Cpc& cpc);
  bool checkMedia(const RecordingFile::Event& event, std::string& cause) const;
  void replayTape(Session& session, const RecordingFile::Event& event);
  void leave(const std::string& cause);

  Mode mode = Mode::off;
  RecordingFile file;
  std::string target;
  bool newFileOnly = false;
  uint32_t frame = 0;
  std::size_t next = 0;  // the replay's next event
  std::vector<std::string> eventPaths;  // the file each disk event's disk is read from
  uint8_t rows[16] = {};
  uint32_t insertions[2] = {};
  std::string diverged;
  bool divergenceTold = false;
  // The machine's time at the recording's start when it began from a
  // snapshot (a machine restored counts from its own start), 0 after a
  // snapshot loaded: the events' times are counted from it.
  uint64_t base = 0;
  bool snapshotDue = false;  // the replay's snapshot is loaded before its first frame
  const Cpc* machine = nullptr;  // the machine whose times are recorded
};

// The firmware images of a machine as a recording names them.
std::vector<RecordingFile::Image> firmwareImages(const Cpc& cpc);
// A configuration's cartridge pages as one image (each page's size, then
// its bytes), named name.
RecordingFile::Image cartridgeImage(const CpcConfig& config, const std::string& name);
