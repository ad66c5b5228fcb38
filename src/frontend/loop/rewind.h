// Rewind: going back in the machine's time, from the states it kept.
//
// The session keeps a history of the running machine's states
// (machine/state_history.h: one every 4 frames, the last `rewind` seconds
// of the settings file, 60 by default). Two ways to use it:
//
//   held     Shift+F7 in the window: while F7 stays down, each frame shown
//            is a state one step (4 frames) older, its picture drawn as it
//            was, so time runs backwards at 4x; the sound is silent and the
//            overlay says "Rewinding" and how far back. Letting go resumes
//            the machine from the state shown.
//   at once  zuno-batch's --rewind SECONDS: the machine goes back that far
//            (to the state at or before it, then on frame by frame to the
//            exact frame; the oldest state when less is kept, said so).
//
// Going back does not take the media with it: a disk sector the CPC wrote
// in the span gone back over stays written. The tape's position does go
// back. Loading a snapshot or changing the model starts the history again.
#pragma once

#include <cstdint>
#include <string>

#include "machine/state_history.h"

class Renderer;

class Rewind {
public:
  // The seconds kept (0: off, nothing is taken).
  void setSeconds(int seconds) { history.setSeconds(seconds); }
  int seconds() const { return history.seconds(); }
  StateHistory& states() { return history; }

  // After each frame the machine ran (not while rewinding).
  void frameDone(const Cpc& cpc) {
    if (!held) history.frameDone(cpc);
  }

  // What going back did.
  struct Outcome {
    bool ok = false;
    uint64_t framesBack = 0;  // frames gone back to the state restored
    uint64_t short_ = 0;      // frames the state restored lies before the target (0: at it)
    bool oldest = false;      // less was kept than asked: the oldest state
    std::string message;      // what happened, or why nothing did
  };
  // The machine set to the newest state at or before `frames` frames ago,
  // its picture handed to the renderer as it was drawn.
  Outcome goBack(Cpc& cpc, Renderer& renderer, uint64_t frames);

  // Held rewinding: begin (false, with the cause, when nothing is kept),
  // one state older shown per call to step (false at the oldest), end.
  bool begin(std::string& cause);
  bool step(Cpc& cpc, Renderer& renderer);
  void end() { held = false; }
  bool active() const { return held; }
  // How far back from where rewinding began, for the overlay ("Rewinding 3.2 s").
  double secondsBack() const;
  std::string overlayText() const;

private:
  bool show(Cpc& cpc, Renderer& renderer, std::string& error);

  StateHistory history;
  bool held = false;
  uint64_t heldFrom = 0;  // the frame count when rewinding began
};
