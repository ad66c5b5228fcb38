/*
 * Carries out the emulator's controls: each set of pressed controls taken from the keyboard input
 * is walked through a table built at compile time, which gives each control its member function
 * and whether it may hold the run with a dialog. The functions work on the session, pacing,
 * renderer, sound and status they are given, and report back to the walk through two flags, one
 * for quitting and one for settings to write. Debugger, tape block list and help share one text
 * panel, and updatePanel alone decides which of them it shows. The debugger and the block list
 * also read the same queue of key presses, so debuggerTick serves only one of them at a time.
 * Settings are gathered from the live objects at the moment of writing, and nothing is written
 * while no settings file is named.
 */
#include "frontend/loop/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "frontend/controls/keyboard_input.h"
#include "frontend/files/file_io.h"
#include "frontend/files/log.h"
#include "frontend/host/text_wrap.h"
#include "frontend/loop/debug_window.h"
#include "frontend/loop/pacing.h"
#include "frontend/loop/session.h"
#include "frontend/loop/status.h"
#include "frontend/loop/video_recording.h"
#include "frontend/media/firmware.h"
#include "frontend/media/snapshots.h"
#include "frontend/media/tape_files.h"
#include "frontend/sound/sound_output.h"
#include "frontend/video/png_file.h"
#include "frontend/video/renderer.h"
#include "machine/snapshot.h"

namespace {

constexpr std::size_t index(Control control) { return static_cast<std::size_t>(control); }

// The controls that change the machine or what is in it: while a recording
// is replayed only the recording does.
bool changesMachine(Control c) {
  // A control missing here still acts during a replay, as pause and the speed limit do. The
  // default takes in a newly added control too, and the build does not ask about it, so one that
  // touches the machine has to be listed by hand.
  switch (c) {
    case Control::diskA:
    case Control::diskB:
    case Control::reset:
    case Control::loadSnapshot:
    case Control::blankDiskA:
    case Control::blankDiskB:
    case Control::chooseTape:
    case Control::tapeRewind:
    case Control::tapePlay:
    case Control::tapeEject:
    case Control::paste:
    case Control::insertAndRun:
    case Control::protectA:
    case Control::protectB:
    case Control::tapeNextBlock:
    case Control::tapeBlocks:
    case Control::expansionRoms:
    case Control::rewind:
    case Control::recordInput: return true;
    default: return false;
  }
}

}  // namespace

constexpr Commands::Table Commands::makeTable() {
  Table t{};
  // Marks the controls that have been given a command, for the check at the end. It finds a
  // control left out, but not one put twice: the later put would silently replace the earlier.
  std::array<bool, static_cast<std::size_t>(Control::count)> filled{};
  auto put = [&t, &filled](Control control, void (Commands::*act)(const ControlSet&), bool dialog) {
    t[index(control)] = {act, dialog};
    filled[index(control)] = true;
  };
  // Marks commands that may wait on the user or the desktop. The mark belongs to the control, not
  // to what happened: actOn interrupts the speed measure even when the command returned early
  // without a dialog.
  constexpr bool dialog = true;
  put(Control::diskA, &Commands::diskA, dialog);
  put(Control::diskB, &Commands::diskB, dialog);
  put(Control::speedLimit, &Commands::speedLimit, false);
  put(Control::scanLines, &Commands::scanLines, false);
  put(Control::reset, &Commands::reset, false);
  put(Control::quit, &Commands::quit, false);
  put(Control::drawRule, &Commands::drawRule, false);
  put(Control::skipLess, &Commands::skipLess, false);
  put(Control::skipMore, &Commands::skipMore, false);
  put(Control::pause, &Commands::pause, false);
  put(Control::fullScreen, &Commands::fullScreen, dialog);  // the switch may take the window manager a while
  put(Control::sound, &Commands::sound, false);
  put(Control::saveSnapshot, &Commands::saveSnapshot, false);
  put(Control::loadSnapshot, &Commands::loadSnapshot, dialog);
  put(Control::blankDiskA, &Commands::blankDiskA, dialog);
  put(Control::blankDiskB, &Commands::blankDiskB, dialog);
  put(Control::screenshot, &Commands::screenshot, false);
  put(Control::chooseTape, &Commands::chooseTape, dialog);
  put(Control::tapeRewind, &Commands::tapeRewind, false);
  put(Control::tapePlay, &Commands::tapePlay, false);
  put(Control::tapeEject, &Commands::tapeEject, false);
  put(Control::fastLoading, &Commands::fastLoading, false);
  put(Control::typingMode, &Commands::typingMode, false);
  put(Control::paste, &Commands::pasteClipboard, false);
  put(Control::insertAndRun, &Commands::chooseAndRun, dialog);
  put(Control::help, &Commands::help, false);
  put(Control::debugger, &Commands::debugger, false);
  put(Control::protectA, &Commands::protectA, false);
  put(Control::protectB, &Commands::protectB, false);
  put(Control::tapeBlocks, &Commands::tapeBlocks, false);
  put(Control::tapeNextBlock, &Commands::tapeNextBlock, false);
  put(Control::expansionRoms, &Commands::expansionRoms, dialog);
  put(Control::rewind, &Commands::rewind, false);
  put(Control::videoRecording, &Commands::videoRecording, false);
  put(Control::recordInput, &Commands::recordInput, false);
  put(Control::recordSound, &Commands::recordSound, false);
  // A control added to the list without its command stops the build here.
  for (bool has : filled)
    if (!has) throw "a control has no command";
  return t;
}

