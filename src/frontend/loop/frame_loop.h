// FrameLoop: the machine on the host, paced against the 50 Hz tick.
//
// The front end's session: it starts the machine up on the host (firmware,
// renderer, keyboard, mouse, the 50 Hz tick), runs frames, draws them,
// takes the input events (keys, characters, buttons, joysticks) once per
// tick through the keyboard unit, acts on the controls, and shuts down with
// the run's statistics. The window
// program, zuno-batch and the benchmarks all advance the machine through
// step().
//
// It owns the machine and the parts that serve it, each with its own state:
//   renderer  the picture (video/renderer.h)
//   sound     the sound device (sound/sound_output.h)
//   pacing    speed limiter, draw rule, frame skip, pause, counts (pacing.h)
//   status    the overlay, the window title, the drive light (status.h)
//   input     keys, characters, buttons and gamepads: the CPC's keyboard
//             matrix, the typist and the emulator's controls
//             (controls/keyboard_input.h)
//   disks     the disks in the drives and their write-back (media/disk_shelf.h)
//   recorder  the file of what the CPC records on tape (media/tape_files.h)
//   debug     the debugger over the picture, Ctrl+F9 (debug_window.h)
//
// The tape deck itself is the machine's (machine/tape_deck.h); the loop
// works its keys, shows where the tape stands, lets the sound hear it, and
// loads fast while it plays (pacing.h).
//
// Real time enters only through the 50 Hz tick: with the speed limiter on the
// loop waits for a tick after every frame. The machine itself (machine/cpc.h)
// counts time in units of 1 us and knows nothing of any of this.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/controls/keyboard_input.h"
#include "frontend/files/settings_file.h"
#include "frontend/media/autorun.h"
#include "frontend/loop/debug_window.h"
#include "frontend/loop/pacing.h"
#include "frontend/loop/status.h"
#include "frontend/media/disk_shelf.h"
#include "frontend/media/firmware.h"
#include "frontend/media/tape_files.h"
#include "frontend/sound/sound_output.h"
#include "frontend/video/renderer.h"
#include "machine/cpc.h"

// The exit status of both programs when a changed disk could not be written
// back to its own file at the end (its changes went to an unsaved copy).
constexpr int diskNotSavedStatus = 3;

// Shared with the tick handler, which may run on another thread: a pending
// tick, and the ticks counted since the frame loop started.
extern std::atomic<uint8_t> tickFlag;
extern std::atomic<uint32_t> tickCount;

// The 50 Hz tick handler: sets tickFlag and counts the tick, nothing else.
void real_int50();

// The device trace asked for by ZUNO_TRACE=<scan lines> (0: 2^32), writing
// into the log; null when the variable does not hold a number.
std::unique_ptr<Trace> traceFromEnvironment();

class FrameLoop {
public:
  FrameLoop();

  // Brings the machine up on the host in its fixed order; ROM files come
  // from romDir (a firmware that cannot be loaded is fatal, see
  // readFirmware). The trace, if any, must outlive the machine. First the
  // temporary files a killed ZUNO left behind go from the folders new files
  // are made in (FileIo::removeLeftoverTemporaries).
  void startUp(const char* romDir = "ROM", Trace* trace = nullptr);
  // The same with the firmware already read (and config.trace set).
  void startUp(CpcConfig config);
  void reset();
  // Ends the run: changed disks are written back first (the disk shelf's
  // writeBackAtQuit) and the tape's recording closed, then the host's tick
  // is removed and the machine freed. False when a changed disk could not
  // be written to its own file or the recording could not be written (see
  // unsavedWork()).
  bool shutdown();
  // What could not be saved at shutdown, a sentence each.
  std::vector<std::string> unsavedWork() const;

  // Runs frames until the quit control is used.
  void run();

  // One step of the loop: a frame emulated (unless paused) and presented,
  // then, when a tick has come, the tick step. The frame is drawn by the
  // draw rule, or as `draw` says when given. With waitAlways the loop waits
  // for a tick after the frame even with the speed limiter off. Returns true
  // when quit was asked.
  bool step(const bool* draw = nullptr, bool waitAlways = false);

  // The pieces of run(), in the order it uses them.
  void start();               // logs "CPC: running...", waits for the first tick
  void emulateFrame();        // one frame of the machine, and its sound
  void waitForTick();         // until tickFlag is set; it stays set
  bool drawDecision() const;  // whether the frame just emulated is drawn
  void finishFrame();         // the limiter's wait, the draw decision and present
  bool tickStep();            // keyboard scan and controls; true when quit was asked
  // The controls pressed since the last tick, acted on in order, and the
  // rest of the tick's work; true when quit was asked.
  bool tickControls();
  // The keyboard matrix from the input events, the typist and the joysticks.
  void scanKeys();

  // Disks, as the disk shelf does them on the running machine.
  bool insertDisk(int drive, const char* path, std::string& cause);
  bool insertBlankDisk(int drive, const std::string& path, std::string& cause);

  // The tape deck. insertTape reads the file and puts the tape in (the
  // recording file, if any, closed first), PLAY pressed when asked; false
  // with the cause in message, the deck as it was. message says what went
  // in otherwise.
  bool insertTape(const std::string& path, bool play, std::string& message);
  void ejectTape();
  // Once per tick: the recording brought up to date and written at motor
  // stops; whether a load runs fast from now on.
  void tapeTick();
  // Where the tape stands ("" without one).
  std::string tapeText();

  // Opens a disk (drive A) or a tape (PLAY pressed), or an archive holding
  // one, and types the command that starts its program (media/autorun.h)
  // as the firmware becomes ready. False with the cause said over the
  // picture when the file can be neither.
  bool insertAndRun(const std::string& path);
  // Types the command that starts the program of what path holds (already
  // inserted), as the firmware becomes ready; says what it types.
  void autorunFile(const std::string& path);
  // Types text into the CPC through the character queue, behind what is
  // still to be typed (Ctrl+F7 pastes the clipboard through it).
  void paste(const std::string& text);

  // The settings file: read by the program at start, written when a key
  // changes what it keeps (settingsFile "": never written).
  Settings settings;
  std::string settingsFile;
  void saveSettings();

  // The program starts the sound as its command line says; without it
  // (zuno-batch, tests) there is none.
  void startSound(const SoundSettings& settings);

  // A message over the picture for about two seconds.
  void showMessage(const std::string& text) { status.showMessage(text); }

  // Reads an SNA file into a new machine of the model it was taken on (its
  // firmware from romFolder) and, when that succeeded, makes it the running
  // machine, with the disks of the old one in its drives. False with the
  // cause in message (the running machine untouched); on success message
  // says what was loaded and any notes.
  bool loadSnapshot(const std::string& path, std::string& message);

  Cpc& cpc() { return *machine; }
  bool hasMachine() const { return machine != nullptr; }
  // Runs another machine from now on; the renderer follows it.
  void replaceMachine(std::unique_ptr<Cpc> next);
  // A machine of the given model, its firmware from romFolder; the CRTC type
  // and trace stay those of the running machine. Null with the cause.
  std::unique_ptr<Cpc> buildMachine(CpcModel model, bool ddi1, std::string& cause) const;
  // Fits the DDI-1 disk interface to a 464 that has none: a machine like
  // the running one with it (AMSDOS from romFolder), the disks kept in their
  // drives, then reset, since AMSDOS starts only at a reset. False with the
  // cause when cpcados.rom cannot be loaded; the running machine stays.
  bool fitDiskInterface(std::string& cause);

  Renderer renderer;
  SoundOutput sound;
  Pacing pacing;
  StatusDisplay status;
  KeyboardInput input;  // the one reader of the host's input; its typist types pastes and auto-run's commands
  DiskShelf disks;
  TapeRecorder recorder;
  DebugWindow debug;
  // Whether Ctrl+F9 opens the debugger (zuno-batch has its own steps).
  bool debuggerKey = true;
  AutorunTyper autorun;  // the auto-run's steps, each once the firmware is ready
  // Whether the tick takes what the CPC recorded into recorder (zuno-batch
  // takes it itself, to print what happened).
  bool recordTape = true;
  int crtcType = 0;               // the machine's CRTC type (0 or 1), set before startUp
  std::string romFolder = "ROM";  // where the firmware came from: another model's is read there too

private:
  // On a 464 without the DDI-1: asks whether to fit it (and reset); true
  // once it is fitted.
  bool offerDiskInterface();
  void loadChosenSnapshot();
  void chooseTape();
  void chooseAndRun();
  void rememberFolder(const std::string& dialog, const std::string& chosen);
  void showHelp();
  // The machine does not run: paused, or the debugger shown.
  bool held() const { return pacing.paused() || debug.shown(); }
  // The keys that went down for the debugger, acted on.
  void debuggerKeys();
  void leaveDebugger();
  // The debugger's lines to the host when they changed (none when it is not shown).
  void updatePanel();
  std::vector<std::string> panelShown;
  Host::PanelSpan spanShown;
  void useTapeKeys(const ControlSet& used);
  // One set of controls acted on; true when quit was asked.
  bool actOn(const ControlSet& used);
  void say(const std::string& text);  // over the picture and into the log
  void saveScreenshot();
  void logModel() const;  // "CPC: model CPC 464 ..." into the log

  std::unique_ptr<Cpc> machine;
  std::string lastSnapshot;       // saved or loaded last: where F8's dialog starts
  std::string tapeFile;           // the tape in the deck, as named when it went in
  std::string recordingNotSaved;  // why the recording could not be written at shutdown
  bool slowSaid = false;          // the PC's slowness was told
  bool tapeErrorSaid = false;     // the tape's damage was told
};
