/*
 * Implements the Host interface on Allegro 4: window, palette, timer, keyboard, mouse and dialogs.
 * The picture is drawn into a bitmap in memory through screenLine and reaches the window only when
 * present copies it. startAllegroHost has to come first, as it initialises the library, and
 * setGraphicsMode has to succeed before screenLine or clearScreen, which use that bitmap. A
 * request to quit, from the window or from a signal, only sets a flag that the main loop reads
 * through closeRequested.
 */
#include "frontend/allegro_host.h"

#include <allegro.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// At file scope because neither the callback nor a signal handler is given an object to work on.
// Nothing sets it back, so a request stays until it is seen.
std::atomic<bool> closeButtonUsed{false};
void onCloseButton() { closeButtonUsed = true; }
// Ctrl+C in the terminal, or a polite kill, quits like the close button:
// at the next tick, with the statistics written.
void onQuitSignal(int) { closeButtonUsed = true; }
// An atomic built on a lock could hang if the signal interrupted the code holding that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// Marks the end of the callback for LOCK_FUNCTION in startAllegroHost; the pair matters on
// platforms where interrupt code must be locked in memory and does nothing elsewhere.
END_OF_FUNCTION(onCloseButton)

int allegroKey(PcKey key) {
  // Some Allegro names differ from the key's name here, such as KEY_COLON for Semicolon, KEY_STOP
  // for the full stop and KEY_DEL_PAD for the keypad point.
  switch (key) {
    case PcKey::Esc: return KEY_ESC;
    case PcKey::F1: return KEY_F1;
    case PcKey::F2: return KEY_F2;
    case PcKey::F3: return KEY_F3;
    case PcKey::F4: return KEY_F4;
    case PcKey::F5: return KEY_F5;
    case PcKey::F6: return KEY_F6;
    case PcKey::F7: return KEY_F7;
    case PcKey::F8: return KEY_F8;
    case PcKey::F9: return KEY_F9;
    case PcKey::F10: return KEY_F10;
    case PcKey::F11: return KEY_F11;
    case PcKey::F12: return KEY_F12;
    case PcKey::PrintScreen: return KEY_PRTSCR;
    case PcKey::ScrollLock: return KEY_SCRLOCK;
    case PcKey::Pause: return KEY_PAUSE;
    case PcKey::Backquote: return KEY_TILDE;
    case PcKey::Num1: return KEY_1;
    case PcKey::Num2: return KEY_2;
    case PcKey::Num3: return KEY_3;
    case PcKey::Num4: return KEY_4;
    case PcKey::Num5: return KEY_5;
    case PcKey::Num6: return KEY_6;
    case PcKey::Num7: return KEY_7;
    case PcKey::Num8: return KEY_8;
    case PcKey::Num9: return KEY_9;
    case PcKey::Num0: return KEY_0;
    case PcKey::Minus: return KEY_MINUS;
    case PcKey::Equals: return KEY_EQUALS;
    case PcKey::Backspace: return KEY_BACKSPACE;
    case PcKey::Tab: return KEY_TAB;
    case PcKey::Q: return KEY_Q;
    case PcKey::W: return KEY_W;
    case PcKey::E: return KEY_E;
    case PcKey::R: return KEY_R;
    case PcKey::T: return KEY_T;
    case PcKey::Y: return KEY_Y;
    case PcKey::U: return KEY_U;
    case PcKey::I: return KEY_I;
    case PcKey::O: return KEY_O;
    case PcKey::P: return KEY_P;
    case PcKey::OpenBracket: return KEY_OPENBRACE;
    case PcKey::CloseBracket: return KEY_CLOSEBRACE;
    case PcKey::Enter: return KEY_ENTER;
    case PcKey::CapsLock: return KEY_CAPSLOCK;
    case PcKey::A: return KEY_A;
    case PcKey::S: return KEY_S;
    case PcKey::D: return KEY_D;
    case PcKey::F: return KEY_F;
    case PcKey::G: return KEY_G;
    case PcKey::H: return KEY_H;
    case PcKey::J: return KEY_J;
    case PcKey::K: return KEY_K;
    case PcKey::L: return KEY_L;
    case PcKey::Semicolon: return KEY_COLON;
    case PcKey::Apostrophe: return KEY_QUOTE;
    case PcKey::Backslash: return KEY_BACKSLASH;
    case PcKey::LeftShift: return KEY_LSHIFT;
    case PcKey::Backslash2: return KEY_BACKSLASH2;
    case PcKey::Z: return KEY_Z;
    case PcKey::X: return KEY_X;
    case PcKey::C: return KEY_C;
    case PcKey::V: return KEY_V;
    case PcKey::B: return KEY_B;
    case PcKey::N: return KEY_N;
    case PcKey::M: return KEY_M;
    case PcKey::Comma: return KEY_COMMA;
    case PcKey::Stop: return KEY_STOP;
    case PcKey::Slash: return KEY_SLASH;
    case PcKey::RightShift: return KEY_RSHIFT;
    case PcKey::LeftCtrl: return KEY_LCONTROL;
    case PcKey::LeftWin: return KEY_LWIN;
    case PcKey::LeftAlt: return KEY_ALT;
    case PcKey::Space: return KEY_SPACE;
    case PcKey::RightAlt: return KEY_ALTGR;
    case PcKey::RightWin: return KEY_RWIN;
    case PcKey::Menu: return KEY_MENU;
    case PcKey::RightCtrl: return KEY_RCONTROL;
    case PcKey::Insert: return KEY_INSERT;
    case PcKey::Home: return KEY_HOME;
    case PcKey::PageUp: return KEY_PGUP;
    case PcKey::Delete: return KEY_DEL;
    case PcKey::End: return KEY_END;
    case PcKey::PageDown: return KEY_PGDN;
    case PcKey::Up: return KEY_UP;
    case PcKey::Left: return KEY_LEFT;
    case PcKey::Down: return KEY_DOWN;
    case PcKey::Right: return KEY_RIGHT;
    case PcKey::NumLock: return KEY_NUMLOCK;
    case PcKey::PadSlash: return KEY_SLASH_PAD;
    case PcKey::PadStar: return KEY_ASTERISK;
    case PcKey::PadMinus: return KEY_MINUS_PAD;
    case PcKey::PadPlus: return KEY_PLUS_PAD;
    case PcKey::PadEnter: return KEY_ENTER_PAD;
    case PcKey::PadPoint: return KEY_DEL_PAD;
    case PcKey::Pad0: return KEY_0_PAD;
    case PcKey::Pad1: return KEY_1_PAD;
    case PcKey::Pad2: return KEY_2_PAD;
    case PcKey::Pad3: return KEY_3_PAD;
    case PcKey::Pad4: return KEY_4_PAD;
    case PcKey::Pad5: return KEY_5_PAD;
    case PcKey::Pad6: return KEY_6_PAD;
    case PcKey::Pad7: return KEY_7_PAD;
    case PcKey::Pad8: return KEY_8_PAD;
    case PcKey::Pad9: return KEY_9_PAD;
    // Listed instead of a default, so a compiler that warns about unhandled enumerators points out
    // a key newly added to PcKey.
    case PcKey::None:
    case PcKey::Count: break;
  }
  // No Allegro key has the code 0, so keyDown can take it as "no such key".
  return 0;
}

