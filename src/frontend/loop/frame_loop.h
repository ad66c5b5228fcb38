// FrameLoop: the machine on the host, paced against the 50 Hz tick.
//
// The front end's session: it starts the machine up on the host (firmware,
// renderer, keyboard, mouse, the 50 Hz tick), runs frames, draws them,
// samples the keys, joysticks and the emulator's own controls once per tick,
// says each change of state over the picture and shuts down with the run's
// statistics. The window program, zuno-batch and the benchmarks all
// advance the machine through step().
//
// Real time enters only through the 50 Hz tick: with the speed limiter on the
// loop waits for a tick after every frame. The machine itself (machine/cpc.h)
// counts time in units of 1 us and knows nothing of any of this.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/media/firmware.h"
#include "frontend/host/pc_keys.h"
#include "frontend/video/renderer.h"
#include "frontend/sound/sound_output.h"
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

// Rebuilds the CPC keyboard matrix from the PC keys held on the host, every
// key as the host reports it. (The frame loop's own scan, scanKeys, also
// leaves out keys held over a dialog and adds the joysticks.)
void scanKeyboard(Keyboard& keyboard);

class FrameLoop {
public:
  // Brings the machine up on the host in its fixed order; ROM files come
  // from romDir (a firmware that cannot be loaded is fatal, see
  // readFirmware). The trace, if any, must outlive the machine.
  void startUp(const char* romDir = "ROM", Trace* trace = nullptr);
  // The same with the firmware already read (and config.trace set).
  void startUp(CpcConfig config);
  void reset();
  // Ends the run: changed disks are written back first (writeBackAtQuit),
  // then the host's tick is removed and the machine freed. False when a
  // changed disk could not be written to its own file (see unsavedDisks).
  bool shutdown();

  // Runs frames until the quit control is used.
  void run();

  // One step of the loop: a frame emulated (unless paused) and presented,
  // then, when a tick has come, the tick step. The frame is drawn by the
  // draw rule, or as `draw` says when given. With waitAlways the loop waits
  // for a tick after the frame even with the speed limiter off. Returns true
  // when quit was asked.
  bool step(const bool* draw = nullptr, bool waitAlways = false);

  // The pieces of run(), in the order it uses them.
  void start();                 // logs "CPC: running...", waits for the first tick
  void emulateFrame() {
    machine->emulateFrame();
    ++frameCount;
    if (sound.flowing()) soundFrame();
  }
  void waitForTick();           // until tickFlag is set; it stays set
  bool drawDecision() const;    // whether the frame just emulated is drawn
  void finishFrame();           // the limiter's wait, the draw decision and present
  bool tickStep();              // keyboard scan and controls; true when quit was asked
  void advanceSkipPhase();

  // User controls, once per tick (controls.cpp).
  void pollFunctionKeys();
  bool tickControls();
  void selectDisk(int drive);
  // On a 464 without the DDI-1: asks whether to fit it (and reset); true
  // once it is fitted.
  bool offerDiskInterface();
  // Puts a DSK file into drive 0 or 1 and says so over the picture, after
  // writing the disk there back when the CPC changed it. False with the
  // cause: the drive is then empty, or still holds its changed disk when
  // that could not be written back (disk_persistence.cpp).
  bool insertDisk(int drive, const char* path, std::string& cause);
  void updateTitle();           // the window title: disks, disk motor, speed
  void updateLights();          // the Scroll Lock light follows the disk motor

  // Snapshots (snapshots.cpp): F7 saves the machine into a new file in
  // SNA/, F8 loads one chosen in the file dialog; both say so over the
  // picture.
  void saveSnapshot();
  void chooseSnapshot();

  // The sound (sound_output.cpp): the program starts it as its command
  // line says, F6 turns it on and off; each emulated frame's sound goes to
  // the host, and at every tick step it flows or stops with the pause and
  // the speed limiter. Without startSound (zuno-batch, tests) there is none.
  void startSound(const SoundSettings& settings);
  void toggleSound();
  void soundFrame();
  void updateSound();

