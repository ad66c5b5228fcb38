/*
 * Owns the running machine and replaces it whole when a snapshot, cartridge, expansion ROM or disk
 * interface calls for it. Each such change builds a complete new machine beside the running one,
 * so a failure on the way returns a cause and leaves the old one running. Once the new one is
 * ready, the drives are swapped across and replaceMachine moves the tape deck and sound settings,
 * destroys the old machine and attaches the renderer to the new one. Snapshots, cartridges and
 * ROMs are reported to the input recording before the swap, while the old machine's time can still
 * be read.
 */
#include "frontend/loop/session.h"

#include "frontend/controls/keyboard_input.h"
#include "frontend/files/file_io.h"
#include "frontend/files/log.h"
#include "frontend/loop/status.h"
#include "frontend/media/firmware.h"
#include "frontend/media/snapshots.h"
#include "frontend/video/renderer.h"
#include "machine/snapshot.h"

// The lambda given to the disk shelf holds a reference to status, so status must outlive this
// session.
Session::Session(Host& host, Renderer& renderer, StatusDisplay& status, KeyboardInput& input)
    : host(host), renderer(renderer), status(status), input(input), tapeSlot(status) {
  tapeSlot.setRecording(&inputRecording);
  diskShelf.setSay([&status](const std::string& text) { status.showMessage(text); });
  status.watchKeys(input);
}

void Session::start(CpcConfig config, std::string firmwareFolder, const std::string& cartridgeFile) {
  romFolder = std::move(firmwareFolder);
  // What a ZUNO killed while writing left in the folders new files go to
  // (unsaved disk copies and screenshots, recordings, snapshots, blank disks).
  for (const char* folder : {".", "TAPE", "SNA", "DSK", "REC"}) FileIo::removeLeftoverTemporaries(folder);
  machine = std::make_unique<Cpc>(config);
  // The cartridge pages are kept outside the machine because buildMachine needs them again for a
  // later Plus machine.
  if (modelTraits(config.model).plus && !cartridgeFile.empty()) {
    cartridge = config.cartridge;
    cartridgeShown = FileIo::baseName(cartridgeFile);
  }
  machineChanged();
  logModel();
  renderer.init(machine->displayList);
  if (machine->plus) attachRenderer();
}

// Each result is stored before they are combined, so a disk that fails to save does not keep the
// tape or the recording from being written. All three read the machine, which is therefore
// destroyed last. With no machine there is nothing to save and the answer is true; the reasons for
// an earlier failure stay available through unsavedWork.
bool Session::close() {
  if (!machine) return true;
  const bool disksSaved = diskShelf.writeBackAtQuit(*machine);
  const bool tapeSaved = tapeSlot.close(*machine);
  std::string cause;
  const bool recordingSaved = inputRecording.stop(*machine, cause);
  if (!recordingSaved) recordingNotSaved = cause;
  machine.reset();
  return disksSaved && tapeSaved && recordingSaved;
}

std::vector<std::string> Session::unsavedWork() const {
  std::vector<std::string> reports = diskShelf.unsavedDisks();
  if (!tapeSlot.notSaved().empty()) reports.push_back(tapeSlot.notSaved());
  if (!recordingNotSaved.empty()) reports.push_back(recordingNotSaved);
  return reports;
}

void Session::logModel() const {
  Log::printf("CPC: model %s%s%s%s\n", modelTraits(machine->model).name,
              machine->ddi1 ? " with the DDI-1 disk interface" : "", cartridgeShown.empty() ? "" : ", cartridge ",
              cartridgeShown.c_str());
}

// Brings the kept cartridge, the status display and the keyboard rules in line with the model now
// running. A model without a cartridge drops the pages and the name; a Plus with no name or an
// empty first page shows its system cartridge. Whoever fits a new cartridge must therefore set
// both before calling replaceMachine.
void Session::machineChanged() {
  const ModelTraits& model = modelTraits(machine->model);
  if (!model.plus) {
    for (auto& page : cartridge) page.clear();
    cartridgeShown.clear();
  } else if (cartridgeShown.empty() || cartridge[0].empty()) {
    cartridgeShown = model.firmware;  // the system cartridge
  }
  status.setCartridge(cartridgeShown);
  // The GX4000's only keys are its joypads'.
  input.setJoypadsOnly(!model.keyboard);
}

