// StatusDisplay: what the front end shows of the machine besides the picture.
//
//   overlay  a line over the picture: a message for about two seconds after
//            each change of state, a steady "Paused" while paused, and
//            where the tape stands while it plays; under the messages, those
//            a user must not miss (a disk named on the command line that
//            could not be loaded ...): they stay until a key is pressed and
//            at least 8 s after the firmware's "Ready" shows, whichever
//            comes later (the window takes a while to come up, and the
//            user's eyes may be elsewhere); "Recording video" while a
//            video records (Shift+F12)
//   title    the window title: the model, the disks in the drives, the disk
//            motor, the speed and the tape ("ZUNO - CPC 6128  A: game.dsk
//            B: -  disk motor on  speed 100%  tape game.cdt  block 2 of 9
//            0:41 / 5:10  playing"), set only when it changes; a drive
//            whose disk the CPC cannot change (its write-protect switch
//            on, or a file that cannot be written) says so ("A: game.dsk
//            (protected)", "B: - (protected)"); a CPC Plus
//            also the cartridge in its port ("ZUNO - 6128 Plus - burnin.cpr
//            A: -  B: - ..."), and the GX4000, which has no disk drive, no
//            drives
//   lights   the Scroll Lock light follows the disk motor (Num Lock stays on)
#pragma once

#include <cstdint>
#include <string>

class Cpc;
class Host;
class KeyboardInput;

class StatusDisplay {
public:
  static constexpr int messageTicks = 100;
  static constexpr int helpTicks = 500;
  static constexpr int heldAfterReadyTicks = 400;

  // Shows on this host's window.
  explicit StatusDisplay(Host& host) : host(host) {}

  // A message over the picture for `ticks` ticks, the one that sets it included.
  void showMessage(const std::string& text, int ticks = messageTicks);
  // A message over the picture that also goes into the log ("ZUNO: text").
  void say(const std::string& text);
  // A message that stays until seen (see above), shown under the others and
  // beside those held already; the keys pressed are counted by input's.
  void hold(const std::string& text);
  void watchKeys(const KeyboardInput& keys) { input = &keys; }
  // The messages still held, "; " between them ("" none).
  const std::string& held() const { return heldText; }
  // Once per tick: the overlay, the title and the lights brought up to
  // date. tape says where the tape stands ("" without one); tapeMoving
  // shows it over the picture.
  void update(const Cpc& cpc, bool paused, int speedPercent, const std::string& tape = "", bool tapeMoving = false);

  // A steady marker at the head of the overlay, "REC WAV" while the sound
  // is recorded ("" for none).
  void setMarker(const std::string& text) { marker = text; }

  // The cartridge's file name the title shows ("" for none).
  void setCartridge(const std::string& name) { cartridge = name; }
  // Whether a video records (the overlay says so when it says nothing else).
  void setRecording(bool on) { recording = on; }
  // A steady line over the picture while no message is shown and the
  // machine is not paused (an input recording in progress); "" for none.
  void setSteadyLine(const std::string& line) { steady = line; }

  const std::string& message() const { return text; }
  const std::string& title() const { return windowTitle; }

private:
  void updateOverlay(bool paused, const std::string& tape);
  std::string steadyLines(const std::string& tape) const;
  void updateHeld(const Cpc& cpc);
  void updateTitle(const Cpc& cpc, int speedPercent, const std::string& tape);
  void updateLights(const Cpc& cpc);

  Host& host;
  std::string text;
  int messageTicksLeft = 0;
  std::string overlayShown;
  std::string steady;
  std::string marker;
  const KeyboardInput* input = nullptr;
  std::string heldText;
  uint32_t keysAtHold = 0;
  int ticksAfterReady = -1;  // -1: "Ready" not seen yet
  int ticksToLook = 0;       // the screen is read every few ticks only
  std::string windowTitle;
  std::string cartridge;
  bool recording = false;
  bool motorLight = false;  // the disk motor as the keyboard light shows it
};
