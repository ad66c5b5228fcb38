/*
 * Keeps one stdio stream in logFile, null while the log is closed, and the writers do nothing
 * then.
 */
#include "frontend/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
std::FILE* logFile = nullptr;

void vwrite(bool flushAtLineEnd, const char* format, va_list args) {
  if (!logFile) return;
  std::vfprintf(logFile, format, args);
  std::size_t n = std::strlen(format);
  // The test reads the format, not the finished text: a line end that comes in through %s does not
  // flush.
  if (flushAtLineEnd && n > 0 && format[n - 1] == '\n') std::fflush(logFile);
}
}  // namespace

namespace Log {

void open(const char* path) {
  close();
  // Close-on-exec keeps programs started from here from inheriting the descriptor.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return;
  logFile = fdopen(fd, "w");
  // The stream owns the descriptor only once fdopen succeeds.
  if (!logFile) ::close(fd);
}

void close() {
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

bool isOpen() { return logFile != nullptr; }

void printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite(true, format, args);
  va_end(args);
}

void printfNoFlush(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite(false, format, args);
  va_end(args);
}

void line(const char* text) {
  if (!logFile) return;
  std::fputs(text, logFile);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

}  // namespace Log
