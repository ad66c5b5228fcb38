// StatusDisplay: what the front end shows of the machine besides the picture.
//
//   overlay  a line over the picture: a message for about two seconds after
//            each change of state, and a steady "Paused" while paused
//   title    the window title: the model, the disks in the drives, the disk
//            motor and the speed ("ZUNO - CPC 6128  A: game.dsk  B: -  disk
//            motor on  speed 100%"), set only when it changes
//   lights   the Scroll Lock light follows the disk motor (Num Lock stays on)
#pragma once

#include <string>

class Cpc;

class StatusDisplay {
public:
  static constexpr int messageTicks = 100;

  // A message over the picture for messageTicks ticks, the one that sets it included.
  void showMessage(const std::string& text);
  // Once per tick: the overlay, the title and the lights brought up to date.
  void update(const Cpc& cpc, bool paused, int speedPercent);

  const std::string& message() const { return text; }
  const std::string& title() const { return windowTitle; }

private:
  void updateOverlay(bool paused);
  void updateTitle(const Cpc& cpc, int speedPercent);
  void updateLights(const Cpc& cpc);

  std::string text;
  int messageTicksLeft = 0;
  std::string overlayShown;
  std::string windowTitle;
  bool motorLight = false;  // the disk motor as the keyboard light shows it
};