// Builds a machine of another model or interface without touching the running one, from which it
// takes the expansion ROMs, CRTC type and trace setting. It needs a running machine, and returns
// null with the cause when the firmware cannot be read.
std::unique_ptr<Cpc> Session::buildMachine(CpcModel model, bool ddi1, std::string& cause) const {
  CpcConfig config;
  config.model = model;
  config.ddi1 = ddi1;
  if (modelTraits(model).plus) config.cartridge = cartridge;
  keepExpansionRoms(*machine, config);
  if (!readFirmware(romFolder.c_str(), config, cause)) return nullptr;
  config.crtcType = machine->crtcType;
  config.trace = machine->trace;
  return std::make_unique<Cpc>(config);
}

bool Session::fitDiskInterface(std::string& cause) {
  // An interface already present counts as success, and the machine is not reset.
  if (machine->diskInterface) return true;
  if (machine->model == CpcModel::gx4000) {
    cause = "the GX4000 has no disk drive and takes no disk interface";
    return false;
  }
  std::unique_ptr<Cpc> fitted = buildMachine(machine->model, true, cause);
  if (!fitted) return false;
  // Swapping carries the inserted disks over to the new machine. It has to come before
  // replaceMachine, which destroys the old one.
  for (int d = 0; d < 2; ++d) std::swap(fitted->drives[d], machine->drives[d]);
  replaceMachine(std::move(fitted));
  machine->reset();
  return true;
}

// The caller has already swapped the drives and finished every step that can fail, since the old
// machine is gone after this. It does not reset the new machine: a restored snapshot must go on
// from its own state, so callers that want a fresh start reset it themselves.
void Session::replaceMachine(std::unique_ptr<Cpc> next) {
  // The tape stays in its deck, where it was (a snapshot holds no tape),
  // and the sound goes on as it was made (a WAV being written, the device).
  if (machine) {
    next->takeTapeDeck(*machine);
    next->psg.setSoundOutput(machine->psg.soundOutputRate(), machine->psg.monoOutput());
  }
  // Compared before the move, while both machines still exist; the model is logged only when it or
  // the DDI-1 differs.
  const bool otherModel = !machine || machine->model != next->model || machine->ddi1 != next->ddi1;
  machine = std::move(next);
  machineChanged();
  if (otherModel) logModel();
  // The renderer was attached to the old machine's display list, so it is given the new one along
  // with the colours and mode in force now.
  attachRenderer();
}

void Session::attachRenderer() {
  if (machine->plus) {
    uint16_t colours[Asic::paletteEntries];
    for (int e = 0; e < Asic::paletteEntries; ++e) colours[e] = machine->asic.colour(e);
    renderer.attachPlus(machine->displayList, colours, machine->gateArray.mode());
  } else {
    renderer.attach(machine->displayList, machine->gateArray.inks(), machine->gateArray.mode());
  }
}

bool Session::loadSnapshot(const std::string& path, std::string& message) {
  SnaFile snapshot;
  std::vector<std::string> notes;
  if (!readSnapshotFile(path, snapshot, notes, message)) return false;
  return useSnapshot(snapshot, notes, path, message);
}

bool Session::loadSnapshotBytes(const std::vector<uint8_t>& bytes, const std::string& what, std::string& message) {
  SnaFile snapshot;
  const SnaResult read = parseSna(bytes.data(), bytes.size(), snapshot);
  if (!read.ok) {
    message = what + " cannot be loaded: " + read.error;
    return false;
  }
  std::vector<std::string> notes;
  const std::string last = lastSnapshot;  // F8's dialog starts at a file, not at this
  const bool loaded = useSnapshot(snapshot, notes, what, message);
  lastSnapshot = last;
  return loaded;
}

