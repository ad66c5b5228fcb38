// The emulator's own controls, sampled once per 50 Hz tick after the keyboard
// scan: disk dialogs for drives A and B (F1, F2 or the mouse buttons), the
// speed limiter (F3), the scan-line look (F4), reset (F5), quit (F10 or the
// window's close button), the draw rule (Print Screen), the frame skip (keypad
// minus and plus) and pause (Pause). The window title shows the disks in the
// drives and the disk motor.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/disk_files.h"
#include "frontend/frame_loop.h"
#include "frontend/host.h"

namespace {

// The watched keys, in the order of keyPressed / keyHeld.
enum ControlKey { ctlF1, ctlF2, ctlF3, ctlF4, ctlF5, ctlF10, ctlPrintScreen, ctlPadMinus, ctlPadPlus, ctlPause };
constexpr PcKey functionKeyCodes[FrameLoop::controlKeyCount] = {
  PcKey::F1, PcKey::F2, PcKey::F3, PcKey::F4, PcKey::F5, PcKey::F10,
  PcKey::PrintScreen, PcKey::PadMinus, PcKey::PadPlus, PcKey::Pause,
};

constexpr std::size_t pathSize = 1000;
constexpr const char* diskFolder = "DSK/";

// The last path component: the disk's name without its folders.
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void FrameLoop::pollFunctionKeys() {
  Host& pc = host();
  for (int i = 0; i < controlKeyCount; ++i) {
    const uint8_t down = pc.keyDown(functionKeyCodes[i]) ? 1 : 0;
    keyPressed[i] = down && !keyHeld[i];
    keyHeld[i] = down;
  }
}

void FrameLoop::selectDisk(int drive) {
  if (drive < 0 || drive > 1) return;
  DiskDrive& target = machine->drives[drive];
  char title[40];
  std::snprintf(title, sizeof title, "Select disk for drive %c", 'A' + drive);
  char path[pathSize];
  for (;;) {
    // Start from the drive's last disk, else from the disk folder (the
    // working directory when there is no such folder).
    std::memset(path, 0, sizeof path);
    std::error_code error;
    if (std::filesystem::is_directory("DSK", error))
      std::memcpy(path, diskFolder, std::strlen(diskFolder));
    if (const char* name = target.fileName()) std::strncpy(path, name, sizeof path - 1);
    path[sizeof path - 1] = '\0';

    host().setMouseRange(250, 220, 550, 380);
    if (!host().fileSelect(title, path, sizeof path, "dsk;DSK")) return;
    path[sizeof path - 1] = '\0';
    std::string cause;
    if (loadDiskFile(target, path, cause)) return;
    if (host().alert("Bad file or disk error :", path, "", "&Retry", "&Cancel", 'R', 'C') != 1) return;
  }
}

void FrameLoop::updateTitle() {
  char title[sizeof windowTitle];
  const char* names[2];
  for (int d = 0; d < 2; ++d) {
    const char* name = machine->drives[d].fileName();
    names[d] = machine->drives[d].loaded && name && *name ? baseName(name) : "-";
  }
  std::snprintf(title, sizeof title, "ZUNO - A: %s  B: %s  disk motor %s", names[0], names[1],
                machine->diskMotorOn() ? "on" : "off");
  if (std::strcmp(title, windowTitle) == 0) return;
  std::memcpy(windowTitle, title, sizeof windowTitle);
  host().setTitle(windowTitle);
}

bool FrameLoop::tickControls() {
  Host& pc = host();
  pollFunctionKeys();

  // Drive choice: B wins when both apply; left Alt (the CPC's Copy key)
  // keeps F1 and F2 for the CPC. The mouse buttons count while held.
  const int buttons = pc.mouseButtons();
  const bool alt = pc.keyDown(PcKey::LeftAlt);
  int drive = -1;
  if ((keyPressed[ctlF1] || (buttons & 1)) && !alt) drive = 0;
  if ((keyPressed[ctlF2] || (buttons & 2)) && !alt) drive = 1;
  if (drive >= 0) {
    selectDisk(drive);
    pc.setMouseRange(0, 0, screenWidth - 1, screenHeight - 1);
    renderer.redraw();
  }

  if (keyPressed[ctlF3]) limitSpeed = !limitSpeed;
  if (keyPressed[ctlF4]) renderer.toggleScanlines();
  if (keyPressed[ctlF5]) machine->reset();
  if (keyPressed[ctlF10] || pc.closeRequested()) {
    ticksAtQuit = tickCount.load(std::memory_order_relaxed);
    return true;
  }
  if (keyPressed[ctlPrintScreen]) syncDraw = !syncDraw;
  if (keyPressed[ctlPadMinus] && frameSkip != 0) --frameSkip;
  if (keyPressed[ctlPadPlus]) ++frameSkip;
  // Each press of Pause flips the pause, whether or not the key is still
  // down or already reported released.
  if (keyPressed[ctlPause]) paused = !paused;

  updateLights();
  updateTitle();
  return false;
}

void FrameLoop::updateLights() {
  const bool on = machine->diskMotorOn();
  if (on == motorLight) return;
  motorLight = on;
  host().setLeds(on ? ledScrollLock | ledNumLock : ledNumLock);
}
