#include "frontend/host/allegro_host.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_audio.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_native_dialog.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "frontend/host/audio_ring.h"
#include "frontend/host/text_wrap.h"

namespace {

// The clipboard's text through Xlib (at the end of the file: Xlib's macros,
// None among them, would clash with names above).
bool readXSelection(std::string& text);

std::atomic<bool> closeButtonUsed{false};
// Ctrl+C in the terminal, or a polite kill, quits like the close button:
// at the next tick, with the statistics written.
void onQuitSignal(int) { closeButtonUsed = true; }
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A press of a mouse button this soon after the window got the focus is
// the click that brought it to the front, not one meant for the emulator.
constexpr double focusClickSeconds = 0.3;

struct KeyPair {
  int allegro;
  PcKey key;
};

// The physical PC keys as Allegro names them.
constexpr KeyPair keyPairs[] = {
    {ALLEGRO_KEY_ESCAPE, PcKey::Esc},
    {ALLEGRO_KEY_F1, PcKey::F1},
    {ALLEGRO_KEY_F2, PcKey::F2},
    {ALLEGRO_KEY_F3, PcKey::F3},
    {ALLEGRO_KEY_F4, PcKey::F4},
    {ALLEGRO_KEY_F5, PcKey::F5},
    {ALLEGRO_KEY_F6, PcKey::F6},
    {ALLEGRO_KEY_F7, PcKey::F7},
    {ALLEGRO_KEY_F8, PcKey::F8},
    {ALLEGRO_KEY_F9, PcKey::F9},
    {ALLEGRO_KEY_F10, PcKey::F10},
    {ALLEGRO_KEY_F11, PcKey::F11},
    {ALLEGRO_KEY_F12, PcKey::F12},
    {ALLEGRO_KEY_PRINTSCREEN, PcKey::PrintScreen},
    {ALLEGRO_KEY_SCROLLLOCK, PcKey::ScrollLock},
    {ALLEGRO_KEY_PAUSE, PcKey::Pause},
    {ALLEGRO_KEY_TILDE, PcKey::Backquote},
    {ALLEGRO_KEY_1, PcKey::Num1},
    {ALLEGRO_KEY_2, PcKey::Num2},
    {ALLEGRO_KEY_3, PcKey::Num3},
    {ALLEGRO_KEY_4, PcKey::Num4},
    {ALLEGRO_KEY_5, PcKey::Num5},
    {ALLEGRO_KEY_6, PcKey::Num6},
    {ALLEGRO_KEY_7, PcKey::Num7},
    {ALLEGRO_KEY_8, PcKey::Num8},
    {ALLEGRO_KEY_9, PcKey::Num9},
    {ALLEGRO_KEY_0, PcKey::Num0},
    {ALLEGRO_KEY_MINUS, PcKey::Minus},
    {ALLEGRO_KEY_EQUALS, PcKey::Equals},
    {ALLEGRO_KEY_BACKSPACE, PcKey::Backspace},
    {ALLEGRO_KEY_TAB, PcKey::Tab},
    {ALLEGRO_KEY_Q, PcKey::Q},
    {ALLEGRO_KEY_W, PcKey::W},
    {ALLEGRO_KEY_E, PcKey::E},
    {ALLEGRO_KEY_R, PcKey::R},
    {ALLEGRO_KEY_T, PcKey::T},
    {ALLEGRO_KEY_Y, PcKey::Y},
    {ALLEGRO_KEY_U, PcKey::U},
    {ALLEGRO_KEY_I, PcKey::I},
    {ALLEGRO_KEY_O, PcKey::O},
    {ALLEGRO_KEY_P, PcKey::P},
    {ALLEGRO_KEY_OPENBRACE, PcKey::OpenBracket},
    {ALLEGRO_KEY_CLOSEBRACE, PcKey::CloseBracket},
    {ALLEGRO_KEY_ENTER, PcKey::Enter},
    {ALLEGRO_KEY_CAPSLOCK, PcKey::CapsLock},
    {ALLEGRO_KEY_A, PcKey::A},
    {ALLEGRO_KEY_S, PcKey::S},
    {ALLEGRO_KEY_D, PcKey::D},
    {ALLEGRO_KEY_F, PcKey::F},
    {ALLEGRO_KEY_G, PcKey::G},
    {ALLEGRO_KEY_H, PcKey::H},
    {ALLEGRO_KEY_J, PcKey::J},
    {ALLEGRO_KEY_K, PcKey::K},
    {ALLEGRO_KEY_L, PcKey::L},
    {ALLEGRO_KEY_SEMICOLON, PcKey::Semicolon},
    {ALLEGRO_KEY_QUOTE, PcKey::Apostrophe},
    {ALLEGRO_KEY_BACKSLASH, PcKey::Backslash},
    {ALLEGRO_KEY_LSHIFT, PcKey::LeftShift},
    {ALLEGRO_KEY_BACKSLASH2, PcKey::Backslash2},
    {ALLEGRO_KEY_Z, PcKey::Z},
    {ALLEGRO_KEY_X, PcKey::X},
    {ALLEGRO_KEY_C, PcKey::C},
    {ALLEGRO_KEY_V, PcKey::V},
    {ALLEGRO_KEY_B, PcKey::B},
    {ALLEGRO_KEY_N, PcKey::N},
    {ALLEGRO_KEY_M, PcKey::M},
    {ALLEGRO_KEY_COMMA, PcKey::Comma},
    {ALLEGRO_KEY_FULLSTOP, PcKey::Stop},
    {ALLEGRO_KEY_SLASH, PcKey::Slash},
    {ALLEGRO_KEY_RSHIFT, PcKey::RightShift},
    {ALLEGRO_KEY_LCTRL, PcKey::LeftCtrl},
    {ALLEGRO_KEY_LWIN, PcKey::LeftWin},
    {ALLEGRO_KEY_ALT, PcKey::LeftAlt},
    {ALLEGRO_KEY_SPACE, PcKey::Space},
    {ALLEGRO_KEY_ALTGR, PcKey::RightAlt},
    {ALLEGRO_KEY_RWIN, PcKey::RightWin},
    {ALLEGRO_KEY_MENU, PcKey::Menu},
    {ALLEGRO_KEY_RCTRL, PcKey::RightCtrl},
    {ALLEGRO_KEY_INSERT, PcKey::Insert},
    {ALLEGRO_KEY_HOME, PcKey::Home},
    {ALLEGRO_KEY_PGUP, PcKey::PageUp},
    {ALLEGRO_KEY_DELETE, PcKey::Delete},
    {ALLEGRO_KEY_END, PcKey::End},
    {ALLEGRO_KEY_PGDN, PcKey::PageDown},
    {ALLEGRO_KEY_UP, PcKey::Up},
    {ALLEGRO_KEY_LEFT, PcKey::Left},
    {ALLEGRO_KEY_DOWN, PcKey::Down},
    {ALLEGRO_KEY_RIGHT, PcKey::Right},
    {ALLEGRO_KEY_NUMLOCK, PcKey::NumLock},
    {ALLEGRO_KEY_PAD_SLASH, PcKey::PadSlash},
    {ALLEGRO_KEY_PAD_ASTERISK, PcKey::PadStar},
    {ALLEGRO_KEY_PAD_MINUS, PcKey::PadMinus},
    {ALLEGRO_KEY_PAD_PLUS, PcKey::PadPlus},
    {ALLEGRO_KEY_PAD_ENTER, PcKey::PadEnter},
    {ALLEGRO_KEY_PAD_DELETE, PcKey::PadPoint},
    {ALLEGRO_KEY_PAD_0, PcKey::Pad0},
    {ALLEGRO_KEY_PAD_1, PcKey::Pad1},
    {ALLEGRO_KEY_PAD_2, PcKey::Pad2},
    {ALLEGRO_KEY_PAD_3, PcKey::Pad3},
    {ALLEGRO_KEY_PAD_4, PcKey::Pad4},
    {ALLEGRO_KEY_PAD_5, PcKey::Pad5},
    {ALLEGRO_KEY_PAD_6, PcKey::Pad6},
    {ALLEGRO_KEY_PAD_7, PcKey::Pad7},
    {ALLEGRO_KEY_PAD_8, PcKey::Pad8},
    {ALLEGRO_KEY_PAD_9, PcKey::Pad9},
};

double now() { return al_get_time(); }

// "&Retry" -> "Retry": the desktop's boxes have no shortcut marks.
std::string plainLabel(const char* label) {
  std::string text;
  for (const char* p = label; *p; ++p)
    if (*p != '&') text += *p;
  return text;
}

// Standard error goes nowhere while this lives: the sound libraries tell it
// at length about every device they looked for and did not find, where the
// program says in one line of its log what came of it.
class QuietStandardError {
public:
  QuietStandardError() {
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
  int saved = -1;
};

// The audio stream: fragments of 256 frames (under 6 ms at 44.1 kHz), four
// of them in the stream, fed from a ring of 16,384 frames (over 300 ms) that
// the front end keeps at about 75 ms.
constexpr unsigned fragmentCount = 4;
constexpr unsigned fragmentFrames = 256;
constexpr std::size_t ringFrames = 16384;

std::string workingDirectory() {
  char* here = getcwd(nullptr, 0);
  std::string dir = here ? here : ".";
  std::free(here);
  return dir;
}

class AllegroHost : public Host {
public:
  explicit AllegroHost(const AllegroHostOptions& o) : options(o), frame(std::size_t{screenWidth} * screenHeight, 0) {
    for (const KeyPair& pair : keyPairs) fromAllegro[static_cast<std::size_t>(pair.allegro)] = pair.key;
    const uint32_t v = al_get_allegro_version();
    std::snprintf(id, sizeof id, "Allegro %u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255);
    queue = al_create_event_queue();
    if (al_install_joystick()) al_register_event_source(queue, al_get_joystick_event_source());
    joysticksKnown = joystickCount();
  }

  ~AllegroHost() override {
    closeAudio();
    removeTick();
    closeWindow();
    if (queue) al_destroy_event_queue(queue);
  }

  bool ready() const { return queue != nullptr; }

  const char* libraryId() override { return id; }

  // ---- display
  bool setGraphicsMode() override {
    if (display) return true;
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_RESIZABLE);
    display = al_create_display(screenWidth * options.scale, screenHeight * options.scale);
    if (!display) return false;
    al_set_window_title(display, "ZUNO");
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);  // no filtering flags: nearest neighbour
    picture = al_create_bitmap(screenWidth, screenHeight);
    font = al_create_builtin_font();
    if (!picture || !font) {
      closeWindow();
      return false;
    }
    al_register_event_source(queue, al_get_display_event_source(display));
    focusTime = now();
    if (options.fullScreen) al_set_display_flag(display, ALLEGRO_FULLSCREEN_WINDOW, true);
    dirty = true;
    draw();
    return true;
  }

