/*
 * Keeps one process-wide stdio stream, made by open from a raw descriptor and dropped by close.
 * The writers share it and do nothing while it is null, so a program can log without asking first
 * whether the log could be opened. Formatted text passes through vwrite, which also decides
 * whether to flush.
 */
#include "frontend/files/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/open_file.h"

namespace {
std::FILE* logFile = nullptr;

void vwrite(bool flushAtLineEnd, const char* format, va_list args) {
  if (!logFile) return;
  std::vfprintf(logFile, format, args);
  // The format's last character decides, not the text produced: "%s\n" flushes, "%s" does not,
  // whatever its argument ends with.
  std::size_t n = std::strlen(format);
  if (flushAtLineEnd && n > 0 && format[n - 1] == '\n') std::fflush(logFile);
}
}  // namespace

namespace Log {

bool open(const char* path, std::string* cause) {
  // Open may thus be called again for another file; if that fails, the earlier log stays closed.
  close();
  // O_NONBLOCK: a FIFO that no one reads is refused at once instead of
  // blocking the program (ENXIO); the flag is dropped again for the writes.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0664);
  if (fd < 0) {
    if (cause)
      *cause = errno == ENXIO    ? "a FIFO that no one reads"
               : errno == ENOENT ? "its folder does not exist"
                                 : openErrorCause(errno);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  logFile = fdopen(fd, "w");
  if (!logFile) {
    // The cause is taken before the descriptor is closed, since close may change errno. Until
    // fdopen succeeds the descriptor is still ours to close.
    if (cause) *cause = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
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
