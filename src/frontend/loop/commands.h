// Commands: what the emulator's own controls do (controls/controls.h).
//
// Each control has one command, found in a table indexed by the control.
// At every tick the keyboard unit hands out the controls pressed since the
// last one in sets (a control pressed twice within the tick starts a new
// set), and each set is acted on in the order of the Control list; quit
// ends the set there. A command that held the run (the disk, tape,
// snapshot and insert-and-run dialogs, the switch to and from full screen)
// makes the second it fell in count for nothing in the speed measured, and
// what was pressed to answer a dialog stays with it.
//
// It also keeps what the controls change for good (the settings file), the
// auto-run's typing of a program's start command and the pastes, and the
// debugger's panel and keys while the debugger is shown (Ctrl+F9), and the
// help's table of keys in the same panel (Ctrl+F12).
//
// The tape's block list (Ctrl+F11) is a panel over the picture too, while
// the machine runs on: a line per block (its number, kind, bytes, the name
// a CPC file's header or a group gives, and where it begins on the tape),
// the cursor on the block under the head. Up / Down, Page Up / Page Down,
// Home / End move the cursor, Return winds the tape there and closes the
// list, Esc (or Ctrl+F11 again) closes it; the keys pressed meanwhile do
// not reach the CPC.
//
// Ctrl+F10 starts and stops the recording of the window's sound into a new
// file in the folder WAV (sound/sound_output.h says what it holds).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "frontend/controls/controls.h"
#include "frontend/files/settings_file.h"
#include "frontend/host/host.h"
#include "frontend/media/autorun.h"
#include "formats/tape/tape.h"

class DebugWindow;
class KeyboardInput;
class Renderer;
class Pacing;
class Session;
class VideoRecording;
class SoundOutput;
class StatusDisplay;

class Commands {
public:
  Commands(Host& host, Session& session, Pacing& pacing, Renderer& renderer, SoundOutput& sound, StatusDisplay& status,
           KeyboardInput& input, DebugWindow& debug, VideoRecording& video);

  // Every set of controls pressed since the last tick, acted on in order;
  // true when quit was asked.
  bool actOnControls();
  // Whether the controls acted on since the last call held the run (a
  // dialog, a change of window mode): the sound's dry spell is theirs.
  bool takeRunHeld() {
    const bool held = runHeld;
    runHeld = false;
    return held;
  }

  // At every tick, before the keys are scanned: an auto-run types its next
  // command through the character queue when the firmware is ready for it.
  void typeAutorun();
  // At every tick after the controls: the keys that went down for the
  // debugger acted on, and its panel brought up to date.
  void debuggerTick();
  // The debugger's lines to the host when they changed (none when it is not shown).
  void updatePanel();

  // Types text into the CPC through the character queue, behind what is
  // still to be typed (Ctrl+F7 pastes the clipboard through it).
  void paste(const std::string& text);
  // Opens a disk (drive A) or a tape (PLAY pressed), or an archive holding
  // one, and types the command that starts its program (media/autorun.h)
  // as the firmware becomes ready; a cartridge (or an archive of one) goes
  // into the port and the machine is built anew from it (a classic model
  // becomes a 6128 Plus: Session::insertCartridge). False with the cause
  // said over the picture when the file can be none of them.
  bool insertAndRun(const std::string& path);
  // Types text once the firmware is ready for it ("Ready" on the screen),
  // in place of an auto-run (the window's --type); says what it types.
  void typeWhenReady(const std::string& text);
  // Types the command that starts the program of what path holds (already
  // inserted), as the firmware becomes ready; says what it types.
  void autorunFile(const std::string& path);

  // The settings file: read by the program at start, written when a control
  // changes what it keeps (file "": never written). The disk dialog starts
  // in the folder it was last left in.
  void useSettings(const Settings& settings, const std::string& file);
  // The tape's block list is shown (its keys are its own, as the debugger's are).
  bool blockListShown() const { return listShown; }
  // Whether Ctrl+F9 opens the debugger (zuno-batch has its own steps).
  void setDebuggerKey(bool on) { debuggerKey = on; }

private:
  // One command: what it does with the set it was pressed in, and whether it
  // holds the run (opens a dialog, changes the window's mode).
  struct Command {
    void (Commands::*act)(const ControlSet& used);
    bool dialog;
  };
  using Table = std::array<Command, static_cast<std::size_t>(Control::count)>;
  static constexpr Table makeTable();
  static const Table table;

