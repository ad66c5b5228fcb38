// The log: one text stream on cpc.log, open from the start of the program to
// its end. Every device writes whole lines into it, most with a prefix naming
// the device ("CPC: ", "VIDEO: ", "KEYBOARD: ", "Z80: ", "ZUNO: "). A text that
// ends with a line end is flushed at once. Whether a log that cannot be
// opened stops the program is the program's choice: the window program warns
// and runs on without one, zuno-batch refuses to run.
#pragma once

#include <string>

namespace Log {

// Opens (creates or truncates) the log file with permission bits 0664.
// False, with the cause in words, when it cannot be opened.
bool open(const char* path, std::string* cause = nullptr);
void close();
bool isOpen();

// Writes formatted text; flushes when it ends with '\n'.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text and a line end, and flushes.
void line(const char* text);
// Writes formatted text without flushing, whatever it ends with.
void printfNoFlush(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Log
