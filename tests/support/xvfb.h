// The program's own tests: a real X display (Xvfb), the real zuno program in
// a window on it, screenshots of the display and input through xdotool.
//
//   Xvfb x;                                   // a free display, 1024x768x24
//   if (!x.ok()) GTEST_SKIP() << x.error();
//   ZunoUnderX zuno(x);                       // build/zuno with ROM/ -> $ZUNO_ROMS
//   std::string w = zuno.waitForWindow(10);   // xdotool search
//   Image shot = x.screenshot();              // xwd of the root window
//   x.focus(w); x.type("print 1\n");          // XTEST input through xdotool
//   x.closeWindow(w);                         // as the title bar's close button
//   int status = zuno.waitExit(10);
//
// Everything started is stopped by the destructors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/image.h"

// Parses an XWD dump (as written by xwd) of a TrueColor or DirectColor
// display; an empty image on anything else.
Image parseXwd(const std::vector<uint8_t>& bytes);

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class Xvfb {
public:
  // Starts Xvfb on a display number it picks itself (-displayfd).
  explicit Xvfb(int width = 1024, int height = 768);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  // Starts openbox on the display (for full screen and dialog focus, which
  // need a window manager); false when it is not installed or does not
  // come up. It is stopped with the display.
  bool startWindowManager();
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N"

  struct Result {
    int status = -1;  // exit status, -1 when it could not run or was killed
    std::string out;
  };
  // Runs a program (looked up in PATH) on this display and waits for it.
  Result run(const std::vector<std::string>& args) const;

  // The first visible window whose name matches the regular expression,
  // polling until timeoutSeconds; "" when none appears.
  std::string findWindow(const std::string& nameRegex, double timeoutSeconds) const;
  WindowGeometry geometry(const std::string& window) const;
  // Resizes a window as a user dragging its corner would (xdotool).
  bool resize(const std::string& window, int width, int height) const;
  // Waits until the window is no longer visible; false after the timeout.
  bool waitGone(const std::string& window, double timeoutSeconds) const;
  std::string windowName(const std::string& window) const;

  // Input through XTEST, as a user at the keyboard: focus the window first.
  bool focus(const std::string& window) const;
  // Moves the pointer to (x, y) of the window and clicks a button (1 left,
  // 3 right), as a user with a mouse.
  bool click(const std::string& window, int x, int y, int button = 1) const;
  bool move(const std::string& window, int x, int y) const;  // the window to (x, y)
  std::string focusedWindow() const;
  bool key(const std::string& keysyms) const;  // "F4", "ctrl+c", "Return"
  bool keyDown(const std::string& keysym) const;
  bool keyUp(const std::string& keysym) const;
  bool type(const std::string& text, int delayMs = 60) const;

  // Asks the window to close with WM_DELETE_WINDOW, which is what a window
  // manager sends when the user clicks the title bar's close button.
  bool closeWindow(const std::string& window) const;

  // The whole display (xwd -root), or one window's area of it.
  Image screenshot() const;
  Image screenshot(const std::string& window) const;
  // Takes pictures of the window until one shows what `shows` looks for;
  // false after the timeout. The last picture taken goes to *last.
  bool waitForPicture(const std::string& window, const std::function<bool(const Image&)>& shows, double timeoutSeconds,
                      Image* last = nullptr) const;
  // Until BASIC's start-up screen shows "Ready" (the window at 800x600).
  bool waitForBasic(const std::string& window, double timeoutSeconds = 60) const;

private:
  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
  std::string error_;
};

// build/zuno running on an Xvfb display, in a temporary working directory
// that holds ROM/cpc6128.rom and ROM/cpcados.rom as links to $ZUNO_ROMS.
// Standard output and error go to files in that directory.
class ZunoUnderX {
public:
  // prepare, when given, runs with the working directory before the
  // program starts (to put disks or odd files there).
  ZunoUnderX(const Xvfb& x, const std::vector<std::string>& args = {},
             const std::function<void(const std::string& dir)>& prepare = nullptr);
  ~ZunoUnderX();  // kills the program if it still runs, removes the directory
  ZunoUnderX(const ZunoUnderX&) = delete;
  ZunoUnderX& operator=(const ZunoUnderX&) = delete;

  bool started() const { return pid_ > 0; }
  // The program's window (name matching "ZUNO|zuno"), or "" after the timeout.
  std::string waitForWindow(double timeoutSeconds);
  // The same, for tests that run two programs at once: a window other than
  // those already known.
  std::string waitForWindowOtherThan(const std::vector<std::string>& known, double timeoutSeconds);
  // Waits for the program to end: its exit status, or -1 when it was killed
  // by a signal or still ran after the timeout (it is then killed).
  int waitExit(double timeoutSeconds);
  bool running();
  // Sends a signal to the program (SIGTERM: as a kill from the terminal).
  bool sendSignal(int signal) const;

  const std::string& workDir() const { return dir_; }
  std::string file(const std::string& name) const;  // contents of a file in workDir
  std::string log() const { return file("cpc.log"); }
  std::string out() const { return file("stdout.txt"); }
  std::string err() const { return file("stderr.txt"); }

private:
  const Xvfb& x_;
  std::string dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};
