// The log: one text stream on cpc.log, open from the start of the program to
// its end. Every device writes whole lines into it, most with a prefix naming
// the device ("CPC: ", "VIDEO: ", "KEYBOARD: ", "Z80: ", "ZUNO: "). A text that
// ends with a line end is flushed at once. A log that cannot be opened is not
// an error: its lines are lost and the emulation runs on.
#pragma once

namespace Log {

// Opens (creates or truncates) the log file with permission bits 0664.
void open(const char* path);
void close();
bool isOpen();

// Writes formatted text; flushes when it ends with '\n'.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text and a line end, and flushes.
void line(const char* text);
// Writes formatted text without flushing, whatever it ends with.
void printfNoFlush(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Log