// constinit makes the compiler run makeTable, and a throw reached there is not a constant
// expression, so the missing command becomes a build error. Without it the table could be filled
// at start-up and the throw would come only when the program runs.
constinit const Commands::Table Commands::table = makeTable();

Commands::Commands(Host& host, Session& session, Pacing& pacing, Renderer& renderer, SoundOutput& sound,
                   StatusDisplay& status, KeyboardInput& input, DebugWindow& debug, VideoRecording& video)
    : host(host),
      session(session),
      pacing(pacing),
      renderer(renderer),
      soundOutput(sound),
      status(status),
      input(input),
      debug(debug),
      video(video) {}

// ---------------------------------------------------------------------------
// The sets of controls, walked through the table

bool Commands::actOnControls() {
  // Every press acts, in order: a control pressed again within the tick
  // comes in a set of its own.
  do {
    // True means quit, and sets still waiting are then not acted on. The current set is handled
    // before moreControls is asked for the next one.
    if (actOn(input.controls())) return true;
  } while (input.moreControls());
  return false;
}

// Acts on one set and returns true only when quit was asked. The controls run in the order of
// their Control values, not in the order they were pressed, so commands that affect each other
// look into the set themselves, as diskA and tapePlay do. Both flags start afresh with each set.
bool Commands::actOn(const ControlSet& used) {
  if (!used.any()) return false;
  quitAsked = false;
  settingsChanged = false;
  bool dialogShown = false;
  for (std::size_t c = 0; c < table.size(); ++c) {
    if (!used[static_cast<Control>(c)]) continue;
    if (session.recording().replaying() && changesMachine(static_cast<Control>(c))) {
      status.showMessage("Replaying a recording: its input only reaches the machine");
      // A refused control skips its dialog mark as well, so the speed measure goes on undisturbed.
      continue;
    }
    (this->*table[c].act)(used);
    if (quitAsked) return true;
    dialogShown = dialogShown || table[c].dialog;
  }
  // One write serves the whole set, however many commands raised the flag: switching the write
  // protection of both drives at once writes the file once.
  if (settingsChanged) saveSettings();
  // A dialog held the run: the second it fell in says nothing of the PC's speed.
  if (dialogShown) {
    pacing.interruptSpeed();
    runHeld = true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The commands

// F1 and F2 pressed together: one dialog, for drive B.
void Commands::diskA(const ControlSet& used) {
  // With both pressed this does nothing, and diskB, which has its own place in the walk, opens the
  // one dialog.
  if (!used[Control::diskB]) chooseDisk(0);
}

void Commands::diskB(const ControlSet&) { chooseDisk(1); }

void Commands::speedLimit(const ControlSet&) {
  // The message reads the state back after the change, so it tells what is now in force. The other
  // switches here follow the same pattern.
  pacing.setLimitSpeed(!pacing.limitSpeed());
  status.showMessage(pacing.limitSpeed() ? "Speed limit on" : "Speed limit off");
}

void Commands::scanLines(const ControlSet&) {
  renderer.toggleScanlines();
  status.showMessage(renderer.scanlines ? "Scan lines on" : "Scan lines off");
}

void Commands::reset(const ControlSet&) {
  // The recording is told before the reset, while the machine it is handed is still as the reset
  // finds it.
  session.recording().noteReset(session.cpc());
  session.cpc().reset();
  status.showMessage("Reset");
}

void Commands::quit(const ControlSet&) {
  // Relaxed order is enough, as only the number itself is wanted and no other data is read on the
  // strength of it.
  pacing.setTicksAtQuit(tickCount.load(std::memory_order_relaxed));
  quitAsked = true;
}

void Commands::drawRule(const ControlSet&) {
  pacing.setSyncDraw(!pacing.syncDraw());
  status.showMessage(pacing.syncDraw() ? "Draw every tick" : "Draw one frame in 50");
}

void Commands::skipLess(const ControlSet&) {
  // Stops at 0: one less would be -1, which the cast to uint8_t turns into a skip of 255.
  if (pacing.frameSkip() == 0) return;
  pacing.setFrameSkip(static_cast<uint8_t>(pacing.frameSkip() - 1));
  status.showMessage("Frame skip " + std::to_string(pacing.frameSkip()));
}

void Commands::skipMore(const ControlSet&) {
  pacing.setFrameSkip(static_cast<uint8_t>(pacing.frameSkip() + 1));
  status.showMessage("Frame skip " + std::to_string(pacing.frameSkip()));
}

void Commands::pause(const ControlSet&) {
  pacing.setPaused(!pacing.paused());
  status.showMessage(pacing.paused() ? "Paused" : "Running");
}

void Commands::fullScreen(const ControlSet&) {
  // Keeps the state the host reports after the switch, not the opposite of the old setting, which
  // would be wrong if the host did not change over.
  settings.fullScreen = host.toggleFullScreen();
  settingsChanged = true;
}

void Commands::sound(const ControlSet&) {
  // Without a started sound output there is nothing to switch, and the kept sound setting must
  // stay as it was. saveSettings makes the same test.
  if (!soundOutput.started()) return;
  status.showMessage(soundOutput.toggle(host));
  settingsChanged = true;
}

void Commands::saveSnapshot(const ControlSet&) { session.saveSnapshot(); }

void Commands::loadSnapshot(const ControlSet&) {
  session.chooseSnapshot();
  afterDialog();
}

// F9 and Shift+F9 within one set: one dialog, for drive B.
void Commands::blankDiskA(const ControlSet& used) {
  if (!used[Control::blankDiskB]) chooseBlankDisk(0);
}

void Commands::blankDiskB(const ControlSet&) { chooseBlankDisk(1); }

void Commands::recordSound(const ControlSet&) { status.showMessage(soundOutput.toggleRecording(host, "WAV")); }

void Commands::screenshot(const ControlSet&) {
  std::string name, cause;
  // The name is used only after success and the cause only after failure.
  if (saveNewScreenshot(host, ".", name, cause)) {
    status.showMessage("Saved " + name);
    Log::printf("ZUNO: picture saved as %s\n", name.c_str());
  } else {
    status.showMessage("Picture not saved: " + cause);
    Log::printf("ZUNO: picture not saved: %s\n", cause.c_str());
  }
}

void Commands::chooseTape(const ControlSet&) {
  TapeSlot& tape = session.tape();
  std::string chosen;
  // The dialog starts from the tape the slot has now, or from the folder last used for tapes when
  // the slot names no file.
  if (chooseTapeFile(host, tape.file().empty() ? settings.lastFolders["tape"] : tape.file(), chosen)) {
    // Remembered before the tape is tried, so a file that is refused still leaves the next dialog
    // in its folder.
    rememberFolder("tape", chosen);
    std::string message;
    if (tape.insert(session.cpc(), chosen, true, message)) status.say(message);
    else status.say("Tape not put in: " + message);
  }
  afterDialog();
}

// PLAY and rewind want a tape in the deck: without one, that is said once
// for the set, and an eject pressed with them is left alone.
void Commands::tapeRewind(const ControlSet&) {
  if (tapeInDeck()) session.tape().rewind(session.cpc());
}

void Commands::tapePlay(const ControlSet& used) {
  // Tests the deck directly because tapeInDeck also speaks. When rewind is in the same set,
  // tapeRewind gives the message, whichever of the two runs first.
  if (!session.cpc().tapeDeck.tape()) {
    if (!used[Control::tapeRewind]) tapeInDeck();
    return;
  }
  session.tape().playOrStop(session.cpc());
}

void Commands::tapeEject(const ControlSet& used) {
  const bool missingSaid = used[Control::tapeRewind] || used[Control::tapePlay];
  // Only an eject pressed along with rewind or PLAY is dropped on an empty deck. Pressed alone, it
  // goes on to the slot's own eject.
  if (missingSaid && !session.cpc().tapeDeck.tape()) return;
  session.tape().eject(session.cpc());
}

void Commands::fastLoading(const ControlSet&) {
  // Switches tape and disk together, and off only when both are on. With the tape fast and the
  // disk not, the result is on for both, so a mixed state is evened out by the first press.
  const bool on = !(pacing.fastTape() && pacing.fastDisk());
  pacing.setFastTape(on);
  pacing.setFastDisk(on);
  status.say(on ? "Fast loading on: tapes and disks load as fast as the PC allows"
                : "Fast loading off: tapes and disks load at the CPC's own speed");
  saveSettings();
}

void Commands::typingMode(const ControlSet&) {
  input.setTypingMode(!input.typingMode());
  status.say(input.typingMode() ? "Typing mode: each key types its character, as the desktop's layout says"
                                : "Positional keys: each key is the CPC key in its place (for games)");
  saveSettings();
}

void Commands::pasteClipboard(const ControlSet&) {
  std::string text;
  if (host.clipboardText(text)) paste(text);
  else status.say("Nothing to paste: the clipboard holds no text");
}

void Commands::chooseAndRun(const ControlSet&) {
  std::string chosen;
  // The kept folder has no slash at its end, so one is added for the dialog: "/games" becomes
  // "/games/", a folder to open and not a file name. A folder never kept is empty and passed on as
  // it is.
  const std::string& folder = settings.lastFolders["run"];
  if (host.fileSelect("Insert and run a disk, tape or cartridge", folder.empty() ? "" : folder + "/",
                      "*.[dD][sS][kK];*.[cC][dD][tT];*.[tT][zZ][xX];*.[cC][sS][wW];*.[wW][aA][vV];*.[cC][pP][rR];"
                      "*.[zZ][iI][pP]",
                      chosen)) {
    rememberFolder("run", chosen);
    insertAndRun(chosen);
  }
  afterDialog();
}

// Shift+F4: an expansion ROM's file, then its slot, fitted into a machine
// like the running one (its RAM, disks and tape kept), then the reset at
// which the firmware starts its ROMs (a background ROM sets up its commands).
void Commands::expansionRoms(const ControlSet&) {
  if (session.cpc().plus) {
    status.say(std::string("Expansion ROMs are for the classic CPCs (464, 664, 6128): the ") +
               modelTraits(session.cpc().model).name + " takes its ROMs from its cartridge");
    return;
  }
  std::string chosen;
  const std::string& folder = settings.lastFolders["rom"];
  const bool picked = host.fileSelect("Expansion ROM to fit (16 KB)", folder.empty() ? "" : folder + "/",
                                      "*.[rR][oO][mM];*.*", chosen);
  // Done before the answer is looked at, so that a cancelled dialog is cleaned up after as well.
  afterDialog();
  if (!picked) return;
  rememberFolder("rom", chosen);
  std::vector<uint8_t> image;
  std::string error;
  if (!readExpansionRom(chosen, image, error)) {
    status.say("ROM not fitted: " + error);
    return;
  }
  // The name is read through a bare pointer with no size, so this has to come after
  // readExpansionRom has accepted the file.
  const std::string name = upperRomName(image.data());
  const std::string shown = name.empty() ? FileIo::baseName(chosen) : name + " (" + FileIo::baseName(chosen) + ")";
  // The slots in use, to choose among them knowingly.
  const CpcConfig config = session.cpc().config();
  std::string inUse;
  std::vector<std::string> slots;
  // Slot 0 is not offered, so the first entry of the list is slot 1.
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) {
    slots.push_back(std::to_string(slot));
    if (config.upperRoms[slot].empty()) continue;
    const std::string there = upperRomName(config.upperRoms[slot].data());
    // With an unnamed ROM in slot 3 and one called TOOLS in slot 7 the text becomes "3 a ROM, 7
    // TOOLS".
    inUse += (inUse.empty() ? "" : ", ") + std::to_string(slot) + " " + (there.empty() ? "a ROM" : there);
  }
  // The range 1-15 is written out in the text while the list above runs up to MemoryMap::romSlots,
  // so the two have to be changed together.
  const std::string question = "Which upper ROM slot (1-15) for " + shown + "? In use: " +
                               (inUse.empty() ? std::string("none") : inUse) +
                               ". The CPC is reset, so that the firmware starts it.";
  const int choice = host.choose("Expansion ROM slot", question.c_str(), slots);
  afterDialog();
  // A negative answer means no slot was chosen; the machine has not been touched up to here.
  if (choice < 0) return;
  // The choice counts from 0 and the list starts at slot 1: choice 6 is slot 7.
  const int slot = choice + 1;
  const std::string replaced =
      config.upperRoms[slot].empty() ? "" : upperRomName(config.upperRoms[slot].data());
  // The image is moved away here and must not be read afterwards. The name to show was taken from
  // it earlier for that reason.
  if (!session.fitExpansionRom(slot, chosen, std::move(image), error)) {
    status.say("ROM not fitted: " + error);
    return;
  }
  // config is the copy taken before the fitting, so it still tells what the slot held. An empty
  // slot adds nothing to the message, a named ROM gives its name, and an unnamed one is called
  // "the ROM there".
  status.say(shown + " fitted in ROM slot " + std::to_string(slot) +
             (config.upperRoms[slot].empty() ? "" : ", in place of " + (replaced.empty() ? std::string("the ROM there") : replaced)) +
             "; the CPC was reset");
}

void Commands::help(const ControlSet&) {
  helpShown = !helpShown;
  // The count of presses at this moment is what updatePanel compares with, so the help stays until
  // a press is counted after this one.
  helpKeys = input.keyPresses();
  updatePanel();
}

namespace {

// The keys' paragraph (controls.h) as rows of a table: each entry begins
// with its key ("F3", "Ctrl+F8", "Shift+F4", "Pause"); the commas inside a
// description ("a disk, tape or cartridge") stay in it.
std::vector<std::pair<std::string, std::string>> keyRows(std::string text) {
  // The heading and the final full stop would otherwise end up in the first key and the last
  // description.
  if (text.rfind("Keys: ", 0) == 0) text.erase(0, 6);
  if (!text.empty() && text.back() == '.') text.pop_back();
  // Tells a key from an ordinary word: "F3" counts, as a digit follows the F, and "Fast" does not.
  // The cast is needed because isdigit is undefined for a negative char.
  const auto isKey = [](const std::string& word) {
    return (word.size() >= 2 && word[0] == 'F' && std::isdigit(static_cast<unsigned char>(word[1]))) ||
           word.rfind("Ctrl+", 0) == 0 || word.rfind("Shift+", 0) == 0 || word.rfind("Alt+", 0) == 0 ||
           word == "Pause" || word == "Esc";
  };
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.size();
    std::size_t next = text.size();
    // Takes whichever separator comes first after the current place. Both are two characters long,
    // which is the 2 added to get past them.
    for (const char* separator : {", ", "; "}) {
      const std::size_t found = text.find(separator, at);
      if (found != std::string::npos && found < end) {
        end = found;
        next = found + 2;
      }
    }
    const std::string item = text.substr(at, end - at);
    at = next;
    const std::size_t space = item.find(' ');
    const std::string first = item.substr(0, space);
    // A piece that does not begin with a key is the rest of the description before it. "Ctrl+F8
    // run a disk, tape or cartridge" is cut at the comma, and since "tape" is no key the second
    // piece is joined on again with ", ". The test for no rows keeps back() from being called on
    // an empty list when the text begins with some other word.
    if (isKey(first) || rows.empty()) rows.emplace_back(first, space == std::string::npos ? "" : item.substr(space + 1));
    else rows.back().second += ", " + item;
  }
  return rows;
}

}  // namespace

// Builds the help from the controls' own summary, laid out in two columns, followed by the present
// state of the machine. updatePanel calls it anew while the help is shown, so the "Now" line
// follows changes.
std::vector<std::string> Commands::helpLines() {
  constexpr int columns = 2;
  constexpr int columnWidth = Host::panelColumns / columns;
  constexpr int keyWidth = 10;
  const auto length = [](const std::string& l) { return static_cast<int>(l.size()); };
  // Each column's cells, a key and its description wrapped beside it.
  std::vector<std::string> cells;
  for (const auto& [key, what] : keyRows(controlKeysSummary())) {
    // The description gets what the key's ten characters leave of the column, less two that keep
    // it apart from the column on its right.
    const std::vector<std::string> wrapped = wrapText(what, columnWidth - keyWidth - 2, length);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      std::string cell = i == 0 ? key : "";
      // Pads the key, or the blank beside a continued line, so that descriptions line up. A key of
      // more than ten characters would be cut.
      cell.resize(keyWidth, ' ');
      cells.push_back(cell + wrapped[i]);
    }
  }
  std::vector<std::string> lines{"ZUNO - the emulator's keys (Ctrl+F12 or any key closes this)", ""};
  // Rounded up, and the columns are filled downwards: 7 cells give 4 rows, with cells 0 to 3 on
  // the left and 4 to 6 on the right. The last row then has no right-hand cell, which the test in
  // the loop allows for.
  const std::size_t rows = (cells.size() + columns - 1) / columns;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string line = cells[r];
    if (r + rows < cells.size()) {
      line.resize(columnWidth, ' ');
      line += cells[r + rows];
    }
    lines.push_back(line);
  }
  Cpc& cpc = session.cpc();
  std::string state = std::string(modelTraits(cpc.model).name) + (cpc.ddi1 ? " with the DDI-1" : "");
  if (!session.cartridgeName().empty()) state += ", cartridge " + session.cartridgeName();
  for (int d = 0; d < 2; ++d) {
    const char* name = cpc.drives[d].fileName();
    // The order of the tests matters: the name may be null, so it is checked before its first
    // character is read. A drive with no disk, or a disk with no name, shows "-".
    state += std::string(d == 0 ? "; A: " : ", B: ") +
             (cpc.drives[d].loaded && name && *name ? FileIo::baseName(name) : "-");
  }
  const std::string tape = session.tape().text(cpc);
  state += "; tape: " + (tape.empty() ? std::string("-") : tape);
  state += std::string("; ") + (input.typingMode() ? "typing mode" : "positional keys") + ", fast loading " +
           (pacing.fastTape() && pacing.fastDisk() ? "on" : "off") + ", sound " + (soundOutput.on() ? "on" : "off");
  lines.push_back("");
  for (const std::string& line : wrapText("Now: " + state, Host::panelColumns, length)) lines.push_back(line);
  return lines;
}

void Commands::debugger(const ControlSet&) {
  // With debuggerKey off the control does nothing. Opening does not draw the panel here; the next
  // updatePanel does, and also reports what stopped the machine.
  if (!debuggerKey) return;
  if (debug.shown()) {
    debug.close();
    leaveDebugger();
  } else {
    debug.open(session.cpc());
  }
}

void Commands::protectA(const ControlSet&) { toggleProtection(0); }

void Commands::protectB(const ControlSet&) { toggleProtection(1); }

void Commands::toggleProtection(int drive) {
  if (!hasDiskDrive()) return;
  std::string message;
  // The new state is worked out from the drive's own switch, which is also where saveSettings
  // reads it, so the settings hold no second copy that could disagree.
  const bool on = !session.cpc().drives[drive].protectSwitch;
  session.disks().setProtection(session.cpc(), drive, on, message);
  status.say(message);
  settingsChanged = true;
}

void Commands::tapeBlocks(const ControlSet&) {
  // The same control closes the list. Held keys are ignored then, so that those used on the list
  // do not reach the CPC.
  if (listShown) {
    listShown = false;
    listed.clear();
    input.ignoreHeldInput();
    return;
  }
  if (!tapeInDeck()) return;
  listed = session.tape().blocks(session.cpc());
  if (listed.empty()) {
    status.say("The tape has no blocks to wind to");
    return;
  }
  listShown = true;
  const int current = std::max(session.cpc().tapeDeck.tape()->currentBlock(), 0);
  // The list may hold fewer blocks than the tape, so the cursor is kept inside it: at block 700 of
  // a tape with 500 listed, it goes to 499, the last. A negative current block has already become
  // 0.
  listCursor = std::min(current, static_cast<int>(listed.size()) - 1);
  // Leaves up to ten blocks visible above the cursor: cursor 25 starts the view at 15, cursor 4 at
  // 0.
  listTop = std::max(0, listCursor - 10);
}