  bool setTextMode() override {
    closeWindow();
    return true;
  }

  void setColourLevels(int index, uint8_t red, uint8_t green, uint8_t blue) override {
    // ARGB_8888: 0xAARRGGBB as a native 32-bit word.
    palette[static_cast<uint8_t>(index)] = 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
  }
  void colourLevels(int index, uint8_t levels[3]) const override {
    const uint32_t argb = palette[static_cast<uint8_t>(index)];
    levels[0] = static_cast<uint8_t>(argb >> 16);
    levels[1] = static_cast<uint8_t>(argb >> 8);
    levels[2] = static_cast<uint8_t>(argb);
  }

  uint8_t* screenLine(int y) override { return &frame[static_cast<std::size_t>(y) * screenWidth]; }

  void clearScreen(uint8_t colour) override {
    std::memset(frame.data(), colour, frame.size());
    convert();
  }

  void present() override {
    convert();
    draw();
  }

  void setOverlay(const char* text) override {
    overlay = text;
    dirty = true;
    draw();
  }

  void setPanel(const std::vector<std::string>& lines, PanelSpan highlight) override {
    panelLines = lines;
    panelSpan = highlight;
    dirty = true;
    draw();
  }

  bool toggleFullScreen() override {
    if (!display) return false;
    const bool on = !(al_get_display_flags(display) & ALLEGRO_FULLSCREEN_WINDOW);
    al_set_display_flag(display, ALLEGRO_FULLSCREEN_WINDOW, on);
    // The window manager may hold the keyboard while it switches, and the
    // release of F11 can go to it: no key is taken as held across the switch.
    releaseHeld = true;
    heldAtSwitch = held;
    dirty = true;
    return on;
  }

