/*
 * Plays the part of a desktop for the front end with no window: state set by the caller becomes
 * input events, and dialogs are recorded and answered from queues. Time moves only through tick(),
 * which runs the handler, plays 1/50 s of sound and then advances the clock that stamps the
 * events. nextInput() first turns changes in the mouse and joystick states into events, then hands
 * out the oldest one waiting. Sound passes from queueAudio() through a ring to playAudio(), which
 * takes it in whole blocks and counts what was missing.
 */
#include "frontend/host/headless_host.h"

#include <algorithm>
#include <cstring>

HeadlessHost::HeadlessHost() : frame(static_cast<std::size_t>(screenWidth) * screenHeight, 0) {}

void HeadlessHost::clearScreen(uint8_t colour) { std::memset(frame.data(), colour, frame.size()); }

void HeadlessHost::setOverlay(const char* text) {
  overlay = text;
  ++overlayChanges;
}

int HeadlessHost::choose(const char* title, const char* question, const std::vector<std::string>& choices) {
  choiceCalls.push_back({title, question, choices});
  // Runs before the answer queue is looked at, so the callback can still supply the answer to this
  // very dialog.
  if (duringDialog) duringDialog(*this);
  if (choiceAnswers.empty()) return -1;
  const int answer = choiceAnswers.front();
  choiceAnswers.pop_front();
  // An answer outside the choices offered counts as Cancel, but it has been taken from the queue
  // all the same.
  return answer >= 0 && answer < static_cast<int>(choices.size()) ? answer : -1;
}

// Adds up capacities rather than sizes, so a buffer that grew and was then emptied still counts in
// full.
std::size_t HeadlessHost::memoryHeld() const {
  std::size_t bytes = frame.capacity() + overlay.capacity() + title.capacity() + clipboard.capacity() +
                      keptAudio.capacity() * sizeof(int16_t) +
                      playedAudio.capacity() * sizeof(int16_t) + joysticks.capacity() * sizeof(JoystickState);
  for (const std::string& line : panel) bytes += sizeof line + line.capacity();
  for (const auto* calls : {&fileSelectCalls, &fileSaveCalls})
    for (const FileSelectCall& call : *calls)
      bytes += sizeof call + call.title.capacity() + call.path.capacity() + call.patterns.capacity();
  for (const AlertCall& call : alertCalls)
    bytes += sizeof call + call.line1.capacity() + call.line2.capacity() + call.line3.capacity() +
             call.button1.capacity() + call.button2.capacity();
  for (const ChoiceCall& call : choiceCalls) {
    bytes += sizeof call + call.title.capacity() + call.question.capacity();
    for (const std::string& choice : call.choices) bytes += sizeof choice + choice.capacity();
  }
  return bytes;
}

bool HeadlessHost::installTick(void (*handler)()) {
  if (failInstallTick) return false;
  tickHandler = handler;
  return true;
}

// The handler comes first, so sound it queues can be played in the same tick, and events it adds
// carry the time before the step.
void HeadlessHost::tick() {
  if (tickHandler) tickHandler();
  playAudio(0.02);
  clock += 0.02;
}

void HeadlessHost::press(PcKey key, bool down) {
  const int k = static_cast<int>(key);
  if (keys[k] == down) return;
  keys[k] = down;
  input.push_back(InputEvent::keyEvent(down, key, clock));
  if (down && characters[k]) input.push_back(InputEvent::characterEvent(characters[k], key, false, clock));
}

// The leading release makes a key that was already held give a fresh press; without it press()
// would see no change and add nothing.
void HeadlessHost::tap(PcKey key) {
  press(key, false);
  press(key);
  press(key, false);
}

void HeadlessHost::typeCharacter(char32_t c, bool repeat, PcKey key) {
  input.push_back(InputEvent::characterEvent(c, key, repeat, clock));
}

void HeadlessHost::releaseAll() {
  for (int k = 1; k < pcKeyCount; ++k) press(static_cast<PcKey>(k), false);
}

