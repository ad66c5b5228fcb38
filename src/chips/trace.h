// Trace: the device trace, a text stream the chips write their events into.
//
// The program makes one when the user asks for it (ZUNO_TRACE) and hands it
// to the machine, which gives it to the CRTC and the Gate Array. The trace
// runs for a budget of scan lines, then switches itself off; a budget of 0
// stands for 2^32 lines. Where the text goes is the program's business: the
// sink receives each piece of text and whether to flush it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class Trace {
public:
  using Sink = void (*)(const char* text, bool flush);

  Trace(uint32_t lineBudget, Sink sink) : budget(lineBudget), sink(sink) {}

  // Formatted text; flushed when it ends with a line end.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    write(format, args, true);
    va_end(args);
  }
  // Formatted text, never flushed.
  void printfNoFlush(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    write(format, args, false);
    va_end(args);
  }
  // One scan line traced: the budget counts down and ends the trace.
  void lineDone() {
    if (active && --budget == 0) active = false;
  }

  bool active = true;
  uint32_t budget;

private:
  void write(const char* format, va_list args, bool flushAtLineEnd) {
    char text[256];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    const bool lineEnd = n > 0 && static_cast<std::size_t>(n) < sizeof text && text[n - 1] == '\n';
    if (sink) sink(text, flushAtLineEnd && lineEnd);
  }

  Sink sink;
};

// The trace when one is given and still running, else null.
inline Trace* activeTrace(Trace* trace) { return trace && trace->active ? trace : nullptr; }