  // ---- the tick
  bool installTick(void (*handler)()) override {
    removeTick();
    tickHandler = handler;
    ticking = true;
    ticker = std::thread([this] { tickLoop(); });
    return true;
  }

  void removeTick() override {
    ticking = false;
    if (ticker.joinable()) ticker.join();
    tickHandler = nullptr;
  }

  // The wait for a tick sleeps until the tick thread wakes it (or a tick's
  // time has passed): an idle emulator costs nothing between its frames.
  void idle() override {
    std::unique_lock<std::mutex> lock(tickLock);
    tickWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return tickPending; });
    tickPending = false;
  }

  void pollEvents() override {
    // Keys held when the window lost the focus are let go now, a tick
    // later, so that a press taken in with the focus change is still seen;
    // a key that went down again since (the focus back) stays down.
    if (releaseHeld) {
      const double t = al_get_time();
      for (int k = 1; k < pcKeyCount; ++k)
        if (held[static_cast<std::size_t>(k)] && heldAtSwitch[static_cast<std::size_t>(k)]) {
          held[static_cast<std::size_t>(k)] = false;
          input.push_back(InputEvent::keyEvent(false, static_cast<PcKey>(k), t));
        }
      for (uint8_t bit : {uint8_t{1}, uint8_t{2}})
        if (buttons & bit) input.push_back(InputEvent::mouseEvent(false, bit, t));
      buttons = 0;
      releaseHeld = false;
    }
    ALLEGRO_EVENT event;
    while (al_get_next_event(queue, &event)) handle(event);
    if (dirty) draw();
  }

  // ---- input
  void installKeyboard() override {
    if (al_install_keyboard()) al_register_event_source(queue, al_get_keyboard_event_source());
  }

  bool nextInput(InputEvent& event) override {
    if (input.empty()) return false;
    event = input.front();
    input.pop_front();
    return true;
  }

  double inputTime() override { return al_get_time(); }

  // The clipboard is the X selection CLIPBOARD: its owner is asked for the
  // text as UTF8_STRING, then STRING (Latin-1), then TEXT (whatever text
  // type it likes, COMPOUND_TEXT often), the first it answers being taken.
  // Allegro's own call asks for one type only, and an owner that does not
  // offer it (some offer UTF8_STRING alone) seemed to hold nothing. The
  // request goes through a connection of the host's own, with a window of
  // its own to receive the answer, so that Allegro's events are left alone.
  bool clipboardText(std::string& text) override {
    if (readXSelection(text)) return true;
    if (!display || !al_clipboard_has_text(display)) return false;
    char* clip = al_get_clipboard_text(display);
    if (!clip) return false;
    text = clip;
    al_free(clip);
    return !text.empty();
  }

  void installMouse() override {
    if (al_install_mouse()) al_register_event_source(queue, al_get_mouse_event_source());
  }

  bool closeRequested() override { return closeButtonUsed.load(); }

  void setLeds(int l) override {
    if (l == leds) return;
    leds = l;
    dirty = true;
  }
  void setTitle(const char* title) override {
    if (display) al_set_window_title(display, title);
  }

  // ---- dialogs
  void setDialogColours(int, int) override {}

  bool fileSelect(const char* title, const std::string& start, const char* patterns, std::string& chosen) override {
    return fileDialog(title, start, patterns, ALLEGRO_FILECHOOSER_FILE_MUST_EXIST, chosen);
  }

  bool fileSave(const char* title, const std::string& start, const char* patterns, std::string& chosen) override {
    return fileDialog(title, start, patterns, ALLEGRO_FILECHOOSER_SAVE, chosen);
  }

  int alert(const char* line1, const char* line2, const char* line3, const char* button1, const char* button2, int,
            int) override {
    std::string text = line2;
    if (*line3) text += std::string("\n") + line3;
    const std::string buttonsText = plainLabel(button1) + "|" + plainLabel(button2);
    draw();  // a file dialog that closed just before leaves no pixels behind the box
    const int answer =
        al_show_native_message_box(display, "ZUNO", line1, text.c_str(), buttonsText.c_str(), ALLEGRO_MESSAGEBOX_ERROR);
    afterDialog();
    return answer == 1 ? 1 : 2;
  }

  int choose(const char* title, const char* question, const std::vector<std::string>& choices) override {
    std::string buttonsText;
    for (const std::string& choice : choices) buttonsText += plainLabel(choice.c_str()) + "|";
    buttonsText += "Cancel";
    draw();
    // The buttons are numbered from 1; 0 when the box is closed.
    const int answer =
        al_show_native_message_box(display, "ZUNO", title, question, buttonsText.c_str(), ALLEGRO_MESSAGEBOX_QUESTION);
    afterDialog();
    return answer >= 1 && answer <= static_cast<int>(choices.size()) ? answer - 1 : -1;
  }

  // ---- sound
  bool openAudio(int& rate, std::string& why) override {
    closeAudio();
    {
      QuietStandardError quiet;
      if (!al_is_audio_installed() && !al_install_audio()) {
        why = "no audio driver could be started: no sound card, or no sound server running";
        return false;
      }
      // The default mixer, on the default voice: the device at the rate
      // Allegro's configuration asks for (44,100 Hz unless set otherwise).
      if (!al_reserve_samples(0) || !al_get_default_mixer()) {
        why = "the sound device could not be opened";
        return false;
      }
    }
    ALLEGRO_MIXER* mixer = al_get_default_mixer();
    // The stream is made at the mixer's own rate, so nothing is resampled:
    // the mixer takes each sample as it is. (With its linear interpolation,
    // Allegro's mixer put one wrong sample, 0, at the start of each of its
    // 1,024-frame buffers: a click 43 times a second.)
    al_set_mixer_quality(mixer, ALLEGRO_MIXER_QUALITY_POINT);
    const unsigned frequency = al_get_mixer_frequency(mixer);
    stream = al_create_audio_stream(fragmentCount, fragmentFrames, frequency, ALLEGRO_AUDIO_DEPTH_INT16,
                                    ALLEGRO_CHANNEL_CONF_2);
    audioEvents = al_create_event_queue();
    if (!stream || !audioEvents || !al_attach_audio_stream_to_mixer(stream, mixer)) {
      why = "the sound device does not take a 16-bit stereo stream at " + std::to_string(frequency) + " Hz";
      closeAudio();
      return false;
    }
    al_init_user_event_source(&audioWake);
    wakeSourceReady = true;
    al_register_event_source(audioEvents, al_get_audio_stream_event_source(stream));
    al_register_event_source(audioEvents, &audioWake);
    {
      std::lock_guard<std::mutex> lock(audioLock);
      ring.resize(ringFrames);
      submissions = 0;
      dryOuts = 0;
      dry = false;
    }
    audioThread = std::thread([this] { audioLoop(); });
    rate = static_cast<int>(frequency);
    return true;
  }

  std::size_t audioQueued() override {
    if (!stream) return 0;
    std::lock_guard<std::mutex> lock(audioLock);
    // The ring, and the fragments handed to the stream and not yet given
    // back: the one playing and those waiting behind it.
    const unsigned available = al_get_available_audio_stream_fragments(stream);
    std::size_t pending = available < fragmentCount ? fragmentCount - available : 0;
    pending = std::min(pending, submissions);
    return ring.level() + pending * fragmentFrames;
  }

  uint64_t audioDryOuts() override {
    std::lock_guard<std::mutex> lock(audioLock);
    return dryOuts;
  }

  void queueAudio(const int16_t* frames, std::size_t count) override {
    if (!stream) return;
    std::lock_guard<std::mutex> lock(audioLock);
    ring.write(frames, count);
    fillFragments();
  }

  void closeAudio() override {
    if (audioThread.joinable()) {
      ALLEGRO_EVENT quit{};
      quit.user.type = ALLEGRO_GET_EVENT_TYPE('Z', 'U', 'N', 'Q');
      al_emit_user_event(&audioWake, &quit, nullptr);
      audioThread.join();
    }
    if (audioEvents) al_destroy_event_queue(audioEvents);
    if (wakeSourceReady) al_destroy_user_event_source(&audioWake);
    if (stream) {
      al_set_audio_stream_playing(stream, false);
      al_destroy_audio_stream(stream);
    }
    audioEvents = nullptr;
    wakeSourceReady = false;
    stream = nullptr;
  }