// Compares the states with those last reported, so a button pressed and let go between two calls
// leaves no event.
void HeadlessHost::reportStates() {
  for (uint8_t button : {uint8_t{1}, uint8_t{2}})
    if ((mouse & button) != (mouseReported & button))
      input.push_back(InputEvent::mouseEvent((mouse & button) != 0, button, clock));
  mouseReported = mouse;
  const std::size_t count = std::max(joysticks.size(), joysticksReported.size());
  for (std::size_t j = 0; j < count; ++j) {
    // A joystick beyond the end of the current list has been unplugged: it is reported as absent
    // with a default state.
    if (j >= joysticks.size())
      input.push_back(InputEvent::joystickEvent(static_cast<int>(j), false, JoystickState{}, clock));
    else if (j >= joysticksReported.size() || joysticks[j] != joysticksReported[j])
      input.push_back(InputEvent::joystickEvent(static_cast<int>(j), true, joysticks[j], clock));
  }
  joysticksReported = joysticks;
}

bool HeadlessHost::nextInput(InputEvent& event) {
  reportStates();
  if (input.empty()) return false;
  event = input.front();
  input.pop_front();
  return true;
}

bool HeadlessHost::openAudio(int& rate, std::string& why) {
  ++audioOpens;
  if (audioMissing) {
    why = "the test's host has none";
    return false;
  }
  audioOpen = true;
  audioQueue.clear();
  audioBlockTime = 0;
  audioWritten = audioPlayed = audioUnderrunFrames = audioDrySpells = 0;
  audioWasShort = false;
  rate = audioDeviceRate;
  return true;
}

void HeadlessHost::queueAudio(const int16_t* frames, std::size_t count) {
  if (!audioOpen) return;
  // Only frames that found room in the ring are counted, whereas keptAudio below also gets those
  // that were dropped.
  audioWritten += audioQueue.write(frames, count);
  if (keepAudio) keptAudio.insert(keptAudio.end(), frames, frames + count * 2);
}

void HeadlessHost::closeAudio() {
  audioOpen = false;
  audioQueue.clear();
}

void HeadlessHost::playAudio(double seconds) {
  if (!audioOpen || !(seconds > 0)) return;
  // A block of 0 frames would keep the loop below from ever ending.
  const std::size_t block = audioBlock > 0 ? audioBlock : 1;
  // Fractions carry over between calls. With the defaults a tick adds 882 frames: the first plays
  // nothing, the second reaches 1764, plays one block of 1024 and leaves 740.
  audioBlockTime += seconds * audioDeviceRate * audioClock;
  while (audioBlockTime >= static_cast<double>(block)) {
    audioBlockTime -= static_cast<double>(block);
    std::size_t taken = 0;
    if (keepPlayed) {
      const std::size_t at = playedAudio.size();
      // The new space is zeroed before the read, so frames the ring cannot supply stay as silence.
      playedAudio.resize(at + block * 2, 0);
      taken = audioQueue.read(&playedAudio[at], block);
    } else {
      taken = audioQueue.read(nullptr, block);
    }
    audioPlayed += taken;
    audioUnderrunFrames += block - taken;
    // Only the first short block of a run counts: three in a row make one dry spell.
    if (taken < block && !audioWasShort) ++audioDrySpells;
    audioWasShort = taken < block;
  }
}

void HeadlessHost::setDialogColours(int foreground, int background) {
  dialogForeground = foreground;
  dialogBackground = background;
}

// With an empty queue or a nullopt answer, chosen is left untouched.
bool HeadlessHost::fileSelect(const char* title, const std::string& start, const char* patterns, std::string& chosen) {
  fileSelectCalls.push_back({title, start, patterns});
  if (duringDialog) duringDialog(*this);
  if (fileAnswers.empty()) return false;
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  if (!answer) return false;
  chosen = *answer;
  return true;
}

bool HeadlessHost::fileSave(const char* title, const std::string& start, const char* patterns, std::string& chosen) {
  fileSaveCalls.push_back({title, start, patterns});
  if (duringDialog) duringDialog(*this);
  if (saveAnswers.empty()) return false;
  std::optional<std::string> answer = saveAnswers.front();
  saveAnswers.pop_front();
  if (!answer) return false;
  chosen = *answer;
  return true;
}

int HeadlessHost::alert(const char* line1, const char* line2, const char* line3, const char* button1,
                        const char* button2, int key1, int key2) {
  alertCalls.push_back({line1, line2, line3, button1, button2, key1, key2});
  if (duringDialog) duringDialog(*this);
  if (alertAnswers.empty()) return 2;
  // Passed on unchecked, unlike in choose(), so the caller must queue only 1 or 2.
  int answer = alertAnswers.front();
  alertAnswers.pop_front();
  return answer;
}