class AllegroHost : public Host {
public:
  // Frees just the bitmap: allegro_init has registered the library's own shutdown to run at exit.
  ~AllegroHost() override {
    if (frame) destroy_bitmap(frame);
  }

  const char* libraryId() override { return allegro_id; }

  bool setGraphicsMode() override {
    // The depth must be set before the mode and the bitmap, since both take it over. At 8 bits a
    // pixel is one byte, a palette index, which screenLine relies on.
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, screenWidth, screenHeight, 0, 0) != 0) return false;
    // A later call, after a spell in text mode for instance, keeps the bitmap it already has.
    if (!frame) frame = create_bitmap(screenWidth, screenHeight);
    if (!frame) return false;
    set_close_button_callback(onCloseButton);
    clear_to_color(frame, 0);
    return true;
  }

  // In text mode Allegro's screen pointer is null, which is why clearScreen and present test it.
  // The bitmap in memory stays.
  bool setTextMode() override { return set_gfx_mode(GFX_TEXT, 0, 0, 0, 0) == 0; }

  // Allegro's palette components run from 0 to 63, not to 255, and the values are passed on
  // without scaling.
  void setColour(int index, int red, int green, int blue) override {
    RGB rgb = {static_cast<unsigned char>(red), static_cast<unsigned char>(green),
               static_cast<unsigned char>(blue), 0};
    set_color(index, &rgb);
  }

  // Gives direct access to a row, one byte per pixel. y is not checked and must lie in 0 to
  // screenHeight - 1.
  uint8_t* screenLine(int y) override { return frame->line[y]; }

  void clearScreen(uint8_t colour) override {
    clear_to_color(frame, colour);
    if (screen) clear_to_color(screen, colour);
  }

  void present() override {
    if (screen) blit(frame, screen, 0, 0, 0, 0, screenWidth, screenHeight);
  }

  // The handler runs 50 times a second, every 20 ms, and interrupts or runs beside the main code,
  // so whatever it shares with that code must allow for this.
  bool installTick(void (*handler)()) override {
    install_timer();
    LOCK_FUNCTION(handler);
    // Kept because remove_int identifies the timer routine by its function pointer.
    tickHandler = handler;
    return install_int_ex(handler, BPS_TO_TIMER(50)) == 0;
  }

  void removeTick() override {
    if (tickHandler) remove_int(tickHandler);
    // Makes a second call do nothing.
    tickHandler = nullptr;
  }

  // The wait for a tick gives the processor away for a moment.
  void idle() override { usleep(500); }

  void installKeyboard() override {
    install_keyboard();
    // This leaves the lights to setLeds; otherwise a lock key would overwrite what was shown
    // there.
    key_led_flag = 0;  // Caps, Num and Scroll Lock no longer switch the lights
  }

  // For Pause a look uses up the press: when the flag goes from 0 to 1 the first call returns true
  // and the next false, until the flag flips back at another press. So only one place should ask
  // for Pause, once per tick.
  bool keyDown(PcKey k) override {
    // Allegro keeps no level for Pause: the keyboard sends its press and
    // release at once, and key[KEY_PAUSE] flips at each press instead. Each
    // flip is reported here as the key being down for one look.
    if (k == PcKey::Pause) {
      const bool toggle = key[KEY_PAUSE] != 0;
      const bool pressed = toggle != pauseToggle;
      pauseToggle = toggle;
      return pressed;
    }
    int code = allegroKey(k);
    return code != 0 && key[code];
  }

  void installMouse() override { install_mouse(); }
  // Bit 0 is the left button and bit 1 the right one, the order in which the controls map them to
  // drives A and B.
  int mouseButtons() override { return mouse_b; }
  void setMouseRange(int x1, int y1, int x2, int y2) override { set_mouse_range(x1, y1, x2, y2); }
  bool closeRequested() override { return closeButtonUsed.load(); }

  // The bits go to Allegro unchanged, so the host's light constants must equal Allegro's own flags
  // for the lock keys.
  void setLeds(int leds) override { set_leds(leds); }
  void setTitle(const char* title) override { set_window_title(title); }

  // These are palette indices, read when a dialog is drawn, so they have to be set before
  // fileSelect or alert opens one.
  void setDialogColours(int foreground, int background) override {
    gui_fg_color = foreground;
    gui_bg_color = background;
  }

  // Blocks until the dialog closes. path is both the starting point and the result, and size is
  // its room in bytes. The dialog is drawn on the window, not into the bitmap, so the next present
  // restores the picture.
  bool fileSelect(const char* title, char* path, std::size_t size, const char* extensions) override {
    show_mouse(screen);
    int ok = file_select_ex(title, path, extensions, static_cast<int>(size), 0, 0);
    // The pointer is taken off the window again, so that present does not copy the picture over a
    // pointer Allegro is still drawing.
    show_mouse(nullptr);
    return ok != 0;
  }

  int alert(const char* line1, const char* line2, const char* line3, const char* button1,
            const char* button2, int key1, int key2) override {
    show_mouse(screen);
    // The :: is needed: without it the name would find this method, which would call itself for
    // ever. The answer is 1 for the first button and 2 for the second.
    int answer = ::alert(line1, line2, line3, button1, button2, key1, key2);
    show_mouse(nullptr);
    return answer;
  }

private:
  // Owned by the host; null until setGraphicsMode has created it.
  BITMAP* frame = nullptr;
  void (*tickHandler)() = nullptr;
  bool pauseToggle = false;  // key[KEY_PAUSE] at the last look
};

}  // namespace

// If the library fails to start, the signal handlers are left as they were. The close button's
// callback is registered later, in setGraphicsMode.
std::unique_ptr<Host> startAllegroHost() {
  if (allegro_init() != 0) return nullptr;
  LOCK_FUNCTION(onCloseButton);
  // Set after allegro_init, so that these handlers replace any the library has installed for the
  // same signals.
  std::signal(SIGINT, onQuitSignal);
  std::signal(SIGTERM, onQuitSignal);
  return std::make_unique<AllegroHost>();
}