private:
  int joystickCount() { return al_is_joystick_installed() ? al_get_num_joysticks() : 0; }

  bool joystick(int index, JoystickState& state) {
    if (!al_is_joystick_installed() || index < 0 || index >= al_get_num_joysticks()) return false;
    ALLEGRO_JOYSTICK* stick = al_get_joystick(index);
    if (!stick || !al_get_joystick_active(stick)) return false;
    ALLEGRO_JOYSTICK_STATE now;
    al_get_joystick_state(stick, &now);
    state = JoystickState{};
    const int sticks = std::min(al_get_joystick_num_sticks(stick), _AL_MAX_JOYSTICK_STICKS);
    bool analogSeen = false;
    for (int s = 0; s < sticks; ++s) {
      if (al_get_joystick_num_axes(stick, s) < 2) continue;
      const float x = now.stick[s].axis[0], y = now.stick[s].axis[1];
      if (al_get_joystick_stick_flags(stick, s) & ALLEGRO_JOYFLAG_DIGITAL) {
        // A d-pad or hat.
        state.left |= x < -0.5f;
        state.right |= x > 0.5f;
        state.up |= y < -0.5f;
        state.down |= y > 0.5f;
      } else if (!analogSeen) {
        analogSeen = true;
        state.x = x;
        state.y = y;
      }
    }
    const int count = std::min({al_get_joystick_num_buttons(stick), _AL_MAX_JOYSTICK_BUTTONS, 32});
    for (int b = 0; b < count; ++b)
      if (now.button[b]) state.buttons |= 1u << b;
    return true;
  }

  // A joystick's state now as an event (unplugged: not connected).
  void reportJoystick(int index, double time) {
    JoystickState state;
    const bool connected = joystick(index, state);
    input.push_back(InputEvent::joystickEvent(index, connected, state, time));
  }

  // The desktop's file dialog, to open (mode ALLEGRO_FILECHOOSER_FILE_MUST_EXIST)
  // or to save (ALLEGRO_FILECHOOSER_SAVE).
  bool fileDialog(const char* title, const std::string& start, const char* patterns, int mode, std::string& chosen) {
    // The desktop's dialog wants a whole path: a folder ending in '/' or a file.
    std::string initial = start.empty() ? workingDirectory() + "/" : start;
    if (initial[0] != '/') initial = workingDirectory() + "/" + initial;
    ALLEGRO_FILECHOOSER* dialog = al_create_native_file_dialog(initial.c_str(), title, patterns, mode);
    if (!dialog) return false;
    const bool shown = al_show_native_file_dialog(display, dialog);
    const bool ok = shown && al_get_native_file_dialog_count(dialog) > 0;
    if (ok) chosen = al_get_native_file_dialog_path(dialog, 0);
    al_destroy_native_file_dialog(dialog);
    afterDialog();
    return ok;
  }

  // The sound thread: whenever the stream gives fragments back, they are
  // filled again from the ring.
  void audioLoop() {
    ALLEGRO_EVENT event;
    for (;;) {
      al_wait_for_event(audioEvents, &event);
      if (event.any.source == &audioWake) break;
      if (event.type == ALLEGRO_EVENT_AUDIO_STREAM_FRAGMENT) {
        std::lock_guard<std::mutex> lock(audioLock);
        fillFragments();
      }
    }
  }

  // Free fragments take whole fragments of sound from the ring (see
  // feedFragments), with the lock held.
  void fillFragments() {
    struct Stream {
      ALLEGRO_AUDIO_STREAM* stream;
      void* takeFree() { return al_get_audio_stream_fragment(stream); }
      bool give(void* fragment) { return al_set_audio_stream_fragment(stream, fragment); }
    } device{stream};
    submissions += feedFragments(ring, device, fragmentFrames);
    // Every fragment back and none to give (the ring holds less than one):
    // the stream plays silence until more sound comes. Counted once per
    // dry spell, from the first fragment given on.
    const bool empty = submissions > 0 && al_get_available_audio_stream_fragments(stream) >= fragmentCount;
    if (empty && !dry) ++dryOuts;
    dry = empty;
  }

  void tickLoop() {
    using Clock = std::chrono::steady_clock;
    constexpr auto period = std::chrono::microseconds(20000);
    auto next = Clock::now();
    while (ticking) {
      next += period;
      std::this_thread::sleep_until(next);
      if (!ticking) break;
      // After a long stall (a suspended machine) the ticks restart from now
      // instead of catching up.
      const auto late = Clock::now();
      if (late - next > 10 * period) next = late;
      if (tickHandler) tickHandler();
      {
        std::lock_guard<std::mutex> lock(tickLock);
        tickPending = true;
      }
      tickWake.notify_one();
    }
  }

  void handle(const ALLEGRO_EVENT& event) {
    switch (event.type) {
      case ALLEGRO_EVENT_KEY_CHAR: {
        // What the key types in the desktop's layout, its repeats marked.
        const int code = event.keyboard.keycode;
        const PcKey key =
            code > 0 && code < ALLEGRO_KEY_MAX ? fromAllegro[static_cast<std::size_t>(code)] : PcKey::None;
        const double t = event.any.timestamp;
        bool repeat = event.keyboard.repeat;
        if (key != PcKey::None) {
          // X reports a release and a press of the same key at the same
          // moment as auto-repeat, and Allegro then gives no up and down,
          // only a repeated character: a "repeat" right on the heels of the
          // key's last press is a press of its own (a typing tool's, sent
          // with no time between), for the controls (F12) as for typing.
          double& last = lastPress[static_cast<std::size_t>(key)];
          if (repeat && held[static_cast<std::size_t>(key)] && t - last < pressesApart) {
            input.push_back(InputEvent::keyEvent(false, key, t));
            input.push_back(InputEvent::keyEvent(true, key, t));
            repeat = false;
          }
          last = t;
        }
        if (event.keyboard.unichar <= 0) break;
        input.push_back(InputEvent::characterEvent(static_cast<char32_t>(event.keyboard.unichar), key, repeat, t));
        break;
      }
      case ALLEGRO_EVENT_KEY_DOWN:
      case ALLEGRO_EVENT_KEY_UP: {
        const int code = event.keyboard.keycode;
        if (code <= 0 || code >= ALLEGRO_KEY_MAX) break;
        const PcKey key = fromAllegro[static_cast<std::size_t>(code)];
        if (key == PcKey::None) break;
        const bool down = event.type == ALLEGRO_EVENT_KEY_DOWN;
        const double t = event.any.timestamp;
        // Allegro's X11 keyboard treats Pause as a toggle, as the PC
        // keyboard sends no release for it: "down" at one press, "up" at
        // the next. Either is one press, down and up at once.
        if (key == PcKey::Pause) {
          input.push_back(InputEvent::keyEvent(true, key, t));
          input.push_back(InputEvent::keyEvent(false, key, t));
          break;
        }
        held[static_cast<std::size_t>(key)] = down;
        heldAtSwitch[static_cast<std::size_t>(key)] = false;
        if (down) lastPress[static_cast<std::size_t>(key)] = t;
        input.push_back(InputEvent::keyEvent(down, key, t));
        break;
      }
      case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
      case ALLEGRO_EVENT_MOUSE_BUTTON_UP: {
        const uint8_t bit = event.mouse.button == 1 ? 1 : event.mouse.button == 2 ? 2 : 0;
        if (!bit) break;
        if (event.type == ALLEGRO_EVENT_MOUSE_BUTTON_UP) {
          if (buttons & bit) input.push_back(InputEvent::mouseEvent(false, bit, event.any.timestamp));
          buttons &= ~bit;
        } else if (focused && event.any.timestamp - focusTime >= focusClickSeconds) {
          buttons |= bit;
          input.push_back(InputEvent::mouseEvent(true, bit, event.any.timestamp));
        }
        break;
      }
      case ALLEGRO_EVENT_JOYSTICK_AXIS:
      case ALLEGRO_EVENT_JOYSTICK_BUTTON_DOWN:
      case ALLEGRO_EVENT_JOYSTICK_BUTTON_UP:
        for (int j = 0; j < joystickCount(); ++j)
          if (al_get_joystick(j) == event.joystick.id) reportJoystick(j, event.any.timestamp);
        break;
      case ALLEGRO_EVENT_JOYSTICK_CONFIGURATION: {
        al_reconfigure_joysticks();
        const int count = joystickCount();
        for (int j = 0; j < std::max(count, joysticksKnown); ++j) reportJoystick(j, event.any.timestamp);
        joysticksKnown = count;
        break;
      }
      case ALLEGRO_EVENT_DISPLAY_CLOSE: closeButtonUsed = true; break;
      case ALLEGRO_EVENT_DISPLAY_RESIZE:
        al_acknowledge_resize(display);
        dirty = true;
        break;
      case ALLEGRO_EVENT_DISPLAY_EXPOSE: dirty = true; break;
      case ALLEGRO_EVENT_DISPLAY_SWITCH_IN:
        focused = true;
        focusTime = event.any.timestamp;
        break;
      case ALLEGRO_EVENT_DISPLAY_SWITCH_OUT:
        // Keys released elsewhere are never reported here.
        focused = false;
        releaseHeld = true;
        heldAtSwitch = held;
        break;
      default: break;
    }
  }

  // Keys that went down for the dialog are in the queue; the front end
  // ignores whatever is still down. The window comes back as it was.
  void afterDialog() {
    pollEvents();
    draw();  // at once: what the dialog covered shows the picture again
  }

  // Whether the picture fills its place in the window at a whole scale (1x,
  // 2x ...): only then can the scan-line look's dark lines be shown evenly.
  bool wholeScale() const {
    if (!display) return true;
    int x, y, w, h;
    pictureRect(x, y, w, h);
    return w % screenWidth == 0 && h % screenHeight == 0;
  }

  // The palette indexes into the picture's pixels. Between whole scales the
  // scan-line look is left out: every PC line pair is drawn from its first
  // line (the second is that line again, or the look's dark line), since
  // dark lines scaled by 1.5 would fall as uneven bands.
  void convert() {
    if (!picture) return;
    convertedWhole = wholeScale();
    ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(picture, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_WRITEONLY);
    if (!region) return;
    for (int y = 0; y < screenHeight; ++y) {
      uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(region->data) + y * region->pitch);
      const int from = convertedWhole ? y : y & ~1;
      const uint8_t* in = &frame[static_cast<std::size_t>(from) * screenWidth];
      for (int x = 0; x < screenWidth; ++x) out[x] = palette[in[x]];
    }
    al_unlock_bitmap(picture);
    dirty = true;
  }

  // Where the picture lies in the window: as large as fits with its aspect
  // kept, centred.
  void pictureRect(int& x, int& y, int& w, int& h) const {
    const int windowW = al_get_display_width(display), windowH = al_get_display_height(display);
    if (static_cast<long>(windowW) * screenHeight <= static_cast<long>(windowH) * screenWidth) {
      w = windowW;
      h = static_cast<int>(static_cast<long>(windowW) * screenHeight / screenWidth);
    } else {
      h = windowH;
      w = static_cast<int>(static_cast<long>(windowH) * screenWidth / screenHeight);
    }
    x = (windowW - w) / 2;
    y = (windowH - h) / 2;
  }

  // A filled rectangle, without the primitives addon.
  static void fill(int x, int y, int w, int h, ALLEGRO_COLOR colour) {
    al_set_clipping_rectangle(x, y, w, h);
    al_clear_to_color(colour);
    al_reset_clipping_rectangle();
  }

  void draw() {
    if (!display || !picture) return;
    if (wholeScale() != convertedWhole) convert();  // the window was resized across a whole scale
    al_set_target_backbuffer(display);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    int x, y, w, h;
    pictureRect(x, y, w, h);
    al_draw_scaled_bitmap(picture, 0, 0, screenWidth, screenHeight, static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(w), static_cast<float>(h), 0);
    const int unit = std::max(1, h / screenHeight);  // PC pixels per picture pixel, at least 1
    if (leds & ledScrollLock) {
      // The drive light: a small lamp in the lower right corner.
      const int size = 8 * unit;
      fill(x + w - size - 4 * unit, y + h - size / 2 - 4 * unit, size, size / 2, al_map_rgb(255, 40, 20));
    }
    if (!panelLines.empty()) drawPanel(x, y, w, h);
    if (!overlay.empty()) {
      // The message in the picture's width, on as many lines as it takes.
      const int scale = 2 * unit;
      const int room = std::max(8, (w - 8 * unit - 4 * scale) / scale);
      const std::vector<std::string> lines =
          wrapText(overlay, room, [this](const std::string& line) { return al_get_text_width(font, line.c_str()); });
      int textW = 0;
      for (const std::string& line : lines) textW = std::max(textW, al_get_text_width(font, line.c_str()));
      const int lineH = al_get_font_line_height(font);
      fill(x + 4 * unit, y + 4 * unit, textW * scale + 4 * scale,
           static_cast<int>(lines.size()) * lineH * scale + 2 * scale, al_map_rgb(0, 0, 0));
      ALLEGRO_TRANSFORM transform;
      al_identity_transform(&transform);
      al_scale_transform(&transform, static_cast<float>(scale), static_cast<float>(scale));
      al_translate_transform(&transform, static_cast<float>(x + 4 * unit + 2 * scale),
                             static_cast<float>(y + 4 * unit + scale));
      al_use_transform(&transform);
      for (std::size_t i = 0; i < lines.size(); ++i)
        al_draw_text(font, al_map_rgb(255, 255, 255), 0, static_cast<float>(i * lineH), 0, lines[i].c_str());
      al_identity_transform(&transform);
      al_use_transform(&transform);
    }
    al_flip_display();
    dirty = false;
  }

  // The panel over the whole picture: 8x8 characters on the 800x600 grid,
  // scaled as the picture is.
  void drawPanel(int x, int y, int w, int h) {
    const float sx = static_cast<float>(w) / screenWidth, sy = static_cast<float>(h) / screenHeight;
    fill(x, y, w, h, al_map_rgb(0, 0, 40));
    const PanelSpan& span = panelSpan;
    const bool highlighted = span.row >= 0 && span.row < panelRows && span.length > 0;
    if (highlighted)
      fill(x + static_cast<int>(span.column * 8 * sx), y + static_cast<int>(span.row * 8 * sy),
           static_cast<int>(span.length * 8 * sx + 0.5f), static_cast<int>(8 * sy + 0.5f), al_map_rgb(0, 170, 170));
    ALLEGRO_TRANSFORM transform;
    al_identity_transform(&transform);
    al_scale_transform(&transform, sx, sy);
    al_translate_transform(&transform, static_cast<float>(x), static_cast<float>(y));
    al_use_transform(&transform);
    const int rows = std::min(static_cast<int>(panelLines.size()), static_cast<int>(panelRows));
    for (int row = 0; row < rows; ++row) {
      const std::string& line = panelLines[static_cast<std::size_t>(row)];
      al_draw_text(font, al_map_rgb(230, 230, 230), 0, static_cast<float>(row * 8), 0, line.c_str());
      if (highlighted && row == span.row && static_cast<std::size_t>(span.column) < line.size()) {
        const std::string part =
            line.substr(static_cast<std::size_t>(span.column), static_cast<std::size_t>(span.length));
        al_draw_text(font, al_map_rgb(0, 0, 0), static_cast<float>(span.column * 8), static_cast<float>(row * 8), 0,
                     part.c_str());
      }
    }
    al_identity_transform(&transform);
    al_use_transform(&transform);
  }

  void closeWindow() {
    if (font) al_destroy_font(font);
    if (picture) al_destroy_bitmap(picture);
    if (display) {
      al_unregister_event_source(queue, al_get_display_event_source(display));
      al_destroy_display(display);
    }
    font = nullptr;
    picture = nullptr;
    display = nullptr;
  }

  AllegroHostOptions options;
  char id[40] = {};
  ALLEGRO_EVENT_QUEUE* queue = nullptr;
  ALLEGRO_DISPLAY* display = nullptr;
  ALLEGRO_BITMAP* picture = nullptr;  // the 800x600 picture in pixels
  ALLEGRO_FONT* font = nullptr;
  std::vector<uint8_t> frame;  // the renderer's palette indexes
  std::array<uint32_t, 256> palette{};
  std::string overlay;
  std::vector<std::string> panelLines;  // the debugger's panel, none when empty
  PanelSpan panelSpan;
  int leds = 0;
  bool dirty = false;          // the window needs drawing again
  bool convertedWhole = true;  // the picture was converted for a whole scale

  std::array<PcKey, ALLEGRO_KEY_MAX> fromAllegro{};
  std::deque<InputEvent> input;                // events not yet taken by the front end
  std::array<bool, pcKeyCount> held{};         // keys down, to let go of when the focus goes
  // The keys down when the focus went (or the window changed its mode), not
  // pressed again since: those let go of at the next poll.
  std::array<bool, pcKeyCount> heldAtSwitch{};
  std::array<double, pcKeyCount> lastPress{};  // when each key last went down or typed, as Allegro says
  // A repeat this soon after the key's last press is a press of its own
  // (the desktop's auto-repeat comes tens of milliseconds apart at most).
  static constexpr double pressesApart = 0.01;
  int buttons = 0;         // mouse buttons down
  int joysticksKnown = 0;  // joysticks reported
  bool focused = true;
  bool releaseHeld = false;  // the focus went: let go of every key at the next poll
  double focusTime = 0;

  void (*tickHandler)() = nullptr;
  std::atomic<bool> ticking{false};
  std::thread ticker;
  std::mutex tickLock;
  std::condition_variable tickWake;
  bool tickPending = false;  // a tick came since the last idle() returned

  // Sound: the audio stream, the ring the front end fills and the thread
  // that moves the ring's frames into the stream's fragments (queueAudio
  // does too). The lock guards the ring and the count of fragments handed
  // over.
  ALLEGRO_AUDIO_STREAM* stream = nullptr;
  ALLEGRO_EVENT_QUEUE* audioEvents = nullptr;
  ALLEGRO_EVENT_SOURCE audioWake{};

  bool wakeSourceReady = false;
  std::thread audioThread;
  std::mutex audioLock;
  AudioRing ring;
  std::size_t submissions = 0;
  uint64_t dryOuts = 0;  // dry spells of the stream since it opened
  bool dry = false;      // the stream has nothing to play now
};

}  // namespace

