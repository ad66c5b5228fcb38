// The headless host: the machine without a window, for tests and zuno-batch.
//
// The caller drives everything. Ticks arrive when the caller calls tick(), and
// a main loop that waits for a tick gets one at once (idle() delivers it), so
// with the speed limiter on every emulated frame is followed by a tick step.
// Input events (keys, characters) are added by the caller, the mouse
// buttons and joysticks set as states; the frame buffer,
// the palette and the overlay can be read back; dialogs answer from queues
// the caller fills and record what they were asked, and duringDialog lets a
// test act as the user while a dialog is open (keys pressed then, say). Its
// sound device is a fake whose clock the caller sets (see openAudio below).
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/host/host.h"
#include "frontend/host/audio_ring.h"

class HeadlessHost : public Host {
public:
  HeadlessHost();

  const char* libraryId() override { return "headless host"; }

  bool setGraphicsMode() override { return !failGraphicsMode; }
  bool setTextMode() override { return !failTextMode; }
  void setColourLevels(int index, uint8_t red, uint8_t green, uint8_t blue) override {
    palette[static_cast<uint8_t>(index)] = {red, green, blue};
  }
  void colourLevels(int index, uint8_t levels[3]) const override {
    for (int c = 0; c < 3; ++c) levels[c] = palette[static_cast<uint8_t>(index)][c];
  }
  uint8_t* screenLine(int y) override { return &frame[static_cast<std::size_t>(y) * screenWidth]; }
  void clearScreen(uint8_t colour) override;
  void present() override { ++presents; }

  void setOverlay(const char* text) override;
  void setPanel(const std::vector<std::string>& lines, PanelSpan highlight) override {
    panel = lines;
    panelHighlight = highlight;
  }
  bool toggleFullScreen() override { return fullScreen = !fullScreen; }

  bool installTick(void (*handler)()) override;
  void removeTick() override { tickHandler = nullptr; }
  void idle() override { tick(); }
  void pollEvents() override { ++eventPolls; }

  void installKeyboard() override {}
  void installMouse() override {}
  bool nextInput(InputEvent& event) override;
  double inputTime() override { return clock; }
  bool clipboardText(std::string& text) override {
    text = clipboard;
    return !clipboard.empty();
  }
  std::string clipboard;  // the desktop's clipboard, as the test sets it
  bool closeRequested() override { return closeButton; }

  void setLeds(int l) override {
    leds = l;
    ++ledCalls;
  }
  void setTitle(const char* t) override { title = t; }

  void setDialogColours(int foreground, int background) override;
  bool fileSelect(const char* title, const std::string& start, const char* patterns, std::string& chosen) override;
  bool fileSave(const char* title, const std::string& start, const char* patterns, std::string& chosen) override;
  int alert(const char* line1, const char* line2, const char* line3, const char* button1, const char* button2, int key1,
            int key2) override;
  int choose(const char* title, const char* question, const std::vector<std::string>& choices) override;

  // The fake sound device: openAudio fails with audioMissing set, else it
  // opens at audioDeviceRate. Frames queued wait in audioQueue until the
  // device's clock has run through a block of audioBlock frames, which it
  // then takes at once; a block that finds fewer frames waiting takes what
  // there is and counts the rest in audioUnderrunFrames. The clock runs when
  // the caller says: playAudio(seconds) of the host's time plays seconds x
  // audioDeviceRate x audioClock frames (1.003: the device's crystal is 0.3 %
  // fast), and every tick() plays 1/50 s. A block that came short after
  // one that did not begins a dry spell; with keepPlayed set, what the device played (silence for what
  // it found missing) is kept in playedAudio.
  bool openAudio(int& rate, std::string& why) override;
  std::size_t audioQueued() override { return audioQueue.level(); }
  uint64_t audioDryOuts() override { return audioDrySpells; }
  void queueAudio(const int16_t* frames, std::size_t count) override;
  void closeAudio() override;
  void playAudio(double seconds);

