// The emulator's own controls, sampled once per 50 Hz tick after the keyboard
// scan: disk dialogs for drives A and B (F1, F2 or a click of the left or
// right mouse button), the speed limiter (F3), the scan-line look (F4),
// reset (F5), quit (F10 or the window's close button), the draw rule (Print
// Screen), the frame skip (keypad minus and plus), pause (Pause), full
// screen (F11), a screenshot (F12), the sound on and off (F6), a snapshot
// saved (F7) or loaded (F8), a new blank disk in drive A (F9; with Shift in
// drive B). Each change is said over the picture
// for about two seconds; the window title shows the disks in the drives, the
// disk motor and the speed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/media/disk_insert.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/host.h"
#include "frontend/host/log.h"
#include "frontend/video/png_file.h"

namespace {

// The watched keys, in the order of keyPressed / keyHeld.
enum ControlKey {
  ctlF1, ctlF2, ctlF3, ctlF4, ctlF5, ctlF10, ctlPrintScreen, ctlPadMinus, ctlPadPlus, ctlPause, ctlF11, ctlF12,
  ctlF6, ctlF7, ctlF8, ctlF9
};
constexpr PcKey functionKeyCodes[FrameLoop::controlKeyCount] = {
  PcKey::F1, PcKey::F2, PcKey::F3, PcKey::F4, PcKey::F5, PcKey::F10,
  PcKey::PrintScreen, PcKey::PadMinus, PcKey::PadPlus, PcKey::Pause, PcKey::F11, PcKey::F12,
  PcKey::F6, PcKey::F7, PcKey::F8, PcKey::F9,
};

constexpr const char* diskFolder = "DSK/";
// GTK's file filters tell the letter case apart: every spelling of .dsk.
constexpr const char* diskPatterns = "*.[dD][sS][kK]";

// The last path component: the disk's name without its folders.
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void FrameLoop::pollFunctionKeys() {
  for (int i = 0; i < controlKeyCount; ++i) {
    const uint8_t down = keyDown(functionKeyCodes[i]) ? 1 : 0;
    keyPressed[i] = down && !keyHeld[i];
    keyHeld[i] = down;
  }
}

bool FrameLoop::insertDisk(int drive, const char* path, std::string& cause) {
  DiskDrive& target = machine->drives[drive & 1];
  // A changed disk goes back to its file before it leaves; one that cannot
  // be written back stays in (disk_persistence.cpp).
  if (!writeBackBeforeReplacing(drive & 1, cause) || !insertDiskFile(target, path, cause)) {
    Log::printf("ZUNO: disk %s not inserted into drive %c: %s\n", path, 'A' + (drive & 1), cause.c_str());
    return false;
  }
  showMessage(std::string("Disk ") + static_cast<char>('A' + (drive & 1)) + ": " + baseName(path));
  return true;
}

void FrameLoop::selectDisk(int drive) {
  if (drive < 0 || drive > 1) return;
  DiskDrive& target = machine->drives[drive];
  char title[40];
  std::snprintf(title, sizeof title, "Select disk for drive %c", 'A' + drive);
  // Start from the drive's last disk (also one that failed), else from the
  // disk folder, else from the working directory.
  std::string start;
  std::error_code error;
  if (const char* name = target.fileName(); name && *name) start = name;
  else if (std::filesystem::is_directory("DSK", error)) start = diskFolder;
  for (;;) {
    std::string chosen;
    if (!host().fileSelect(title, start, diskPatterns, chosen)) break;
    std::string cause;
    if (!machine->diskInterface && !offerDiskInterface()) break;
    if (insertDisk(drive, chosen.c_str(), cause)) break;
    if (host().alert("Bad file or disk error :", chosen.c_str(), cause.c_str(), "&Retry", "&Cancel", 'R', 'C') != 1)
      break;
    start = chosen;
  }
  // What was pressed to answer the dialog stays with the dialog.
  ignoreHeldInput();
}

// A 464 without its disk interface: the DDI-1 is fitted when the user
// agrees, and the CPC reset (AMSDOS starts only at a reset).
bool FrameLoop::offerDiskInterface() {
  if (host().alert("The CPC 464 has no disk drive of its own.", "Fit the DDI-1 disk interface and reset the CPC?",
                   "(what is in its memory is lost)", "&Fit and reset", "&Cancel", 'F', 'C') != 1)
    return false;
  std::string cause;
  if (!fitDiskInterface(cause)) {
    showMessage("The DDI-1 disk interface cannot be fitted: " + cause);
    Log::printf("ZUNO: the DDI-1 disk interface cannot be fitted: %s\n", cause.c_str());
    return false;
  }
  Log::line("ZUNO: the DDI-1 disk interface was fitted and the CPC reset");
  showMessage("DDI-1 disk interface fitted, CPC reset");
  return true;
}

void FrameLoop::updateTitle() {
  // The speed over the last second of ticks, in % of real time.
  const uint32_t ticks = tickCount.load(std::memory_order_relaxed);
  if (ticks - speedTicks >= 50) {
    speedPercent = static_cast<int>((static_cast<uint64_t>(frameCount - speedFrames) * 100 + (ticks - speedTicks) / 2) /
                                    (ticks - speedTicks));
    speedTicks = ticks;
    speedFrames = frameCount;
  }
  char title[sizeof windowTitle];
  const char* names[2];
  for (int d = 0; d < 2; ++d) {
    const char* name = machine->drives[d].fileName();
    names[d] = machine->drives[d].loaded && name && *name ? baseName(name) : "-";
  }
  int n = std::snprintf(title, sizeof title, "ZUNO - %s  A: %s  B: %s  disk motor %s",
                        modelTraits(machine->model).name, names[0], names[1], machine->diskMotorOn() ? "on" : "off");
  if (speedPercent >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof title)
    std::snprintf(title + n, sizeof title - static_cast<std::size_t>(n), "  speed %d%%", speedPercent);
  if (std::strcmp(title, windowTitle) == 0) return;
  std::memcpy(windowTitle, title, sizeof windowTitle);
  host().setTitle(windowTitle);
}

void FrameLoop::showMessage(const std::string& text) {
  message = text;
  messageTicksLeft = messageTicks;
}

void FrameLoop::updateOverlay() {
  // A message stays for messageTicks ticks, the one that set it included.
  const std::string wanted = messageTicksLeft > 0 ? message : paused ? std::string("Paused") : std::string();
  if (messageTicksLeft > 0) --messageTicksLeft;
  if (wanted == overlayShown) return;
  overlayShown = wanted;
  host().setOverlay(overlayShown.c_str());
}

bool FrameLoop::tickControls() {
  Host& pc = host();
  pollFunctionKeys();

  // Drive choice: B wins when both apply; left Alt (the CPC's Copy key)
  // keeps F1 and F2 for the CPC.
  const int buttons = mouseButtons();
  const bool alt = keyDown(PcKey::LeftAlt);
  int drive = -1;
  if ((keyPressed[ctlF1] || (buttons & 1)) && !alt) drive = 0;
  if ((keyPressed[ctlF2] || (buttons & 2)) && !alt) drive = 1;
  if (drive >= 0) {
    selectDisk(drive);
    renderer.redraw();
  }

  if (keyPressed[ctlF3]) {
    limitSpeed = !limitSpeed;
    showMessage(limitSpeed ? "Speed limit on" : "Speed limit off");
  }
  if (keyPressed[ctlF4]) {
    renderer.toggleScanlines();
    showMessage(renderer.scanlines ? "Scan lines on" : "Scan lines off");
  }
  if (keyPressed[ctlF5]) {
    machine->reset();
    showMessage("Reset");
  }
  if (keyPressed[ctlF10] || pc.closeRequested()) {
    ticksAtQuit = tickCount.load(std::memory_order_relaxed);
    return true;
  }
  if (keyPressed[ctlPrintScreen]) {
    syncDraw = !syncDraw;
    showMessage(syncDraw ? "Draw every tick" : "Draw one frame in 50");
  }
  if (keyPressed[ctlPadMinus] && frameSkip != 0) {
    --frameSkip;
    showMessage("Frame skip " + std::to_string(frameSkip));
  }
  if (keyPressed[ctlPadPlus]) {
    ++frameSkip;
    showMessage("Frame skip " + std::to_string(frameSkip));
  }
  // Each press of Pause flips the pause, whether or not the key is still
  // down or already reported released.
  if (keyPressed[ctlPause]) {
    paused = !paused;
    showMessage(paused ? "Paused" : "Running");
  }
  if (keyPressed[ctlF11]) pc.toggleFullScreen();
  if (keyPressed[ctlF6]) toggleSound();
  if (keyPressed[ctlF7]) saveSnapshot();
  if (keyPressed[ctlF8]) {
    chooseSnapshot();
    renderer.redraw();
  }
  if (keyPressed[ctlF9]) {
    newBlankDisk(keyDown(PcKey::LeftShift) || keyDown(PcKey::RightShift) ? 1 : 0);
    renderer.redraw();
  }
  if (keyPressed[ctlF12]) {
    std::string name, cause;
    if (saveNewScreenshot(pc, ".", name, cause)) {
      showMessage("Saved " + name);
      Log::printf("ZUNO: picture saved as %s\n", name.c_str());
    } else {
      showMessage("Picture not saved: " + cause);
      Log::printf("ZUNO: picture not saved: %s\n", cause.c_str());
    }
  }

  updateLights();
  updateTitle();
  updateOverlay();
  return false;
}

void FrameLoop::updateLights() {
  const bool on = machine->diskMotorOn();
  if (on == motorLight) return;
  motorLight = on;
  host().setLeds(on ? ledScrollLock | ledNumLock : ledNumLock);
}
