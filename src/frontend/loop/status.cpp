/*
 * Turns the machine's state and the messages given since the last tick into an overlay line, a
 * window title and keyboard lights on the host. The setters only store what they are given;
 * update() does the work and calls the host only when a result differs from the one last sent.
 * Messages are timed in calls of update(), so their time passes only while it is called.
 */
#include "frontend/loop/status.h"

#include <cstdio>

#include "frontend/controls/keyboard_input.h"
#include "frontend/files/file_io.h"
#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "frontend/video/screen_text.h"
#include "machine/cpc.h"

void StatusDisplay::showMessage(const std::string& message, int ticks) {
  text = message;
  messageTicksLeft = ticks;
}

void StatusDisplay::say(const std::string& message) {
  showMessage(message);
  Log::printf("ZUNO: %s\n", message.c_str());
}

// The key count is taken anew with each message, so a key pressed before the latest one does not
// dismiss it.
void StatusDisplay::hold(const std::string& message) {
  heldText += (heldText.empty() ? "" : "; ") + message;
  keysAtHold = input ? input->keyPresses() : 0;
}

// Until "Ready" is found the screen is read at the first call and then at every eleventh, the ten
// between only counting down. After that the count climbs to 400 and stays there. A key pressed
// early still counts and clears the text as soon as 400 is reached; without watchKeys() the text
// stays.
void StatusDisplay::updateHeld(const Cpc& cpc) {
  if (heldText.empty()) return;
  if (ticksAfterReady < 0) {
    if (ticksToLook-- > 0) return;
    ticksToLook = 10;
    if (screenText(cpc, cpc.gateArray.mode()).find("Ready") != std::string::npos) ticksAfterReady = 0;
    return;
  }
  if (ticksAfterReady < heldAfterReadyTicks) ++ticksAfterReady;
  const bool keyPressed = input && input->keyPresses() != keysAtHold;
  if (keyPressed && ticksAfterReady >= heldAfterReadyTicks) heldText.clear();
}

void StatusDisplay::update(const Cpc& cpc, bool paused, int speedPercent, const std::string& tape, bool tapeMoving) {
  updateLights(cpc);
  updateTitle(cpc, speedPercent, tape);
  updateHeld(cpc);
  updateOverlay(paused, tapeMoving ? "Tape " + tape : std::string());
}

// Where the tape stands, the video recording and the input recording, each
// when there is one.
std::string StatusDisplay::steadyLines(const std::string& tape) const {
  std::string line = tape;
  for (const std::string& part : {recording ? std::string("Recording video") : std::string(), steady})
    if (!part.empty()) line += (line.empty() ? "" : "  ") + part;
  return line;
}

void StatusDisplay::updateOverlay(bool paused, const std::string& tape) {
  std::string wanted = messageTicksLeft > 0 ? text
                       : !heldText.empty() ? heldText
                       : paused           ? std::string("Paused")
                                          : steadyLines(tape);
  if (!marker.empty()) wanted = wanted.empty() ? marker : marker + "  " + wanted;
  // Counted down before the comparison below, which returns early while the line is unchanged;
  // otherwise a message would never run out. One set to 100 is chosen in 100 updates.
  if (messageTicksLeft > 0) --messageTicksLeft;
  if (wanted == overlayShown) return;
  overlayShown = wanted;
  host.setOverlay(overlayShown.c_str());
}

void StatusDisplay::updateTitle(const Cpc& cpc, int speedPercent, const std::string& tape) {
  std::string names[2];
  for (int d = 0; d < 2; ++d) {
    const char* name = cpc.drives[d].fileName();
    names[d] = cpc.drives[d].loaded && name && *name ? FileIo::baseName(name) : "-";
    // The switch, or a file that cannot be written: the CPC cannot change the disk.
    if (cpc.drives[d].protectSwitch || (cpc.drives[d].loaded && cpc.drives[d].writeProtected)) names[d] += " (protected)";
  }
  std::string title = std::string("ZUNO - ") + modelTraits(cpc.model).name;
  if (!cartridge.empty()) title += " - " + cartridge;
  if (cpc.model != CpcModel::gx4000)
    title += "  A: " + names[0] + "  B: " + names[1] + "  disk motor " + (cpc.diskMotorOn() ? "on" : "off");
  if (speedPercent >= 0) title += "  speed " + std::to_string(speedPercent) + "%";
  if (!tape.empty()) title += "  tape " + tape;
  if (title == windowTitle) return;
  windowTitle = title;
  host.setTitle(windowTitle.c_str());
}

void StatusDisplay::updateLights(const Cpc& cpc) {
  const bool on = cpc.diskMotorOn();
  // The light starts as off, so the host is told nothing until the motor first runs.
  if (on == motorLight) return;
  motorLight = on;
  host.setLeds(on ? ledScrollLock | ledNumLock : ledNumLock);
}