  bool audioMissing = false;
  int audioDeviceRate = 44100;
  double audioClock = 1.0;
  std::size_t audioBlock = 1024;
  bool audioOpen = false;
  int audioOpens = 0;  // openAudio calls
  AudioRing audioQueue{1 << 16};
  double audioBlockTime = 0;         // device frames played into the current block
  uint64_t audioWritten = 0;         // frames queued since the device opened
  uint64_t audioPlayed = 0;          // frames the device took
  uint64_t audioUnderrunFrames = 0;  // frames the device wanted but found no sound for
  uint64_t audioDrySpells = 0;       // runs of blocks that found fewer frames than they needed
  bool audioWasShort = false;        // the last block did
  bool keepPlayed = false;
  std::vector<int16_t> playedAudio;
  // With keepAudio set, every frame queued is kept here too.
  bool keepAudio = false;
  std::vector<int16_t> keptAudio;

  // Runs the installed tick handler once, as the 50 Hz timer would, plays
  // a tick's time of sound and moves the PC's clock on by a tick.
  void tick();

  // Input, as a desktop gives it: each call adds events stamped with the
  // PC's clock (clock, seconds, which every tick moves on by 1/50 s).
  // press(key) puts a key down, followed by the character characters[key]
  // says it types (none: 0); press(key, false) lets it go. A key already in
  // the state asked for gives no event. tap(key) is a press and its release
  // with no time between (as typing tools and remote desktops send them).
  // typeCharacter adds a character alone (repeat: the desktop's auto-repeat
  // of a held key). The mouse buttons and the joysticks are states the test
  // sets: their changes become events when the front end next looks.
  void press(PcKey key, bool down = true);
  void tap(PcKey key);
  void typeCharacter(char32_t c, bool repeat = false, PcKey key = PcKey::None);
  void releaseAll();
  std::deque<InputEvent> input;  // the events not yet taken
  double clock = 0;

  // The picture as palette indexes, 800x600, and palette entries as 0-255 levels.
  std::vector<uint8_t> frame;
  std::array<std::array<uint8_t, 3>, 256> palette{};

  std::array<bool, pcKeyCount> keys{};             // held, as the events said
  std::array<char32_t, pcKeyCount> characters{};  // what each key types (set by the test)
  int mouse = 0;                                  // bit 0 left, bit 1 right: held
  std::vector<JoystickState> joysticks;           // plugged in, and their states
  bool closeButton = false;
  int leds = 0;
  int ledCalls = 0;
  std::string title;
  int presents = 0;
  int eventPolls = 0;
  bool failGraphicsMode = false;
  bool failTextMode = false;
  void (*tickHandler)() = nullptr;
  bool failInstallTick = false;
  bool fullScreen = false;

private:
  // The mouse and joystick states the front end was last told of.
  void reportStates();
  int mouseReported = 0;
  std::vector<JoystickState> joysticksReported;

public:

  // The panel shown now (none: empty) and its highlighted span.
  std::vector<std::string> panel;
  PanelSpan panelHighlight;

  // The overlay shown now, and how many times one was set. Only what is
  // shown is kept: a run of millions of frames sets a new text every second
  // while a tape moves.
  std::string overlay;
  std::size_t overlayChanges = 0;

  // The bytes the host holds for what it keeps (the picture, texts, the
  // dialogs' records, the sound kept): what a long run must not make grow.
  std::size_t memoryHeld() const;

  int dialogForeground = -1;
  int dialogBackground = -1;

  // File dialog: each call takes the next answer (a path, or nullopt for
  // Cancel); with the queue empty it cancels. Alerts take 1 or 2 likewise
  // (2, Cancel, when empty). Every call is recorded. duringDialog, when set,
  // runs while each dialog or alert is open.
  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<int> alertAnswers;
  std::function<void(HeadlessHost&)> duringDialog;
  struct FileSelectCall {
    std::string title, path, patterns;
  };
  struct AlertCall {
    std::string line1, line2, line3, button1, button2;
    int key1, key2;
  };
  std::vector<FileSelectCall> fileSelectCalls;
  std::vector<AlertCall> alertCalls;
  // The choice dialog likewise: answers from choiceAnswers (Cancel, -1,
  // when empty), calls recorded in choiceCalls.
  std::deque<int> choiceAnswers;
  struct ChoiceCall {
    std::string title, question;
    std::vector<std::string> choices;
  };
  std::vector<ChoiceCall> choiceCalls;
  // The save dialog likewise: answers from saveAnswers (Cancel when empty),
  // calls recorded in fileSaveCalls.
  std::deque<std::optional<std::string>> saveAnswers;
  std::vector<FileSelectCall> fileSaveCalls;
};