void showStopMessage(const std::string& heading, const std::string& text) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) return;
  if (!al_is_system_installed() && !al_install_system(ALLEGRO_VERSION_INT, nullptr)) return;
  if (!al_is_native_dialog_addon_initialized() && !al_init_native_dialog_addon()) return;
  al_show_native_message_box(al_get_current_display(), "ZUNO", heading.c_str(), text.c_str(), nullptr,
                             ALLEGRO_MESSAGEBOX_ERROR);
}

std::unique_ptr<Host> startAllegroHost(const AllegroHostOptions& options, std::string& error) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) {
    error =
        "there is no X display to open the window on (DISPLAY is not set): start zuno on a desktop, "
        "or under Xvfb";
    return nullptr;
  }
  // Without Allegro's own clean-up at exit: the program closes its window
  // and sound itself, and the library's uninstall waits for its background
  // threads (a third of a second) for nothing the system does not do anyway.
  if (!al_install_system(ALLEGRO_VERSION_INT, nullptr)) {
    error = "the Allegro library could not be initialised";
    return nullptr;
  }
  if (!al_init_native_dialog_addon()) {
    error = std::string("the desktop's dialogs (GTK) cannot be used on the display ") + x;
    return nullptr;
  }
  al_init_font_addon();
  std::signal(SIGINT, onQuitSignal);
  std::signal(SIGTERM, onQuitSignal);
  auto host = std::make_unique<AllegroHost>(options);
  if (!host->ready()) {
    error = "Allegro could not make an event queue";
    return nullptr;
  }
  return host;
}

