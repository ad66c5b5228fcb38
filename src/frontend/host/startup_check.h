// Start-up checks. A failed check is fatal: the report
// "Assertion failed at <module> line <line>: <condition>" goes to standard
// error, the host's display goes back to text mode and the program ends with
// startupFailureStatus. Module is the source that made the check ("cpc" for
// the machine core, "video" for the renderer).
#pragma once

class Host;

constexpr int startupFailureStatus = 2;

[[noreturn]] void startupFailure(Host& host, const char* module, int line, const char* condition);

inline void startupCheck(Host& host, bool ok, const char* module, int line, const char* condition) {
  if (!ok) startupFailure(host, module, line, condition);
}
