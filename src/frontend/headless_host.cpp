/*
 * A host without a window or devices, driven by its caller: ticks come from calls to tick(), and
 * dialogs take their replies from queues filled beforehand. Each dialog call is recorded before it
 * is answered, so the caller can check what was asked.
 */
#include "frontend/headless_host.h"

#include <cstring>

HeadlessHost::HeadlessHost() : frame(static_cast<std::size_t>(screenWidth) * screenHeight, 0) {}

void HeadlessHost::setColour(int index, int red, int green, int blue) {
  // The cast keeps the index within 0 to 255, so 256 lands on entry 0.
  palette[static_cast<uint8_t>(index)] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                          static_cast<uint8_t>(blue)};
}

void HeadlessHost::clearScreen(uint8_t colour) { std::memset(frame.data(), colour, frame.size()); }

bool HeadlessHost::installTick(void (*handler)()) {
  if (failInstallTick) return false;
  tickHandler = handler;
  return true;
}

void HeadlessHost::tick() {
  if (tickHandler) tickHandler();
}

void HeadlessHost::setMouseRange(int x1, int y1, int x2, int y2) { mouseRange = {x1, y1, x2, y2}; }

void HeadlessHost::setDialogColours(int foreground, int background) {
  dialogForeground = foreground;
  dialogBackground = background;
}

bool HeadlessHost::fileSelect(const char* title, char* path, std::size_t size, const char* extensions) {
  fileSelectCalls.push_back({title, path, extensions, mouseRange});
  if (fileAnswers.empty()) return false;
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  // An empty optional stands for a cancelled dialog. Refusing size 0 also keeps size - 1 from
  // wrapping below; with size 5, "abcdefg" is cut to "abcd".
  if (!answer || size == 0) return false;
  std::size_t n = answer->size() < size - 1 ? answer->size() : size - 1;
  std::memcpy(path, answer->data(), n);
  path[n] = '\0';
  return true;
}

int HeadlessHost::alert(const char* line1, const char* line2, const char* line3,
                        const char* button1, const char* button2, int key1, int key2) {
  alertCalls.push_back({line1, line2, line3, button1, button2, key1, key2});
  // With no answer queued, the second button counts as chosen.
  if (alertAnswers.empty()) return 2;
  int answer = alertAnswers.front();
  alertAnswers.pop_front();
  return answer;
}
