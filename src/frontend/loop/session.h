// Session: the owner of the running machine and of what is put into it.
//
// It holds the machine (machine/cpc.h) and replaces it whole when the model
// changes: a snapshot taken on another model, the DDI-1 disk interface
// fitted to a 464. The new machine gets the old one's disks and tape, and the
// renderer follows it. It also keeps the media: the disks in the drives and
// their write-back (media/disk_shelf.h), the tape deck's use and its
// recording (tape_slot.h), and the snapshots saved and loaded (F7, F8).
//
// The firmware of another model is read from the folder the first came from.
//
// A CPC Plus starts from its cartridge: the session keeps the one in its
// port (a game's, or the system cartridge from the firmware folder), so
// that a machine rebuilt for a snapshot or the DDI-1 gets it too, and names
// it in the window title and the log. Putting a cartridge in (Ctrl+F8)
// builds the machine anew from it, as switching a Plus off and on with the
// new cartridge does; a classic model, which has no cartridge port, becomes
// a 6128 Plus. The GX4000 has no keyboard (only the joypads' keys reach its
// matrix: controls/keyboard_input.h), no cassette lines and no disk drive.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "formats/sna/sna_file.h"
#include "frontend/loop/recording.h"
#include "frontend/loop/rewind.h"
#include "frontend/loop/tape_slot.h"
#include "frontend/media/disk_shelf.h"
#include "machine/cpc.h"

class Host;
class KeyboardInput;
class Renderer;
class StatusDisplay;

class Session {
public:
  Session(Host& host, Renderer& renderer, StatusDisplay& status, KeyboardInput& input);

  // Makes the machine of config, its firmware read from firmwareFolder (where
  // another model's is read too), and has the renderer draw it. First the
  // temporary files a killed ZUNO left behind go from the folders new files
  // are made in (FileIo::removeLeftoverTemporaries). A Plus model's
  // cartridge is in config; cartridgeFile is where it came from ("": the
  // system cartridge of the firmware folder).
  void start(CpcConfig config, std::string firmwareFolder, const std::string& cartridgeFile = "");
  // At quit: changed disks written back (the disk shelf's writeBackAtQuit),
  // the tape's recording closed, the machine freed. False when a changed
  // disk could not be written to its own file or the recording could not
  // be written (see unsavedWork()).
  bool close();
  // What could not be saved at quit, a sentence each.
  std::vector<std::string> unsavedWork() const;

  Cpc& cpc() { return *machine; }
  bool hasMachine() const { return machine != nullptr; }
  // A machine of the given model, its firmware from the firmware folder (a
  // Plus model: the cartridge in the port, else the system cartridge); the
  // CRTC type and trace stay those of the running machine. Null with the cause.
  std::unique_ptr<Cpc> buildMachine(CpcModel model, bool ddi1, std::string& cause) const;
  // Runs another machine from now on; the tape stays in its deck and the
  // renderer follows it.
  void replaceMachine(std::unique_ptr<Cpc> next);
  // The renderer takes the machine's display list and colours (a Plus's
  // ASIC palette, a classic CPC's Gate Array inks).
  void attachRenderer();
  // Fits the DDI-1 disk interface to a 464 that has none: a machine like
  // the running one with it (AMSDOS from the firmware folder), the disks
  // kept in their drives, then reset, since AMSDOS starts only at a reset.
  // False with the cause when cpcados.rom cannot be loaded; the running
  // machine stays.
  bool fitDiskInterface(std::string& cause);

  // Ctrl+F8 with a cartridge: the machine built anew from the CPR file (or
  // the ZIP archive holding one) at path, the model kept when it is a Plus,
  // else the 6128 Plus; the disks stay in their drives, the tape in its
  // deck. False with one sentence naming the file and the cause, the
  // running machine untouched; message says what happened otherwise.
  bool insertCartridge(const std::string& path, std::string& message);
  // Shift+F4: an expansion ROM's image (read from path) fitted into upper
  // ROM slot 1-15 of a machine like the running one (its RAM, disks and tape
  // kept), then the reset at which the firmware starts its ROMs. False with
  // the cause on a Plus (its ROMs are its cartridge's).
  bool fitExpansionRom(int slot, const std::string& path, std::vector<uint8_t> image, std::string& cause);
  // The file name of the cartridge in the port ("" on a classic model).
  const std::string& cartridgeName() const { return cartridgeShown; }
  // The folder the firmware is read from.
  const std::string& firmwareFolder() const { return romFolder; }

  // Reads an SNA file into a new machine of the model it was taken on and,
  // when that succeeded, makes it the running machine, with the disks of
  // the old one in its drives. False with the cause in message (the running
  // machine untouched); on success message says what was loaded and any notes.
  bool loadSnapshot(const std::string& path, std::string& message);
  // The same with an SNA file's bytes (a recording's), named `what` in messages.
  bool loadSnapshotBytes(const std::vector<uint8_t>& bytes, const std::string& what, std::string& message);
  // F7: the machine saved into a new file in SNA/, said over the picture.
  void saveSnapshot();
  // F8: a snapshot chosen in the desktop's dialog (starting on the one saved
  // or loaded last) and loaded; what happened said over the picture.
  void chooseSnapshot();

  // A DSK file into drive 0 or 1 of the running machine (the disk shelf's
  // insertDisk); false with the cause (also on the GX4000, which has no drive).
  bool insertDisk(int drive, const char* path, std::string& cause);
  DiskShelf& disks() { return diskShelf; }
  TapeSlot& tape() { return tapeSlot; }
  // The machine's past, to go back in time (rewind.h).
  Rewind& rewind() { return past; }
  // The input recording or replay (recording.h); told of snapshots loaded.
  InputRecording& recording() { return inputRecording; }

private:
  void logModel() const;  // "CPC: model CPC 464 ..." into the log
  // What follows a new machine: the cartridge it holds named (or forgotten
  // on a classic model), the title told, the keyboard's joypad-only mode.
  void machineChanged();
  // A parsed snapshot made the running machine (loadSnapshot's second half).
  bool useSnapshot(const SnaFile& snapshot, std::vector<std::string>& notes, const std::string& path,
                   std::string& message);

  Host& host;
  Renderer& renderer;
  StatusDisplay& status;
  KeyboardInput& input;
  // The cartridge in a Plus's port (its pages; all empty: the system
  // cartridge, read from the firmware folder when needed) and its file name.
  std::array<std::vector<uint8_t>, CpcConfig::cartridgePages> cartridge;
  std::string cartridgeShown;
  std::unique_ptr<Cpc> machine;
  DiskShelf diskShelf;
  TapeSlot tapeSlot;
  Rewind past;
  InputRecording inputRecording;
  std::string recordingNotSaved;  // why the input recording could not be written at quit
  std::string romFolder = "ROM";  // where the firmware came from: another model's is read there too
  std::string lastSnapshot;       // saved or loaded last: where F8's dialog starts
};
