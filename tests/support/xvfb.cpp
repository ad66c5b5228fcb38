/*
 * Runs a private X server with the program under test on it, sends it input and judges it by what
 * the display shows. Queries and input go through short-lived helper programs that Xvfb::run
 * starts with DISPLAY set; only closeWindow talks to the server itself, through Xlib. Windows are
 * named by the decimal id that xdotool prints and are compared as text. Waiting is done by polling
 * against a steady clock. A ZunoUnderX keeps a reference to its Xvfb, so the display must outlive
 * it.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/test_support.h"

// Xlib last: its macros (None, Status, Bool ...) must not meet other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to timeoutSeconds for a child; its wait status, or -1 if it runs on.
int waitFor(pid_t pid, double timeoutSeconds) {
  const auto start = Clock::now();
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so the loop can watch the clock. A child that has
    // ended is reaped here, which can happen only once: the caller must keep the status and forget
    // the pid.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    // There is nothing to wait for, as when the child was reaped earlier. It counts as ended; -1
    // would make stopChild go on to SIGKILL.
    if (r < 0) return 0;
    if (secondsSince(start) > timeoutSeconds) return -1;
    sleepMs(20);
  }
}

// Ends a child we started: SIGTERM, then SIGKILL if it does not go.
void stopChild(pid_t pid) {
  // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so an
  // unset pid must stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (waitFor(pid, 3.0) == -1) {
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie.
    waitFor(pid, 3.0);
  }
}

void redirect(int fd, const char* path, int flags) {
  int f = open(path, flags, 0644);
  if (f >= 0) {
    dup2(f, fd);
    // If fd was closed beforehand, open may return that very number; closing it then would undo
    // the redirection.
    if (f != fd) close(f);
  }
}

// Builds the null-terminated array that the exec calls take. The pointers borrow the strings of
// args, which must stay alive and unchanged until the exec.
std::vector<char*> argv(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// XWD headers are big-endian whatever the machine. The four bytes are read without a range check,
// so the caller tests the size first.
uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The 8-bit value of a colour channel given by its mask.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  // Without a set bit the shift loop below would never find its end.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The channel's largest value scales it to 0..255. With mask 0xF800 the shift is 11 and max 31,
  // so a value of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255; an 8-bit channel stays as it
  // is.
  const uint32_t max = mask >> shift;
  const uint32_t value = (pixel & mask) >> shift;
  return static_cast<uint8_t>(value * 255 / max);
}

// xdotool wants keysym names, which for punctuation differ from the character. The result points
// into the static table or into buffer, so it lasts only until buffer changes; a character with no
// entry gives nullptr.
const char* keysymFor(char c, std::string& buffer) {
  static const struct {
    char c;
    const char* name;
  } names[] = {
      {' ', "space"},       {'\n', "Return"},    {'\t', "Tab"},         {'!', "exclam"},      {'"', "quotedbl"},
      {'#', "numbersign"},  {'$', "dollar"},     {'%', "percent"},      {'&', "ampersand"},   {'\'', "apostrophe"},
      {'(', "parenleft"},   {')', "parenright"}, {'*', "asterisk"},     {'+', "plus"},        {',', "comma"},
      {'-', "minus"},       {'.', "period"},     {'/', "slash"},        {':', "colon"},       {';', "semicolon"},
      {'<', "less"},        {'=', "equal"},      {'>', "greater"},      {'?', "question"},    {'@', "at"},
      {'[', "bracketleft"}, {'\\', "backslash"}, {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},
      {'`', "grave"},       {'{', "braceleft"},  {'|', "bar"},          {'}', "braceright"},  {'~', "asciitilde"},
  };
  for (const auto& n : names)
    if (n.c == c) return n.name;
  // Letters and digits are their own keysym names; buffer turns the character into a terminated
  // string.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    buffer.assign(1, c);
    return buffer.c_str();
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Images

Image parseXwd(const std::vector<uint8_t>& b) {
  Image out;
  constexpr std::size_t headerFields = 25;
  // The whole fixed header, 25 fields of 4 bytes, must be there before field() reads from it.
  if (b.size() < headerFields * 4) return out;
  auto field = [&](int i) { return be32(b, static_cast<std::size_t>(i) * 4); };
  const uint32_t headerSize = field(0), version = field(1), format = field(2);
  const uint32_t width = field(4), height = field(5), byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), visualClass = field(13);
  const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
  const uint32_t colours = field(19);
  constexpr uint32_t zPixmap = 2, trueColor = 4, directColor = 5;
  if (version != 7 || format != zPixmap || (visualClass != trueColor && visualClass != directColor)) return out;
  if (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16) return out;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return out;
  const std::size_t bytesPerPixel = bitsPerPixel / 8;
  // The pixels follow the header, whose size field also counts the window name, and a colour map
  // of 12 bytes an entry: a header of 104 bytes and 256 colours put them at 104 + 3072 = 3176.
  const std::size_t data = static_cast<std::size_t>(headerSize) + static_cast<std::size_t>(colours) * 12;
  // Rows may be padded, so bytesPerLine is the step from row to row. It must hold a full row, and
  // all rows must lie inside the dump, before the loops below take pointers into it.
  if (bytesPerLine < width * bytesPerPixel || data + static_cast<std::size_t>(bytesPerLine) * height > b.size())
    return out;

  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = &b[data + static_cast<std::size_t>(y) * bytesPerLine];
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = line + x * bytesPerPixel;
      uint32_t pixel = 0;
      for (std::size_t k = 0; k < bytesPerPixel; ++k) {
        // Both byte orders build the same number: 33 22 11 00 with LSB first and 00 11 22 33 with
        // MSB first each give 0x00112233, which the masks then split.
        const uint32_t byte = byteOrder == 0 ? p[k] : p[bytesPerPixel - 1 - k];  // 0: LSB first
        pixel |= byte << (8 * k);
      }
      uint8_t* o = &out.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      o[0] = channel(pixel, redMask);
      o[1] = channel(pixel, greenMask);
      o[2] = channel(pixel, blueMask);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The display

Xvfb::Xvfb(int width, int height) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs the tests start; the child clears the flag
  // on the write end alone, for Xvfb to inherit.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "cannot create a pipe for Xvfb";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string displayFd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    // The write end carries the display number back to us.
    fcntl(fds[1], F_SETFD, 0);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, "/dev/null", O_WRONLY);
    redirect(2, "/dev/null", O_WRONLY);
    std::vector<std::string> args = {"Xvfb", "-displayfd", displayFd, "-screen", "0",
                                     screen, "-nolisten",  "tcp",     "-noreset"};
    execvp("Xvfb", argv(args).data());
    _exit(127);
  }
  // While this copy stays open, a read cannot report end of file, and an Xvfb that died at once
  // would be noticed only after the 20 seconds.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "cannot fork for Xvfb";
    return;
  }

  // Xvfb writes the display number and a line end once it accepts clients.
  std::string number;
  const auto start = Clock::now();
  while (secondsSince(start) < 20) {
    pollfd p = {fds[0], POLLIN, 0};
    // The short poll brings the loop back to the deadline even when nothing arrives.
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    // Only the line end proves the number complete: after "99" and a line end display_ is ":99",
    // while digits cut off by an early exit are dropped.
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
  // An empty display_ is what ok() reports as failure. The pid is cleared after the stop so that
  // the destructor does not signal it again.
  if (display_.empty()) {
    error_ = "Xvfb did not start (is the xvfb package installed?)";
    stopChild(pid_);
    pid_ = -1;
  }
}

Xvfb::~Xvfb() {
  // The window manager is a client of the display, so it goes first.
  stopChild(windowManager_);
  stopChild(pid_);
}

bool Xvfb::startWindowManager() {
  if (!ok()) return false;
  if (windowManager_ > 0) return true;
  windowManager_ = fork();
  if (windowManager_ == 0) {
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, "/dev/null", O_WRONLY);
    redirect(2, "/dev/null", O_WRONLY);
    setenv("DISPLAY", display_.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (windowManager_ < 0) return false;
  // Up once it has claimed the screen: the root window then carries
  // _NET_SUPPORTING_WM_CHECK.
  const auto start = Clock::now();
  while (secondsSince(start) < 10) {
    if (waitFor(windowManager_, 0) != -1) {
      // waitFor has reaped it, so the pid must be forgotten: the destructor may not signal it, and
      // a later call can try again.
      windowManager_ = -1;
      return false;  // it ended: not installed
    }
    Result r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    // The exit status alone does not show that the property is set, so the text is looked at too.
    if (r.status == 0 && r.out.find("window id") != std::string::npos) return true;
    sleepMs(100);
  }
  return false;
}

bool Xvfb::resize(const std::string& window, int width, int height) const {
  return run({"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)}).status == 0;
}

bool Xvfb::waitGone(const std::string& window, double timeoutSeconds) const {
  const auto start = Clock::now();
  do {
    // The pattern "." matches any name that is not empty, so the window is looked for by id among
    // all visible named windows, even if its title has changed.
    Result r = run({"xdotool", "search", "--onlyvisible", "--name", "."});
    std::istringstream ids(r.out);
    std::string id;
    bool seen = false;
    while (ids >> id) seen = seen || id == window;
    if (!seen) return true;
    sleepMs(100);
  } while (secondsSince(start) < timeoutSeconds);
  return false;
}

Xvfb::Result Xvfb::run(const std::vector<std::string>& args) const {
  Result result;
  int fds[2];
  // Failures before the program starts leave the default result: status -1 and no output.
  if (args.empty() || pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // The copy made by dup2 is not close-on-exec, so standard output survives the exec while both
    // original pipe ends close.
    dup2(fds[1], 1);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(2, "/dev/null", O_WRONLY);
    setenv("DISPLAY", display_.c_str(), 1);
    execvp(args[0].c_str(), argv(args).data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  // Read everything, but give up on a helper that hangs.
  const auto start = Clock::now();
  // The output is drained before the wait, because a helper blocks once the pipe is full: a
  // 1024x768 screenshot at 4 bytes a pixel is 3145728 bytes, far more than a pipe holds.
  char buffer[65536];
  for (;;) {
    pollfd p = {fds[0], POLLIN, 0};
    // The 30 second limit is tested only when no data is ready, so a helper that keeps writing is
    // not cut off.
    int ready = poll(&p, 1, 200);
    if (ready > 0) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      // Zero means that every holder of the write end has closed it, normally because the helper
      // has ended.
      if (n <= 0) break;
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (secondsSince(start) > 30) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  // Closing the output does not prove that the helper ended, hence a second limit. One killed by a
  // signal, here or above, fails WIFEXITED and keeps status -1.
  int status = waitFor(pid, 30);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitFor(pid, 5);
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

std::string Xvfb::findWindow(const std::string& nameRegex, double timeoutSeconds) const {
  const auto start = Clock::now();
  // The search comes before the clock test, so a timeout of 0 still makes one attempt;
  // waitForWindow of ZunoUnderX relies on that.
  do {
    Result r = run({"xdotool", "search", "--onlyvisible", "--name", nameRegex});
    if (r.status == 0) {
      std::istringstream lines(r.out);
      std::string id;
      if (lines >> id) return id;
    }
    sleepMs(100);
  } while (secondsSince(start) < timeoutSeconds);
  return "";
}

WindowGeometry Xvfb::geometry(const std::string& window) const {
  WindowGeometry g;
  // With --shell the answer is lines such as WIDTH=800. If the query fails the geometry stays all
  // zeros, which crop() refuses, so a screenshot of that window is empty.
  Result r = run({"xdotool", "getwindowgeometry", "--shell", window});
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") g.x = value;
    else if (name == "Y") g.y = value;
    else if (name == "WIDTH") g.width = value;
    else if (name == "HEIGHT") g.height = value;
  }
  return g;
}

std::string Xvfb::windowName(const std::string& window) const {
  std::string name = run({"xdotool", "getwindowname", window}).out;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

bool Xvfb::focus(const std::string& window) const {
  if (run({"xdotool", "windowfocus", window}).status != 0) return false;
  // Without a window manager the focus moves at once; check it all the same.
  for (int i = 0; i < 50; ++i) {
    // Fifty tries with 20 ms between them give the focus about a second or more to arrive.
    Result r = run({"xdotool", "getwindowfocus"});
    std::istringstream in(r.out);
    std::string id;
    if (in >> id && id == window) return true;
    sleepMs(20);
  }
  return false;
}

bool Xvfb::click(const std::string& window, int x, int y, int button) const {
  if (run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)}).status != 0) return false;
  sleepMs(100);
  // Without a window argument xdotool clicks wherever the pointer is, so the move and the pause
  // must come first.
  return run({"xdotool", "click", std::to_string(button)}).status == 0;
}

bool Xvfb::move(const std::string& window, int x, int y) const {
  return run({"xdotool", "windowmove", window, std::to_string(x), std::to_string(y)}).status == 0;
}

std::string Xvfb::focusedWindow() const {
  std::istringstream in(run({"xdotool", "getwindowfocus"}).out);
  std::string id;
  in >> id;
  return id;
}

// The X server keeps the key pressed after xdotool has ended, so each keyDown needs its own keyUp.
bool Xvfb::keyDown(const std::string& keysym) const { return run({"xdotool", "keydown", keysym}).status == 0; }

bool Xvfb::keyUp(const std::string& keysym) const { return run({"xdotool", "keyup", keysym}).status == 0; }

bool Xvfb::key(const std::string& keysyms) const {
  // The emulator samples the keyboard 50 times a second: hold each key long
  // enough to be seen.
  if (!keyDown(keysyms)) return false;
  // At 20 ms a sample, 120 ms spans about six samples.
  sleepMs(120);
  return keyUp(keysyms);
}

// Presses and releases one character at a time. The pause after the release matters as much as the
// one before it: without it the two presses of a double letter could look like one. At the default
// 60 ms each character takes at least 120 ms, so "print 1" with its line end needs about a second.
// An unknown character stops the typing with false, when those before it have already been sent.
bool Xvfb::type(const std::string& text, int delayMs) const {
  std::string buffer;
  for (char c : text) {
    const char* sym = keysymFor(c, buffer);
    if (!sym) return false;
    const std::string name = sym;
    if (!keyDown(name)) return false;
    sleepMs(delayMs);
    if (!keyUp(name)) return false;
    sleepMs(delayMs);
  }
  return true;
}

bool Xvfb::closeWindow(const std::string& window) const {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Window w = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);

  // A window manager sends WM_DELETE_WINDOW only to a window that asks for it.
  bool supported = false;
  Atom* list = nullptr;
  int count = 0;
  // The list is allocated by Xlib and has to be given back with XFree.
  if (XGetWMProtocols(d, w, &list, &count)) {
    for (int i = 0; i < count; ++i) supported = supported || list[i] == deleteWindow;
    XFree(list);
  }
  if (supported) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    // The layout is fixed by the ICCCM: a client message of type WM_PROTOCOLS in 32-bit units,
    // with the protocol's atom first and a timestamp second.
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. True means that the request was sent, not that the window has closed; waitGone or
    // waitExit tells that.
    supported = XSendEvent(d, w, False, NoEventMask, &event) != 0;
    // XSendEvent only queues the request; XSync sends it and waits until the server has handled
    // it.
    XSync(d, False);
  }
  XCloseDisplay(d);
  return supported;
}

Image Xvfb::screenshot() const {
  Result r = run({"xwd", "-root", "-silent"});
  if (r.status != 0) return {};
  return parseXwd(std::vector<uint8_t>(r.out.begin(), r.out.end()));
}

Image Xvfb::screenshot(const std::string& window) const {
  const WindowGeometry g = geometry(window);
  // The area is cut from the picture of the whole display, so anything lying over the window shows
  // too. A window partly outside gives an empty image: 800 wide at x 300 reaches 1100 on a display
  // of 1024.
  return screenshot().crop(g.x, g.y, g.width, g.height);
}

bool Xvfb::waitForPicture(const std::string& window, const std::function<bool(const Image&)>& shows,
                          double timeoutSeconds, Image* last) const {
  const Clock::time_point start = Clock::now();
  for (;;) {
    Image picture = screenshot(window);
    // An empty picture, as from a failed helper, counts as not yet shown and does not reach the
    // predicate. The predicate must run before the picture is moved into *last.
    const bool shown = !picture.empty() && shows(picture);
    if (last) *last = std::move(picture);
    if (shown) return true;
    if (secondsSince(start) > timeoutSeconds) return false;
    sleepMs(100);
  }
}

bool Xvfb::waitForBasic(const std::string& window, double timeoutSeconds) const {
  // "Ready" in yellow on blue, in character row 8 (the start-up screen's
  // last line): nothing there is yellow before the firmware has printed it.
  return waitForPicture(
      window,
      [](const Image& picture) {
        // Character cells are 16 by 16 pixels here, with the text starting at (80, 106). Row 8
        // covers y 234 to 249 and the five letters x 80 to 159. One exact yellow pixel is enough;
        // points outside a smaller picture read as 0 and do not match.
        for (int y = 106 + 8 * 16; y < 106 + 9 * 16; ++y)
          for (int x = 80; x < 80 + 5 * 16; ++x)
            if (picture.pixel(x, y) == 0xFFFF00) return true;
        return false;
      },
      timeoutSeconds);
}

// ---------------------------------------------------------------------------
// The program on the display

ZunoUnderX::ZunoUnderX(const Xvfb& x, const std::vector<std::string>& args,
                       const std::function<void(const std::string& dir)>& prepare)
    : x_(x) {
  std::string templ = (fs::temp_directory_path() / "zuno-x-XXXXXX").string();
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  // Leaves dir_ empty and pid_ at -1, so started() is false and the destructor has nothing to stop
  // or remove.
  if (!mkdtemp(buffer.data())) return;
  dir_ = buffer.data();

  std::error_code ec;
  fs::create_directory(fs::path(dir_) / "ROM", ec);
  // firmwareDir() returns an absolute path, so the links work from the temporary directory.
  // Removing that directory deletes the links and not the ROM files behind them. Without firmware
  // the program is still started, with an empty ROM folder.
  const std::string roms = firmwareDir();
  if (!roms.empty())
    for (const char* rom : {"cpc6128.rom", "cpcados.rom"})
      if (fs::exists(fs::path(roms) / rom)) fs::create_symlink(fs::path(roms) / rom, fs::path(dir_) / "ROM" / rom, ec);

  // The ROM links exist by now and the program has not started, so prepare can add to them or
  // replace them.
  if (prepare) prepare(dir_);

  std::vector<std::string> all = {zunoProgram()};
  all.insert(all.end(), args.begin(), args.end());
  const std::string display = x_.display();
  const std::string outPath = dir_ + "/stdout.txt", errPath = dir_ + "/stderr.txt";
  pid_ = fork();
  if (pid_ == 0) {
    // From here relative paths count from the run's own directory, where file() and log() look for
    // what the program wrote.
    if (chdir(dir_.c_str()) != 0) _exit(127);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    setenv("DISPLAY", display.c_str(), 1);
    // The settings file of the run's own: a developer's is never read or written.
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    // Under the sanitizers, the window program's leak check is left out:
    // Mesa's software OpenGL driver is unloaded at exit with allocations of
    // its own still held, and they can no longer be told apart by library
    // name. zuno-batch and the unit tests keep the leak check.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan)
      setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
    // No PATH search is made, and the working directory has changed, so the program's path must be
    // absolute.
    execv(all[0].c_str(), argv(all).data());
    _exit(127);
  }
}

ZunoUnderX::~ZunoUnderX() {
  // A status other than -1 means that the child was already reaped, and its pid may belong to
  // another process by now. The stop comes before the removal so that the program no longer writes
  // into the directory.
  if (pid_ > 0 && status_ == -1) stopChild(pid_);
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string ZunoUnderX::waitForWindow(double timeoutSeconds) {
  const auto start = Clock::now();
  while (secondsSince(start) < timeoutSeconds) {
    // A program that has ended will not open a window, so the wait stops early.
    if (!running()) return "";
    std::string w = x_.findWindow("ZUNO|zuno", 0);
    if (!w.empty()) return w;
    sleepMs(100);
  }
  return "";
}

std::string ZunoUnderX::waitForWindowOtherThan(const std::vector<std::string>& known, double timeoutSeconds) {
  const auto start = Clock::now();
  while (secondsSince(start) < timeoutSeconds) {
    if (!running()) return "";
    // The search covers the whole display, not just this program's windows, so the caller must
    // list in known the windows of the other program.
    Xvfb::Result r = x_.run({"xdotool", "search", "--onlyvisible", "--name", "ZUNO|zuno"});
    std::istringstream ids(r.out);
    std::string id;
    while (ids >> id)
      if (std::find(known.begin(), known.end(), id) == known.end()) return id;
    sleepMs(100);
  }
  return "";
}

bool ZunoUnderX::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // This call has reaped the child, so the status is kept for a later waitExit. 1000 marks an
    // end by signal: it lies outside the exit codes 0 to 255, and -1 already means not ended yet.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
    return false;
  }
  return true;
}

int ZunoUnderX::waitExit(double timeoutSeconds) {
  if (pid_ <= 0) return -1;
  if (status_ == -1) {
    int status = waitFor(pid_, timeoutSeconds);
    if (status == -1) {
      stopChild(pid_);
      status_ = 1000;  // it had to be killed
    } else {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
    }
  }
  // An exit code of 3 comes back as 3, an end by SIGTERM is stored as 1000 and comes back as -1.
  // Repeated calls give the same answer without waiting again.
  return status_ == 1000 ? -1 : status_;
}

std::string ZunoUnderX::file(const std::string& name) const {
  // A file that does not exist reads as an empty string.
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ZunoUnderX::sendSignal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }
