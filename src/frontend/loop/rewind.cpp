/*
 * Takes the machine back through the states its history keeps, either in one jump or one state at
 * a time while rewinding is held. Both ways move the history's cursor first and then go through
 * show, which restores the state under the cursor and hands its picture to the renderer. The held
 * way needs begin to succeed before step is called, and while it lasts no new states are recorded.
 */
#include "frontend/loop/rewind.h"

#include <cstdio>

#include "frontend/video/renderer.h"

bool Rewind::show(Cpc& cpc, Renderer& renderer, std::string& error) {
  PictureStart start;
  if (!history.restoreCursor(cpc, start, error)) return false;
  // The renderer draws the restored frame's words from the colours that
  // frame started from, which leaves it with the machine's colours now.
  if (start.plus) renderer.attachPlus(cpc.displayList, start.plusColours, start.mode);
  else renderer.attach(cpc.displayList, start.inks, start.mode);
  return true;
}

Rewind::Outcome Rewind::goBack(Cpc& cpc, Renderer& renderer, uint64_t frames) {
  Outcome out;
  if (!history.on() || history.states() == 0) {
    out.message = history.on() ? "nothing is kept yet to go back to"
                               : "the machine keeps no past (the rewind setting is 0)";
    return out;
  }
  const uint64_t now = history.frame();
  // Asking for more frames than have run gives target 0, as the unsigned subtraction would wrap.
  // With now 1000 and 150 frames asked, target is 850; if the state found is at 848, framesBack is
  // 152 and short_ is 2.
  const uint64_t target = frames > now ? 0 : now - frames;
  const uint64_t at = history.seek(target);
  out.oldest = frames > now - history.oldestFrame();
  if (!show(cpc, renderer, out.message)) return out;
  out.ok = true;
  out.framesBack = now - at;
  out.short_ = at < target ? target - at : 0;
  char text[160];
  if (out.oldest)
    std::snprintf(text, sizeof text, "went back %.2f s, the oldest state kept (%.2f s were asked)",
                  static_cast<double>(out.framesBack) / StateHistory::framesPerSecond,
                  static_cast<double>(frames) / StateHistory::framesPerSecond);
  else
    std::snprintf(text, sizeof text, "went back %.2f s", static_cast<double>(out.framesBack) / StateHistory::framesPerSecond);
  out.message = text;
  return out;
}

bool Rewind::begin(std::string& cause) {
  if (!history.on()) {
    cause = "Rewind is off: set rewind = 60 (seconds) in the settings file";
    return false;
  }
  if (history.states() == 0) {
    cause = "Nothing is kept yet to rewind to";
    return false;
  }
  held = true;
  heldFrom = history.frame();
  // Stepping starts from the newest state, wherever an earlier goBack left the cursor.
  history.seek(history.newestFrame());
  return true;
}

bool Rewind::step(Cpc& cpc, Renderer& renderer) {
  if (!history.stepBack()) return false;
  std::string error;
  if (!show(cpc, renderer, error)) {
    // A state that cannot be restored ends the held rewind, so frameDone takes states again.
    held = false;
    return false;
  }
  return true;
}

double Rewind::secondsBack() const {
  const uint64_t at = history.frame();
  return at >= heldFrom ? 0.0 : static_cast<double>(heldFrom - at) / StateHistory::framesPerSecond;
}

std::string Rewind::overlayText() const {
  char text[64];
  std::snprintf(text, sizeof text, "Rewinding  %.1f s back%s", secondsBack(), history.atOldest() ? " (oldest)" : "");
  return text;
}
