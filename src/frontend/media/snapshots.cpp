#include "frontend/media/snapshots.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <memory>
#include <utility>

#include "frontend/files/file_io.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/host.h"
#include "frontend/host/log.h"
#include "frontend/files/open_file.h"
#include "machine/snapshot.h"

namespace {

// The largest SNA file worth reading: a header, 576 KB of memory stored
// plainly, and room for chunks.
constexpr std::size_t maxSnapshotBytes = 256 + 9 * 65536 + 65536;

}  // namespace

bool saveSnapshotFile(const Cpc& cpc, const std::string& path, std::string& error) {
  return FileIo::writeFileAtomically(path, writeSna(takeSnapshot(cpc)), error);
}

bool loadSnapshotFile(FrameLoop& loop, const std::string& path, std::string& message) {
  std::vector<uint8_t> bytes;
  std::string cause;
  if (!readRegularFile(path.c_str(), maxSnapshotBytes + 1, bytes, cause)) {
    message = path + " cannot be read: " + cause;
    return false;
  }
  if (bytes.size() > maxSnapshotBytes) {
    message = path + " is not a snapshot: it is larger than any SNA file can be";
    return false;
  }
  SnaFile snapshot;
  const SnaResult parsed = parseSna(bytes.data(), bytes.size(), snapshot);
  if (!parsed.ok) {
    message = path + " cannot be loaded: " + parsed.error;
    return false;
  }

  // A machine of its own first, of the model the snapshot was taken on: the
  // running one stays as it is unless the snapshot can be used.
  Cpc& running = loop.cpc();
  std::string error;
  std::vector<std::string> notes = parsed.notes;
  const CpcModel runningModel = running.model;
  const bool runningDdi1 = running.ddi1;
  CpcModel model = runningModel;
  bool ddi1 = runningDdi1;
  if (!snapshotMachine(snapshot, running.config(), model, ddi1, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  std::unique_ptr<Cpc> loaded;
  if (model == runningModel && ddi1 == runningDdi1) {
    loaded = std::make_unique<Cpc>(running.config());
  } else {
    loaded = loop.buildMachine(model, ddi1, error);
    if (!loaded) {
      message = path + " cannot be loaded: it was taken on a " + modelTraits(model).name + ", and " + error;
      return false;
    }
  }
  if (!restoreSnapshot(*loaded, snapshot, error, notes)) {
    message = path + " cannot be loaded: " + error;
    return false;
  }
  for (int d = 0; d < 2; ++d) std::swap(loaded->drives[d], running.drives[d]);
  loop.replaceMachine(std::move(loaded));

  message = "Snapshot " + path + " loaded";
  if (model != runningModel || ddi1 != runningDdi1)
    message += std::string(" on a ") + modelTraits(model).name + (ddi1 ? " with the DDI-1" : "");
  const bool disks = loop.cpc().drives[0].loaded || loop.cpc().drives[1].loaded;
  if (disks) message += "; the disks stay in their drives";
  for (const std::string& note : notes) message += "; " + note;
  return true;
}

std::string newSnapshotPath(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0775) != 0 && errno != EEXIST) {
    error = "the folder " + folder + " cannot be created: " + std::strerror(errno);
    return "";
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/zuno-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    const std::string path = n == 1 ? base + ".sna" : base + "-" + std::to_string(n) + ".sna";
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) return path;
  }
  error = "no free file name for a snapshot in " + folder;
  return "";
}

bool isSnapshotFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  return readRegularFile(path.c_str(), 8, head, cause) && looksLikeSna(head.data(), head.size());
}

// ---------------------------------------------------------------------------
// F7 and F8 in the program

namespace {
constexpr const char* snapshotFolder = "SNA";
constexpr const char* snapshotPatterns = "*.[sS][nN][aA]";
}  // namespace

void FrameLoop::saveSnapshot() {
  std::string error;
  const std::string path = newSnapshotPath(snapshotFolder, error);
  if (!path.empty() && saveSnapshotFile(*machine, path, error)) {
    showMessage("Snapshot saved as " + path);
    Log::printf("ZUNO: snapshot saved as %s\n", path.c_str());
    return;
  }
  showMessage("Snapshot not saved: " + error);
  Log::printf("ZUNO: snapshot not saved: %s\n", error.c_str());
}

void FrameLoop::chooseSnapshot() {
  std::error_code ignored;
  const std::string start = std::filesystem::is_directory(snapshotFolder, ignored) ? "SNA/" : "";
  std::string chosen;
  if (host().fileSelect("Load a snapshot", start, snapshotPatterns, chosen)) {
    std::string message;
    const bool loaded = loadSnapshotFile(*this, chosen, message);
    showMessage(loaded ? message : "Snapshot not loaded: " + message);
    Log::printf("ZUNO: %s\n", message.c_str());
  }
  ignoreHeldInput();
}
