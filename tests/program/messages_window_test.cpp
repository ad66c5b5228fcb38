// The window program as a user started from the desktop meets it: the
// clipboard of an owner that offers one text type only, and the messages
// that stop the program shown in a message box when no terminal reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

// Xlib last: its macros (None ...) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

std::string disk(const std::string& name) { return sharedDisksDir() + "/" + name; }

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Waits until the file's text holds what; false after the timeout.
bool waitForText(const std::function<std::string()>& read, const std::string& what, double timeoutSeconds) {
  for (double t = 0; t < timeoutSeconds; t += 0.1) {
    if (read().find(what) != std::string::npos) return true;
    sleepSeconds(0.1);
  }
  return false;
}

// A clipboard owner on the display that offers its text as UTF8_STRING and
// nothing else (as some terminals and toolkits do), until destroyed.
class Utf8OnlyOwner {
public:
  Utf8OnlyOwner(const std::string& display, std::string text) : text(std::move(text)) {
    x = XOpenDisplay(display.c_str());
    if (!x) return;
    window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(x, "CLIPBOARD", False);
    utf8 = XInternAtom(x, "UTF8_STRING", False);
    targets = XInternAtom(x, "TARGETS", False);
    XSetSelectionOwner(x, clipboard, window, CurrentTime);
    XSync(x, False);
    owns = XGetSelectionOwner(x, clipboard) == window;
    serving = std::thread([this] { serve(); });
  }
  ~Utf8OnlyOwner() {
    stop = true;
    if (serving.joinable()) serving.join();
    if (x) XCloseDisplay(x);
  }
  bool ok() const { return owns; }
  int requests() const { return asked.load(); }

private:
  void serve() {
    while (!stop) {
      XEvent event;
      if (!XCheckTypedWindowEvent(x, window, SelectionRequest, &event)) {
        sleepSeconds(0.005);
        continue;
      }
      ++asked;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == utf8) {
        XChangeProperty(x, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        reply.xselection.property = request.property;
      } else if (request.target == targets) {
        const Atom offered[] = {targets, utf8};
        XChangeProperty(x, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        reply.xselection.property = request.property;
      }
      XSendEvent(x, request.requestor, False, 0, &reply);
      XFlush(x);
    }
  }

  std::string text;
  Display* x = nullptr;
  Window window = 0;
  Atom clipboard = 0, utf8 = 0, targets = 0;
  bool owns = false;
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::thread serving;
};

TEST(ProgramMessagesTest, AClipboardOfferingOnlyUtf8StringIsPasted) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  Utf8OnlyOwner owner(x.display(), "PRINT 6*7\n");
  ASSERT_TRUE(owner.ok());
  ZunoUnderX zuno(x);
  const std::string w = zuno.waitForWindow(15);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.waitForBasic(w));
  ASSERT_TRUE(x.focus(w));
  // Pressed at once after the focus came: the window had let go of a key
  // pressed just after a focus change, so F7 came without its Ctrl.
  ASSERT_TRUE(x.key("ctrl+F7"));
  EXPECT_TRUE(waitForText([&] { return zuno.log(); }, "ZUNO: Pasting 10 keys", 10))
      << "asked " << owner.requests() << " times\n"
      << zuno.log();
  ASSERT_TRUE(x.closeWindow(w));
  EXPECT_EQ(zuno.waitExit(30), 0) << zuno.err();
}

// Started from the desktop (standard error goes to a file, as ZunoUnderX
// runs it): what stops the start is also in a message box, and the program
// ends once it is answered. A disk named without cpcados.rom is said over
// the picture and in the log, and is not started into the tape.
TEST(ProgramMessagesTest, WithoutATerminalTheMessageIsInABox) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  x.startWindowManager();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* said;  // on standard error, and what the box is about
  };
  const Case cases[] = {
      {"missing firmware", {"--roms", "nowhere"}, "the firmware file cpc6128.rom in the folder nowhere"},
      {"a bad option", {"--scale", "9"}, "zuno: --scale takes a whole number from 1 to 8"},
  };
  for (const Case& c : cases) {
    ZunoUnderX zuno(x, c.args);
    ASSERT_TRUE(waitForText([&] { return zuno.err(); }, c.said, 15)) << c.what << ": " << zuno.err();
    // The box: a window of its own, named ZUNO, answered with Return (or
    // closed, when the focus stayed with the program's window).
    const std::string box = x.findWindow("^ZUNO$", 15);
    ASSERT_FALSE(box.empty()) << c.what << ": no message box";
    EXPECT_TRUE(zuno.running()) << c.what << ": ended before the box was answered";
    // The window manager gives the new box the focus (several windows may carry its name).
    for (int i = 0; i < 50 && x.focusedWindow() != box && !x.focus(box); ++i) sleepSeconds(0.1);
    ASSERT_TRUE(x.key("Return"));
    if (!x.waitGone(box, 3)) x.closeWindow(box);
    EXPECT_EQ(zuno.waitExit(15), 2) << c.what;
  }
}

TEST(ProgramMessagesTest, ADiskNamedWithoutAmsdosIsSaidAndNotStartedIntoTheTape) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared disks were not found";
  Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  ZunoUnderX zuno(x, {disk("boulderdash.dsk")},
                  [](const std::string& dir) { std::filesystem::remove(dir + "/ROM/cpcados.rom"); });
  ASSERT_TRUE(waitForText([&] { return zuno.err(); }, "cpcados.rom is not in the firmware folder ROM", 15))
      << zuno.err();
  const std::string w = zuno.waitForWindow(15);
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(x.waitForBasic(w));
  EXPECT_NE(zuno.log().find("cpcados.rom is not in the firmware folder"), std::string::npos) << zuno.log();
  EXPECT_EQ(zuno.log().find("Running BOULDER"), std::string::npos) << zuno.log();
  ASSERT_TRUE(x.closeWindow(w));
  EXPECT_EQ(zuno.waitExit(30), 0) << zuno.err();
}

}  // namespace