  // Disks written back (disk_persistence.cpp). A disk the CPC has changed
  // goes back to its own file (atomically, disk_files.h) before it leaves
  // its drive for another (insertDisk, insertBlankDisk), at quit (shutdown)
  // and, when writeBackAfterMotorStop is set (the window program),
  // writeBackDelayTicks ticks after the disk motor stopped. A write-back that
  // fails is said over the picture and in the log, and the changes stay in
  // memory: the disk stays in its drive, and at quit it goes to
  // "<name>-unsaved-<date>-<time>.dsk" in the working directory instead.
  //
  // F9 (Shift+F9) asks for a new file name in the save dialog and puts a
  // blank disk made there into drive A (B).
  void newBlankDisk(int drive);
  // Makes a blank DATA disk at path (never over anything that exists) and
  // puts it into drive 0 or 1, once the disk there has been written back;
  // says so over the picture. False with the cause, nothing made or changed.
  bool insertBlankDisk(int drive, const std::string& path, std::string& cause);
  // Writes the disk in drive 0 or 1 back when it has changed; false with the
  // cause (the changes kept). Reports nothing: its callers do.
  bool writeBackDisk(int drive, std::string& error);
  // Before the disk in the drive makes way for another: true when it may
  // leave; else the failure is reported and cause says why.
  bool writeBackBeforeReplacing(int drive, std::string& cause);
  // Once per tick: the write-back after the motor stopped.
  void writeBackAfterMotorStopped();
  // At quit: every changed disk written back, or else to its unsaved copy;
  // each disk that missed its own file is logged and described in
  // unsavedDisks. False when there was one.
  bool writeBackAtQuit();

  static constexpr uint32_t writeBackDelayTicks = 100;  // 2 s of real time
  bool writeBackAfterMotorStop = false;
  uint32_t motorLastOnTick = 0;     // tickCount when the motor was last seen running
  bool motorStopWriteBackFailed = false;  // not tried again until the motor has run
  std::vector<std::string> unsavedDisks;  // "disk A: cannot write ...; its changes were saved as ..."

  // Input as the machine and the controls see it. A key or mouse button
  // that is down when a dialog or alert closes went down for the dialog:
  // it is ignored until it has been seen up.
  bool keyDown(PcKey key);
  int mouseButtons();
  void ignoreHeldInput();
  // The keyboard matrix from the PC keys and the joysticks (joystick.h).
  void scanKeys();

  // The line over the picture: a message for about two seconds after each
  // change of state, and a steady "Paused" while paused.
  void showMessage(const std::string& text);
  void updateOverlay();
  static constexpr int messageTicks = 100;

  // The statistics line written at shutdown.
  static double relativeSpeed(uint32_t frames, uint32_t ticks);

  Cpc& cpc() { return *machine; }
  // Runs another machine from now on (a snapshot was loaded); the renderer
  // follows it.
  void replaceMachine(std::unique_ptr<Cpc> next);
  // Fits the DDI-1 disk interface to a 464 that has none: a machine like
  // the running one with it (AMSDOS from romFolder), the disks kept in their
  // drives, then reset, since AMSDOS starts only at a reset. False with the
  // cause when cpcados.rom cannot be loaded; the running machine stays.
  bool fitDiskInterface(std::string& cause);
  void logModel() const;    // "CPC: model CPC 464 ..." into the log
  // A machine of the model the configuration names, its firmware from
  // romFolder; the CRTC type and trace stay those of the running machine.
  std::unique_ptr<Cpc> buildMachine(CpcModel model, bool ddi1, std::string& cause) const;

  std::unique_ptr<Cpc> machine;
  Renderer renderer;
  SoundOutput sound;
  int crtcType = 0;          // the machine's CRTC type (0 or 1), set before startUp
  std::string romFolder = "ROM";  // where the firmware came from: another model's is read there too

  uint32_t frameCount = 0;   // frames emulated since start()
  uint32_t ticksAtQuit = 0;  // tickCount at the quit request
  uint8_t limitSpeed = 1;    // wait for a tick after every frame
  uint8_t syncDraw = 1;      // draw on ticks (else one frame in 50)
  uint8_t frameSkip = 0;     // ticks without drawing between drawn ticks
  uint8_t skipPhase = 0;     // position in the skip cycle
  uint8_t paused = 0;        // no frames are emulated
  bool motorLight = false;   // the disk motor as the keyboard light shows it

  // The watched control keys (controls.cpp), in the order tickControls
  // acts on them: pressed for the one tick at which a key went down, held
  // while it was down at the previous tick.
  static constexpr int controlKeyCount = 16;
  uint8_t keyPressed[controlKeyCount] = {};
  uint8_t keyHeld[controlKeyCount] = {};
  // Keys and mouse buttons ignored until released (see keyDown).
  std::array<bool, pcKeyCount> ignoredUntilUp{};
  int ignoredButtons = 0;

  // The window title last set, so it is set only on change, and the speed
  // it shows: measured over each second of ticks, -1 before the first.
  char windowTitle[160] = {};
  int speedPercent = -1;
  uint32_t speedTicks = 0;   // tickCount and frameCount when the current second began
  uint32_t speedFrames = 0;

  // The overlay: the message and the ticks it stays, and the text shown.
  std::string message;
  int messageTicksLeft = 0;
  std::string overlayShown;
};
