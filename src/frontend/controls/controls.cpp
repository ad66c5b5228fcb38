#include "frontend/controls/controls.h"

const char* controlKeysSummary() {
  return "Keys: F1/F2 disk for A/B, F3 speed limit, F4 scan lines, F5 reset, F6 sound, F7/F8 save/load a "
         "snapshot, F9 new blank disk (Shift: drive B), F10 quit, F11 full screen, F12 save the picture, Pause "
         "pause; Ctrl+F1 choose a tape, Ctrl+F2 tape PLAY/STOP, Ctrl+F3 rewind the tape, Ctrl+F4 eject it, Ctrl+F5 "
         "fast loading on/off, Ctrl+F6 typing or positional keys, Ctrl+F7 paste, Ctrl+F8 insert a disk, tape or "
         "cartridge and run it, Ctrl+F9 debugger, Ctrl+F10 record the sound into WAV/, Ctrl+F12 help; Shift+F1/F2 "
         "write-protect drive A/B, Ctrl+F11 the tape's blocks, Shift+F3 the tape's next block, Shift+F4 fit an "
         "expansion ROM, Shift+F7 (held) rewind; Shift+F12 start or stop a video into VIDEO/; Shift+F11 start/stop "
         "an input recording into REC/.";
}

bool controlOfKey(PcKey key, bool ctrl, bool shift, bool alt, Control& control, bool& combination) {
  combination = false;
  if (ctrl) {
    // Ctrl with F1-F9 and F12: the tape deck's keys, fast loading, typing,
    // paste, insert and run, the debugger and help, instead of the F keys'
    // own actions.
    static constexpr struct {
      PcKey key;
      Control control;
    } ctrlKeys[] = {{PcKey::F1, Control::chooseTape},  {PcKey::F2, Control::tapePlay},
                    {PcKey::F3, Control::tapeRewind},  {PcKey::F4, Control::tapeEject},
                    {PcKey::F5, Control::fastLoading}, {PcKey::F6, Control::typingMode},
                    {PcKey::F7, Control::paste},       {PcKey::F8, Control::insertAndRun},
                    {PcKey::F9, Control::debugger},    {PcKey::F12, Control::help},
                    {PcKey::F11, Control::tapeBlocks},
                    {PcKey::F10, Control::recordSound}};
    for (const auto& c : ctrlKeys)
      if (c.key == key) {
        control = c.control;
        combination = true;
        return true;
      }
  }
  if (shift && !ctrl) {
    // Shift with F1-F4: the drives' write-protect switches, the tape's
    // next block and the expansion ROMs; Shift+F11 an input recording
    // (Shift+F9 is drive B's blank disk, below).
    const Control shifted = key == PcKey::F1 ? Control::protectA
                            : key == PcKey::F2 ? Control::protectB
                            : key == PcKey::F3 ? Control::tapeNextBlock
                            : key == PcKey::F4 ? Control::expansionRoms
                            : key == PcKey::F7 ? Control::rewind
                            : key == PcKey::F12 ? Control::videoRecording
                            : key == PcKey::F11 ? Control::recordInput
                                               : Control::count;
    if (shifted != Control::count) {
      control = shifted;
      return shifted == Control::tapeNextBlock || shifted == Control::expansionRoms || shifted == Control::rewind ||
             shifted == Control::videoRecording || shifted == Control::recordInput || !alt;
    }
  }
  switch (key) {
    // Left Alt (the CPC's Copy key) keeps F1 and F2 for the CPC.
    case PcKey::F1: control = Control::diskA; return !alt;
    case PcKey::F2: control = Control::diskB; return !alt;
    case PcKey::F3: control = Control::speedLimit; return true;
    case PcKey::F4: control = Control::scanLines; return true;
    case PcKey::F5: control = Control::reset; return true;
    case PcKey::F6: control = Control::sound; return true;
    case PcKey::F7: control = Control::saveSnapshot; return true;
    case PcKey::F8: control = Control::loadSnapshot; return true;
    case PcKey::F9: control = shift ? Control::blankDiskB : Control::blankDiskA; return true;
    case PcKey::F10: control = Control::quit; return true;
    case PcKey::F11: control = Control::fullScreen; return true;
    case PcKey::F12: control = Control::screenshot; return true;
    case PcKey::PrintScreen: control = Control::drawRule; return true;
    case PcKey::PadMinus: control = Control::skipLess; return true;
    case PcKey::PadPlus: control = Control::skipMore; return true;
    case PcKey::Pause: control = Control::pause; return true;
    default: return false;
  }
}

bool isControlKey(PcKey key) {
  // The keys that make a control with no modifier held: every control key
  // (the modifiers only choose which control).
  Control control{};
  bool combination = false;
  return controlOfKey(key, false, false, false, control, combination);
}
