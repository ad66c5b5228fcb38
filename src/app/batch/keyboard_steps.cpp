// zuno-batch keyboard steps: typing text and pressing single PC keys as
// input events, exactly as a user at the keyboard would.
//
//   --type TEXT   types TEXT on the CPC keyboard. Each character is one key
//                 (with Shift where the CPC layout puts the character on a
//                 shifted key) and the character it types, held for two
//                 ticks and released for two; the step ends once every
//                 character has reached the CPC (in typing mode they go
//                 through the character queue, at the firmware's pace).
//                 Escapes: \n Return, \e Esc, \t Tab, \\ and \". Typing
//                 starts after two ticks with no key down.
//   --paste FILE  types the text file FILE (UTF-8; at most 1 MB) through the
//                 typist (frontend/controls/typist.h), at the pace the
//                 firmware reads the keyboard, and emulates until it is typed;
//                 newlines are Return, characters the CPC keyboard cannot
//                 make are skipped and counted
//   --key NAME    presses one PC key by name (F1-F12, Esc, Return, Up, Pause,
//                 PadPlus, A, 1 ...) for two ticks and releases it for two;
//                 the emulator's own controls see it too (F5 resets, F10 quits).
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "app/command_line.h"
#include "formats/open_file.h"

namespace {

constexpr int holdTicks = 2;
constexpr int releaseTicks = 2;

struct Stroke {
  PcKey key = PcKey::None;
  bool shift = false;
  char character = 0;  // what the key types (0: none, a key pressed by name)
};

// The CPC key (as the PC key that presses it) and Shift for a character, on
// the CPC 6128's own layout: Shift-2 is ", Shift-7 is ', @ has its own key,
// and so on. PcKey::None for a character no key types.
Stroke lookUp(char c) {
  static constexpr PcKey letters[26] = {
      PcKey::A, PcKey::B, PcKey::C, PcKey::D, PcKey::E, PcKey::F, PcKey::G, PcKey::H, PcKey::I,
      PcKey::J, PcKey::K, PcKey::L, PcKey::M, PcKey::N, PcKey::O, PcKey::P, PcKey::Q, PcKey::R,
      PcKey::S, PcKey::T, PcKey::U, PcKey::V, PcKey::W, PcKey::X, PcKey::Y, PcKey::Z,
  };
  static constexpr PcKey digits[10] = {
      PcKey::Num0, PcKey::Num1, PcKey::Num2, PcKey::Num3, PcKey::Num4,
      PcKey::Num5, PcKey::Num6, PcKey::Num7, PcKey::Num8, PcKey::Num9,
  };
  if (c >= 'a' && c <= 'z') return {letters[c - 'a'], false};
  if (c >= 'A' && c <= 'Z') return {letters[c - 'A'], true};
  if (c >= '0' && c <= '9') return {digits[c - '0'], false};
  switch (c) {
    case ' ': return {PcKey::Space, false};
    case '\n': return {PcKey::Enter, false};
    case '\t': return {PcKey::Tab, false};
    case '\x1b': return {PcKey::Esc, false};
    case '!': return {PcKey::Num1, true};
    case '"': return {PcKey::Num2, true};
    case '#': return {PcKey::Num3, true};
    case '$': return {PcKey::Num4, true};
    case '%': return {PcKey::Num5, true};
    case '&': return {PcKey::Num6, true};
    case '\'': return {PcKey::Num7, true};
    case '(': return {PcKey::Num8, true};
    case ')': return {PcKey::Num9, true};
    case '_': return {PcKey::Num0, true};
    case '-': return {PcKey::Minus, false};
    case '=': return {PcKey::Minus, true};
    case '^': return {PcKey::Equals, false};
    case '@': return {PcKey::OpenBracket, false};
    case '|': return {PcKey::OpenBracket, true};
    case '[': return {PcKey::CloseBracket, false};
    case '{': return {PcKey::CloseBracket, true};
    case ']': return {PcKey::Backslash, false};
    case '}': return {PcKey::Backslash, true};
    case ';': return {PcKey::Apostrophe, false};
    case '+': return {PcKey::Apostrophe, true};
    case ':': return {PcKey::Semicolon, false};
    case '*': return {PcKey::Semicolon, true};
    case ',': return {PcKey::Comma, false};
    case '<': return {PcKey::Comma, true};
    case '.': return {PcKey::Stop, false};
    case '>': return {PcKey::Stop, true};
    case '/': return {PcKey::Slash, false};
    case '?': return {PcKey::Slash, true};
    case '\\': return {PcKey::Backslash2, false};
    case '`': return {PcKey::Backslash2, true};
    default: return {};
  }
}

// Runs n frames with their tick steps; false when the machine quit.
bool runTicks(BatchContext& context, int n) {
  for (int i = 0; i < n; ++i)
    if (!batchFrame(context, false)) {
      context.quit = true;
      return false;
    }
  return true;
}

bool strike(BatchContext& context, Stroke stroke) {
  if (stroke.shift) context.host.press(PcKey::LeftShift, true);
  context.host.press(stroke.key, true);
  if (stroke.character) context.host.typeCharacter(static_cast<unsigned char>(stroke.character), false, stroke.key);
  bool running = runTicks(context, holdTicks);
  context.host.press(stroke.key, false);
  if (stroke.shift) context.host.press(PcKey::LeftShift, false);
  return running && runTicks(context, releaseTicks);
}

// Turns the step's argument into key strokes; false with a message on a
// character the CPC keyboard cannot type or a bad escape.
bool parseText(const char* text, std::vector<Stroke>& strokes) {
  std::string characters, error;
  if (!unescapeTyped(text, characters, error)) {
    std::fprintf(stderr, "zuno-batch: --type: %s\n", error.c_str());
    return false;
  }
  for (const char c : characters) {
    Stroke stroke = lookUp(c);
    stroke.character = c;
    if (stroke.key == PcKey::None) {
      std::fprintf(stderr, "zuno-batch: --type: the CPC keyboard has no key for byte 0x%02X\n",
                   static_cast<unsigned>(static_cast<unsigned char>(c)));
      return false;
    }
    strokes.push_back(stroke);
  }
  return true;
}

int typeStep(BatchContext& context, const char* argument) {
  std::vector<Stroke> strokes;
  if (!parseText(argument, strokes)) return batchUsage;
  // A moment with no key down first, as a typist's hands come to the keys:
  // BASIC drops a key that arrives in the very frame it prints "Ready".
  if (!runTicks(context, releaseTicks)) return batchOk;
  for (const Stroke& stroke : strokes)
    if (!strike(context, stroke)) return batchOk;
  // What is still in the character queue, and then the keys waiting behind it.
  if (!batchTypeAll(context, "--type")) return context.quit ? batchOk : batchFailed;
  runTicks(context, holdTicks + releaseTicks);
  return batchOk;
}

constexpr std::size_t pasteFileLimit = std::size_t{1} << 20;
constexpr int typingStallFrames = 3000;

int pasteStep(BatchContext& context, const char* argument) {
  std::vector<uint8_t> bytes;
  std::string cause;
  if (!readRegularFile(argument, pasteFileLimit + 1, bytes, cause)) {
    std::fprintf(stderr, "zuno-batch: --paste: cannot read %s: %s\n", argument, cause.c_str());
    return batchUsage;
  }
  if (bytes.size() > pasteFileLimit) {
    std::fprintf(stderr, "zuno-batch: --paste: %s is longer than 1 MB, more than anyone types into a CPC\n", argument);
    return batchUsage;
  }
  const std::size_t skipped =
      context.typist().type(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (skipped > 0)
    std::printf("zuno-batch: --paste: %zu character%s of %s that the CPC keyboard cannot make %s skipped\n", skipped,
                skipped == 1 ? "" : "s", argument, skipped == 1 ? "was" : "were");
  return batchTypeAll(context, "--paste") ? batchOk : batchFailed;
}

int keyStep(BatchContext& context, const char* argument) {
  PcKey key = pcKeyFromName(argument);
  if (key == PcKey::None) {
    std::fprintf(stderr, "zuno-batch: --key: unknown key name '%s'\n", argument);
    return batchUsage;
  }
  strike(context, {key, false, 0});
  return batchOk;
}

}  // namespace

bool batchTypeAll(BatchContext& context, const char* step) {
  const bool draw = batchPictureWanted(context);
  KeyboardInput& input = context.loop.input();
  std::size_t left = input.charactersWaiting();
  int still = 0;
  while (left > 0) {
    if (context.quit) return false;
    if (!batchFrame(context, draw)) {
      context.quit = true;
      return false;
    }
    const std::size_t now = input.charactersWaiting();
    still = now < left ? 0 : still + 1;
    left = now;
    if (still == typingStallFrames) {
      std::fprintf(stderr, "zuno-batch: %s: the CPC read no key for %d frames, %zu characters were left untyped\n",
                   step, typingStallFrames, left);
      context.typist().clear();
      return false;
    }
  }
  return true;
}

const BatchStep keyboardSteps[] = {
    {"--type", true, "TEXT: type TEXT on the CPC keyboard (\\n Return, \\e Esc, \\t Tab, \\\\, \\\")", typeStep},
    {"--paste", true, "FILE: type a text file into the CPC at the pace its firmware reads keys (newlines are Return)",
     pasteStep},
    {"--key", true, "NAME: press and release one PC key (F1-F12, Esc, Return, Up, Pause, PadPlus ...)", keyStep},
    {nullptr, false, nullptr, nullptr},
};