  // One set of controls acted on; true when quit was asked.
  bool actOn(const ControlSet& used);

  // The commands, one per control.
  void diskA(const ControlSet& used);
  void diskB(const ControlSet& used);
  void speedLimit(const ControlSet& used);
  void scanLines(const ControlSet& used);
  void reset(const ControlSet& used);
  void quit(const ControlSet& used);
  void drawRule(const ControlSet& used);
  void skipLess(const ControlSet& used);
  void skipMore(const ControlSet& used);
  void pause(const ControlSet& used);
  void fullScreen(const ControlSet& used);
  void sound(const ControlSet& used);
  void saveSnapshot(const ControlSet& used);
  void loadSnapshot(const ControlSet& used);
  void blankDiskA(const ControlSet& used);
  void blankDiskB(const ControlSet& used);
  void screenshot(const ControlSet& used);
  void chooseTape(const ControlSet& used);
  void tapeRewind(const ControlSet& used);
  void tapePlay(const ControlSet& used);
  void tapeEject(const ControlSet& used);
  void fastLoading(const ControlSet& used);
  void typingMode(const ControlSet& used);
  void pasteClipboard(const ControlSet& used);
  void chooseAndRun(const ControlSet& used);
  void help(const ControlSet& used);
  void debugger(const ControlSet& used);
  void rewind(const ControlSet& used);
  void protectA(const ControlSet& used);
  void protectB(const ControlSet& used);
  void tapeBlocks(const ControlSet& used);
  void tapeNextBlock(const ControlSet& used);
  void expansionRoms(const ControlSet& used);
  void videoRecording(const ControlSet& used);
  void recordInput(const ControlSet& used);
  void recordSound(const ControlSet& used);

  // What the commands share.
  void chooseDisk(int drive);
  void chooseBlankDisk(int drive);
  // After a dialog: what was pressed to answer it stays with it, and the
  // picture it covered is drawn again.
  void afterDialog();
  // On a 464 without the DDI-1: asks whether to fit it (and reset); true
  // once it is fitted.
  bool offerDiskInterface();
  // Whether a tape is in the deck; when not, says how to put one in.
  bool tapeInDeck();
  // Whether the machine can have a disk drive; the GX4000 says it has none.
  bool hasDiskDrive();
  void rememberFolder(const std::string& dialog, const std::string& chosen);
  void saveSettings();
  // The keys that went down for the debugger, acted on.
  void debuggerKeys();
  void leaveDebugger();
  // The write-protect switch of drive 0 or 1 turned over, and kept in the settings.
  void toggleProtection(int drive);
  // The block list's keys, and its lines for the panel.
  void blockListKeys();
  std::vector<std::string> blockListLines(Host::PanelSpan& span) const;

  Host& host;
  Session& session;
  Pacing& pacing;
  Renderer& renderer;
  SoundOutput& soundOutput;
  StatusDisplay& status;
  KeyboardInput& input;
  DebugWindow& debug;
  VideoRecording& video;

  Settings settings;
  std::string settingsFile;
  bool debuggerKey = true;
  AutorunTyper autorun;  // the auto-run's steps, each once the firmware is ready
  // Within one set: quit asked, settings changed (written once the set is done).
  bool quitAsked = false;
  bool settingsChanged = false;
  bool runHeld = false;
  // Ctrl+F12's table of keys and the machine's state, in the host's panel
  // until Ctrl+F12 again or another key (helpKeys: the presses counted then).
  std::vector<std::string> helpLines();
  bool helpShown = false;
  uint32_t helpKeys = 0;
  // The debugger's panel (or the help) as last handed to the host.
  std::vector<std::string> panelShown;
  Host::PanelSpan spanShown;
  // The tape's block list while it is shown: the blocks, the cursor and
  // the first block on the panel.
  bool listShown = false;
  std::vector<TapeBlockInfo> listed;
  int listCursor = 0;
  int listTop = 0;
};
