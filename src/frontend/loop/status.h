// StatusDisplay: what the front end shows of the machine besides the picture.
//
//   overlay  a line over the picture: a message for about two seconds after
//            each change of state, a steady "Paused" while paused, and
//            where the tape stands while it plays, and "Recording video"
//            while a video records (Shift+F12)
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

#include <string>

class Cpc;
class Host;

class StatusDisplay {
public:
  static constexpr int messageTicks = 100;
  static constexpr int helpTicks = 500;

  // Shows on this host's window.
  explicit StatusDisplay(Host& host) : host(host) {}

  // A message over the picture for `ticks` ticks, the one that sets it included.
  void showMessage(const std::string& text, int ticks = messageTicks);
  // A message over the picture that also goes into the log ("ZUNO: text").
  void say(const std::string& text);
  // Once per tick: the overlay, the title and the lights brought up to
  // date. tape says where the tape stands ("" without one); tapeMoving
  // shows it over the picture.
  void update(const Cpc& cpc, bool paused, int speedPercent, const std::string& tape = "", bool tapeMoving = false);

  // The cartridge's file name the title shows ("" for none).
  void setCartridge(const std::string& name) { cartridge = name; }
  // Whether a video records (the overlay says so when it says nothing else).
  void setRecording(bool on) { recording = on; }

  const std::string& message() const { return text; }
  const std::string& title() const { return windowTitle; }

private:
  void updateOverlay(bool paused, const std::string& tape);
  void updateTitle(const Cpc& cpc, int speedPercent, const std::string& tape);
  void updateLights(const Cpc& cpc);

  Host& host;
  std::string text;
  int messageTicksLeft = 0;
  std::string overlayShown;
  std::string windowTitle;
  std::string cartridge;
  bool recording = false;
  bool motorLight = false;  // the disk motor as the keyboard light shows it
};