bool Session::useSnapshot(const SnaFile& snapshot, std::vector<std::string>& notes, const std::string& path,
                          std::string& message) {
  // A machine of its own first, of the model the snapshot was taken on: the
  // running one stays as it is unless the snapshot can be used.
  const CpcModel runningModel = machine->model;
  const bool runningDdi1 = machine->ddi1;
  CpcModel model = runningModel;
  bool ddi1 = runningDdi1;
  std::string error;
  // model and ddi1 go in as the running machine's and come back as what the snapshot needs; the
  // comparison below then decides which way the machine is built.
  if (!snapshotMachine(snapshot, machine->config(), model, ddi1, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  std::unique_ptr<Cpc> loaded;
  if (model == runningModel && ddi1 == runningDdi1) {
    // The same model and interface can reuse the running configuration, so the firmware files are
    // not read again.
    loaded = std::make_unique<Cpc>(machine->config());
  } else {
    loaded = buildMachine(model, ddi1, error);
    if (!loaded) {
      message = path + " cannot be loaded: it was taken on a " + modelTraits(model).name + ", and " + error;
      return false;
    }
  }
  // The state goes into the new machine, so a restore that fails halfway is discarded with it.
  // Only after this can the recording be told of the snapshot, as nothing below can refuse it.
  if (!restoreSnapshot(*loaded, snapshot, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  // Recorded at the time of the machine it replaces.
  inputRecording.noteSnapshot(*machine, writeSna(snapshot));
  for (int d = 0; d < 2; ++d) std::swap(loaded->drives[d], machine->drives[d]);
  replaceMachine(std::move(loaded));

  // Set only on success, so a failed load leaves the previous path in place.
  lastSnapshot = path;
  message = "Snapshot " + path + " loaded";
  if (model != runningModel || ddi1 != runningDdi1)
    message += std::string(" on a ") + modelTraits(model).name + (ddi1 ? " with the DDI-1" : "");
  if (machine->drives[0].loaded || machine->drives[1].loaded) message += "; the disks stay in their drives";
  for (const std::string& note : notes) message += "; " + note;
  return true;
}

void Session::saveSnapshot() {
  std::string message;
  saveSnapshotNow(*machine, message, &lastSnapshot);
  status.showMessage(message);
}

void Session::chooseSnapshot() {
  std::string chosen;
  // Without a chosen file nothing changes and no message is shown.
  if (!chooseSnapshotFile(host, lastSnapshot, chosen)) return;
  std::string message;
  const bool loaded = loadSnapshot(chosen, message);
  status.showMessage(loaded ? message : "Snapshot not loaded: " + message);
  Log::printf("ZUNO: %s\n", message.c_str());
}

bool Session::insertCartridge(const std::string& path, std::string& message) {
  const CpcModel running = machine->model;
  const bool plus = modelTraits(running).plus;
  CpcConfig config;
  // A Plus model keeps its model and its DDI-1 setting; any other becomes a 6128 Plus with ddi1
  // false. A CPC 464 with the DDI-1, for example, ends up as a 6128 Plus without that setting.
  config.model = plus ? running : CpcModel::cpc6128plus;
  config.ddi1 = plus && machine->ddi1;
  config.crtcType = machine->crtcType;
  config.trace = machine->trace;
  std::vector<std::string> notes;
  if (!readCartridge(path, config, message, &notes)) return false;
  inputRecording.noteCartridge(*machine, path, cartridgeImage(config, path));
  std::unique_ptr<Cpc> next = std::make_unique<Cpc>(config);
  for (int d = 0; d < 2; ++d) std::swap(next->drives[d], machine->drives[d]);
  // These are set before replaceMachine because machineChanged, called from it, shows this name
  // and would put the system cartridge's in place of an empty one.
  cartridge = config.cartridge;
  cartridgeShown = FileIo::baseName(path);
  replaceMachine(std::move(next));
  machine->reset();
  // Another model was logged as it came; the same model's new cartridge is told here.
  if (plus) Log::printf("CPC: cartridge %s\n", cartridgeShown.c_str());
  message = "Cartridge " + cartridgeShown + " in, the " + modelTraits(machine->model).name + " started from it";
  if (!plus)
    message += std::string(" (the ") + modelTraits(running).name + " has no cartridge port: this is a 6128 Plus now)";
  for (const std::string& note : notes) message += "; " + note;
  return true;
}

bool Session::fitExpansionRom(int slot, const std::string& path, std::vector<uint8_t> image, std::string& cause) {
  if (machine->plus) {
    cause = std::string("the ") + modelTraits(machine->model).name + " takes its ROMs from its cartridge";
    return false;
  }
  // Slot 0 is refused as well as anything from romSlots up, which also keeps the array indexing
  // below within bounds.
  if (slot < 1 || slot >= MemoryMap::romSlots) {
    cause = "there is no upper ROM slot " + std::to_string(slot) + " for an expansion ROM (1-15)";
    return false;
  }
  // The recording must get the image before it is moved into the configuration below, after which
  // the parameter no longer holds the ROM's bytes.
  inputRecording.noteExpansionRom(*machine, slot, path, image);
  CpcConfig fitted = machine->config();
  fitted.upperRoms[slot] = std::move(image);
  fitted.romFiles[slot] = path;
  std::unique_ptr<Cpc> next = std::make_unique<Cpc>(fitted);
  for (int d = 0; d < 2; ++d) std::swap(next->drives[d], machine->drives[d]);
  replaceMachine(std::move(next));
  // The new machine starts from reset with the ROM in its slot; disks and tape have been carried
  // over.
  machine->reset();
  return true;
}

bool Session::insertDisk(int drive, const char* path, std::string& cause) {
  // The model is checked here, so the disk shelf is not called for a machine without drives.
  if (machine->model == CpcModel::gx4000) {
    cause = "the GX4000 has no disk drive";
    return false;
  }
  return diskShelf.insertDisk(*machine, drive, path, cause);
}