void Commands::tapeNextBlock(const ControlSet&) {
  if (tapeInDeck()) session.tape().windToNextBlock(session.cpc());
}

// ---------------------------------------------------------------------------
// The tape's block list

namespace {

// Lines of the panel above the blocks, and the blocks it shows at once.
constexpr int listHeading = 3;
// listHeading must equal the number of lines blockListLines puts above the blocks, or the list
// would not fit the panel as reckoned. One further row is left free.
constexpr int listRows = Host::panelRows - listHeading - 1;

// Turns millionths of a second into minutes and seconds: 125000000 is 125 seconds, shown as
// "2:05". Minutes simply go on past 59.
std::string clock(uint64_t units) {
  const uint64_t seconds = units / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

// Moves the cursor through the open list. It relies on the list not being empty, which tapeBlocks
// makes sure of before opening it; otherwise the last index would be -1.
void Commands::blockListKeys() {
  const int last = static_cast<int>(listed.size()) - 1;
  for (const KeyboardInput::Press& press : input.takeDebuggerPresses()) {
    if (!listShown) break;
    switch (press.key) {
      case PcKey::Up: listCursor = std::max(0, listCursor - 1); break;
      case PcKey::Down: listCursor = std::min(last, listCursor + 1); break;
      case PcKey::PageUp: listCursor = std::max(0, listCursor - listRows); break;
      case PcKey::PageDown: listCursor = std::min(last, listCursor + listRows); break;
      case PcKey::Home: listCursor = 0; break;
      case PcKey::End: listCursor = last; break;
      case PcKey::Enter:
      case PcKey::PadEnter:
        // The cursor is the block's index on the tape, counted from 0. Return then closes the list
        // just as Esc does.
        session.tape().windTo(session.cpc(), listCursor);
        [[fallthrough]];
      case PcKey::Esc:
        listShown = false;
        listed.clear();
        input.ignoreHeldInput();
        // Leaves at once, because the list is now empty and the scrolling below has nothing to
        // work on.
        return;
      default: break;
    }
  }
  // Moves the view only as far as it takes to show the cursor. With 20 rows and the view at 0,
  // cursor 20 moves it to 1.
  if (listCursor < listTop) listTop = listCursor;
  if (listCursor >= listTop + listRows) listTop = listCursor - listRows + 1;
}

std::vector<std::string> Commands::blockListLines(Host::PanelSpan& span) const {
  std::vector<std::string> lines;
  Cpc& cpc = session.cpc();
  // The list is the one taken at opening, while the tape is looked up anew each time and may be
  // gone: the count is then 0 and no block is marked as current.
  const int count = cpc.tapeDeck.tape() ? cpc.tapeDeck.tape()->blockCount() : 0;
  lines.push_back("The tape's blocks: " + session.tape().text(cpc));
  lines.push_back("Up/Down, PgUp/PgDn, Home/End choose; Return winds the tape there; Esc closes" +
                  (count > static_cast<int>(listed.size()) ? "  (the first " + std::to_string(listed.size()) + " of " +
                                                                 std::to_string(count) + " blocks)"
                                                           : std::string()));
  lines.push_back("   block  kind               bytes  name                                        at");
  const int current = cpc.tapeDeck.tape() ? cpc.tapeDeck.tape()->currentBlock() : -1;
  for (int b = listTop; b < static_cast<int>(listed.size()) && b < listTop + listRows; ++b) {
    const TapeBlockInfo& info = listed[static_cast<std::size_t>(b)];
    char line[160];
    // Each text is both padded and cut to its width, so a long name cannot push the columns out of
    // line. Blocks are numbered from 1 for the reader, and a size of 0 is left blank. The
    // temporary strings behind c_str() live until the call has ended, so the pointers hold.
    std::snprintf(line, sizeof line, "%c %6d  %-17.17s %6s  %-40.40s %7s", b == current ? '>' : ' ', b + 1,
                  info.kind.c_str(), info.bytes ? std::to_string(info.bytes).c_str() : "", info.name.c_str(),
                  clock(info.start).c_str());
    // Taken before the line is added, when the number of lines so far is exactly this line's row.
    // The span shows the cursor, while the '>' shows where the tape stands.
    if (b == listCursor) span = {static_cast<int>(lines.size()), 0, Host::panelColumns};
    lines.emplace_back(line);
  }
  return lines;
}

// ---------------------------------------------------------------------------
// What the commands share

void Commands::chooseDisk(int drive) {
  if (!hasDiskDrive()) return;
  DiskShelf& disks = session.disks();
  // The function handed over is for a machine without a disk interface. It looks the machine up
  // after the offer, so the shelf gets the one the session has once the interface is fitted, or
  // null when it was not.
  disks.chooseDisk(host, session.cpc(), drive,
                   [this]() -> Cpc* { return offerDiskInterface() ? &session.cpc() : nullptr; });
  // The slash makes rememberFolder keep the folder itself: the parent of "/games/disks/" is
  // "/games/disks", but without the slash it would be "/games".
  if (!disks.lastFolder.empty()) rememberFolder("disk", disks.lastFolder + "/");
  afterDialog();
}

void Commands::chooseBlankDisk(int drive) {
  if (!hasDiskDrive()) return;
  session.disks().chooseBlankDisk(host, session.cpc(), drive);
  afterDialog();
}

// To be called after a dialog whether or not something was chosen: keys held around it must not
// reach the CPC, and the picture may have been covered.
void Commands::afterDialog() {
  input.ignoreHeldInput();
  renderer.redraw();
}

// Gives the message itself, so callers just return on false. It asks for the model, not the
// interface: a 464 without one passes here and is dealt with by offerDiskInterface.
bool Commands::hasDiskDrive() {
  if (session.cpc().model != CpcModel::gx4000) return true;
  status.say("The GX4000 has no disk drive: it takes cartridges (Ctrl+F8)");
  return false;
}

// Also speaks on failure, so a caller that must stay silent looks at tapeDeck.tape() itself.
bool Commands::tapeInDeck() {
  if (session.cpc().tapeDeck.tape()) return true;
  status.say("No tape in the deck: Ctrl+F1 chooses one");
  return false;
}

// A 464 without its disk interface: the DDI-1 is fitted when the user
// agrees, and the CPC reset (AMSDOS starts only at a reset).
bool Commands::offerDiskInterface() {
  // True promises that the machine has a disk interface on return, be it from before or fitted
  // now.
  if (session.cpc().diskInterface) return true;
  if (session.cpc().model == CpcModel::gx4000) {
    // Called only for its message; the answer is already known to be false.
    hasDiskDrive();
    return false;
  }
  const std::string question = std::string("The ") + modelTraits(session.cpc().model).name + " has no disk drive of its own.";
  if (host.alert(question.c_str(), "Fit the DDI-1 disk interface and reset the CPC?",
                 "(what is in its memory is lost)", "&Fit and reset", "&Cancel", 'F', 'C') != 1)
    return false;
  std::string cause;
  if (!session.fitDiskInterface(cause)) {
    status.showMessage("The DDI-1 disk interface cannot be fitted: " + cause);
    Log::printf("ZUNO: the DDI-1 disk interface cannot be fitted: %s\n", cause.c_str());
    return false;
  }
  Log::line("ZUNO: the DDI-1 disk interface was fitted and the CPC reset");
  status.showMessage("DDI-1 disk interface fitted, CPC reset");
  return true;
}

// The folder of a file chosen in a dialog, kept in the settings.
void Commands::rememberFolder(const std::string& dialog, const std::string& chosen) {
  // "/games/a.dsk" gives "/games". A bare "a.dsk" has no parent folder and changes nothing, and a
  // folder already kept does not cause another write.
  const std::string folder = std::filesystem::path(chosen).parent_path().string();
  if (folder.empty() || settings.lastFolders[dialog] == folder) return;
  settings.lastFolders[dialog] = folder;
  saveSettings();
}

// Hands on only the disk folder and the rewind length. The fast loading, typing mode and write
// protection in these settings must be applied by the caller before anything is saved, as
// saveSettings overwrites them with what the live objects say.
void Commands::useSettings(const Settings& kept, const std::string& file) {
  settings = kept;
  settingsFile = file;
  session.disks().lastFolder = settings.lastFolders["disk"];
  session.rewind().setSeconds(settings.rewindSeconds);
}

void Commands::saveSettings() {
  // An empty name means that settings are not kept in this run.
  if (settingsFile.empty()) return;
  settings.fastTape = pacing.fastTape();
  settings.fastDisk = pacing.fastDisk();
  settings.typingMode = input.typingMode();
  settings.protectA = session.cpc().drives[0].protectSwitch;
  settings.protectB = session.cpc().drives[1].protectSwitch;
  // If sound never started, its state says nothing of the user's wish, so the value read from the
  // file is written back unchanged.
  if (soundOutput.started()) settings.sound = soundOutput.on();
  std::string error;
  if (!writeSettings(settingsFile, settings, error)) status.say("The settings cannot be kept: " + error);
}

// ---------------------------------------------------------------------------
// Typing for the user: paste and auto-run

void Commands::paste(const std::string& text) {
  // Returns how many characters have no key on the CPC; the rest are typed. The message counts the
  // keys waiting after this call, which need not equal the length of the text.
  const std::size_t skipped = input.typist.type(text);
  std::string message = "Pasting " + std::to_string(input.typist.pending()) + " keys";
  if (skipped > 0)
    message += "; " + std::to_string(skipped) + (skipped == 1 ? " character" : " characters") +
               " the CPC keyboard cannot make left out";
  status.say(message);
}

void Commands::autorunFile(const std::string& path) {
  Autorun run = autorunCommand(path, hasDiskOperatingSystem(session.cpc()));
  // Said before run is moved away below. A file with no command to type has no steps, and then the
  // message is all that happens.
  status.say(run.message);
  if (!run.steps.empty()) autorun.start(std::move(run));
}

void Commands::typeWhenReady(const std::string& text) {
  Autorun run;
  run.steps.push_back({"Ready", text});
  std::string shown;
  // Line ends are shown as a backslash and an n, so the message stays on one line.
  for (const char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  run.message = "Typing " + shown + " once the CPC is ready";
  status.say(run.message);
  autorun.start(std::move(run));
}

// Tries the file as a cartridge, then as a tape, and takes anything else for a disk in drive A.
// False means it was not put in; true does not promise that a command to run it was found.
bool Commands::insertAndRun(const std::string& path) {
  std::string message;
  if (isCartridgeFile(path)) {
    // A cartridge is the machine's start: it resets, and the cartridge runs by itself.
    if (!session.insertCartridge(path, message)) {
      status.say("Cartridge not put in: " + message);
      return false;
    }
    // A command still waiting from an earlier file would be typed into the cartridge. It is
    // dropped only once the cartridge is in, so a failed insertion leaves it alone.
    autorun.cancel();
    status.say(message);
    return true;
  }
  if (isTapeFile(path)) {
    if (!session.tape().insert(session.cpc(), path, true, message)) {
      status.say("Tape not put in: " + message);
      return false;
    }
    // Only logged, because autorunFile gives the user its own message straight after.
    Log::printf("ZUNO: %s\n", message.c_str());
  } else {
    // The interface comes before the disk, and both before autorunFile, which asks whether this
    // machine has a disk operating system.
    if (!offerDiskInterface()) return false;
    if (!session.insertDisk(0, path.c_str(), message)) {
      status.say("Drive A stays empty: " + message);
      return false;
    }
  }
  autorunFile(path);
  return true;
}

void Commands::typeAutorun() { autorun.frame(session.cpc(), renderer.mode, input.typist); }

// ---------------------------------------------------------------------------
// The debugger

void Commands::debuggerTick() {
  // The debugger goes first when both are open, and the list gets no keys until it closes. The
  // panel is brought up to date afterwards, so it shows what the keys just did.
  if (debug.shown()) debuggerKeys();
  else if (listShown) blockListKeys();
  updatePanel();
}

void Commands::debuggerKeys() {
  // The emulator's own keys stay with the controls.
  for (const KeyboardInput::Press& press : input.takeDebuggerPresses()) {
    // An earlier press of the same batch may have closed the debugger, and the rest are then not
    // meant for it.
    if (!debug.shown()) break;
    if (debug.key(session.cpc(), press.key, press.character) == DebugWindow::Action::resume) leaveDebugger();
  }
}

void Commands::leaveDebugger() {
  // Clears the panel's record now rather than at the next tick. If a breakpoint hit again before
  // that, the record would still hold the debugger's lines, and updatePanel would not announce the
  // new stop.
  updatePanel();
  // What was pressed for the debugger (Esc) does not reach the CPC.
  input.ignoreHeldInput();
  status.showMessage(debug.debugger.hasGoal() ? "Running to the debugger's goal (Ctrl+F9 stops)"
                                              : "Running (Ctrl+F9 opens the debugger)");
}

void Commands::updatePanel() {
  std::vector<std::string> lines;
  Host::PanelSpan span;
  // The help goes at the next key pressed.
  if (helpShown && input.keyPresses() != helpKeys) helpShown = false;
  // One panel for three users: the debugger hides the block list, which hides the help. With none
  // of them open the lines stay empty, and that is what clears the panel.
  if (debug.shown()) lines = debug.lines(session.cpc(), span);
  else if (listShown) lines = blockListLines(span);
  else if (helpShown) lines = helpLines();
  // The lines are built at each call, but the host hears of them only when something changed.
  if (lines == panelShown && span.row == spanShown.row) return;
  // The debugger stopped the machine (a breakpoint may hit again at once
  // after Esc): what stopped it replaces the "Running" line.
  if (debug.shown() && panelShown.empty()) status.showMessage("Debugger: " + debug.stopMessage());
  panelShown = lines;
  spanShown = span;
  host.setPanel(lines, span);
}

void Commands::rewind(const ControlSet&) {
  // Time runs backwards from the next frame on, while F7 stays down (runner.h).
  std::string cause;
  if (!session.rewind().begin(cause)) status.showMessage(cause);
}

// ---------------------------------------------------------------------------
// The video recording

void Commands::videoRecording(const ControlSet&) {
  if (video.recording()) {
    status.setRecording(false);
    status.say(video.stop());
    return;
  }
  // The sound goes in at the rate the sound chip generates at for the device.
  const std::string said = video.start(soundOutput.hasDevice() ? soundOutput.deviceRate() : 44100);
  // Asks the recording itself, as the start may have failed. The text returned by start is shown
  // in either case.
  status.setRecording(video.recording());
  status.showMessage(said);
}

// Shift+F11: an input recording of the machine as it stands (a snapshot of
// it first) into a new file in REC/, or the one running ended and written.
void Commands::recordInput(const ControlSet&) {
  InputRecording& recording = session.recording();
  std::string cause;
  if (recording.recording()) {
    const bool written = recording.stop(session.cpc(), cause);
    // Taken down even when the file could not be written, since the recording has ended all the
    // same.
    status.setSteadyLine("");
    status.say(written ? "Input recording saved to " + recording.path() : cause);
    return;
  }
  // An empty path means no file name could be made, and start is then not tried. Either step
  // leaves its reason in cause, so one message serves both.
  const std::string path = FileIo::newStampedPath("REC", ".zrec", 2, "the input recording", cause);
  if (path.empty() || !recording.start(session, path, true, input.typingMode(), pacing.fastTape(), pacing.fastDisk(),
                                       cause, true)) {
    status.say("No input recording: " + cause);
    return;
  }
  status.setSteadyLine("REC input (Shift+F11 stops)");
  status.say("Recording input into " + path);
}