// ---------------------------------------------------------------------------
// The X selection, read through Xlib

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The largest text taken from the clipboard (a paste longer than this
// would take the CPC hours to type anyway).
constexpr long clipboardLimit = 1 << 20;

// A connection of its own and a window to receive the owner's answers,
// made at the first paste and kept until the program ends.
struct SelectionReader {
  Display* xDisplay = nullptr;
  Window xWindow = 0;
  ~SelectionReader() {
    if (xDisplay) XCloseDisplay(xDisplay);
  }
};

bool readXSelection(std::string& text) {
  static SelectionReader reader;
  Display*& xDisplay = reader.xDisplay;
  Window& xWindow = reader.xWindow;
  if (!xDisplay) {
    xDisplay = XOpenDisplay(nullptr);
    if (!xDisplay) return false;
    xWindow = XCreateSimpleWindow(xDisplay, DefaultRootWindow(xDisplay), 0, 0, 1, 1, 0, 0, 0);
  }
  const Atom clipboard = XInternAtom(xDisplay, "CLIPBOARD", False);
  const Atom property = XInternAtom(xDisplay, "ZUNO_CLIPBOARD", False);
  if (XGetSelectionOwner(xDisplay, clipboard) == None) return false;
  for (const char* name : {"UTF8_STRING", "STRING", "TEXT"}) {
    const Atom target = XInternAtom(xDisplay, name, False);
    XDeleteProperty(xDisplay, xWindow, property);
    XConvertSelection(xDisplay, clipboard, target, property, xWindow, CurrentTime);
    XFlush(xDisplay);
    // The owner answers with a SelectionNotify; one that does not within
    // a second is not waited for any longer.
    XEvent event{};
    bool answered = false;
    for (int wait = 0; wait < 200 && !answered; ++wait) {
      answered = XCheckTypedWindowEvent(xDisplay, xWindow, SelectionNotify, &event);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!answered) return false;
    if (event.xselection.property == None) continue;  // not offered in this type
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(xDisplay, xWindow, property, 0, clipboardLimit / 4, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
      continue;
    // Text in 8-bit units; INCR (a transfer in pieces, for large texts) is not taken.
    XTextProperty value{data, type, format, count};
    char** list = nullptr;
    int pieces = 0;
    std::string got;
    if (data && format == 8 && count > 0 &&
        Xutf8TextPropertyToTextList(xDisplay, &value, &list, &pieces) >= Success && list) {
      for (int i = 0; i < pieces; ++i) got += list[i];
      XFreeStringList(list);
    }
    if (data) XFree(data);
    if (!got.empty()) {
      text = std::move(got);
      return true;
    }
  }
  return false;
}


}  // namespace
