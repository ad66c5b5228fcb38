#include "frontend/media/snapshots.h"

#include <algorithm>

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "frontend/files/file_io.h"
#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "formats/open_file.h"
#include "frontend/files/zip_archive.h"
#include "machine/snapshot.h"

namespace {

// The largest SNA file worth reading: a header, 576 KB of memory stored
// plainly, and room for chunks.
constexpr std::size_t maxSnapshotBytes = 256 + 9 * 65536 + 65536;

}  // namespace

bool saveSnapshotFile(const Cpc& cpc, const std::string& path, std::string& error) {
  return FileIo::writeFileAtomically(path, writeSna(takeSnapshot(cpc)), error);
}

bool readSnapshotFile(const std::string& path, SnaFile& snapshot, std::vector<std::string>& notes,
                      std::string& message) {
  std::vector<uint8_t> bytes;
  std::string cause;
  if (Zip::isZipFile(path)) {
    Zip::Image image;
    if (!Zip::readImageFile(path, Zip::Kind::snapshot, image, message)) return false;
    bytes = std::move(image.bytes);
  } else if (!readRegularFile(path.c_str(), maxSnapshotBytes + 1, bytes, cause)) {
    message = path + " cannot be read: " + cause;
    return false;
  }
  if (bytes.size() > maxSnapshotBytes) {
    message = path + " is not a snapshot: it is larger than any SNA file can be";
    return false;
  }
  const SnaResult parsed = parseSna(bytes.data(), bytes.size(), snapshot);
  if (!parsed.ok) {
    message = path + " cannot be loaded: " + parsed.error;
    return false;
  }
  notes = parsed.notes;
  return true;
}

std::string newSnapshotPath(const std::string& folder, std::string& error) {
  return FileIo::newStampedPath(folder, ".sna", 1, "a snapshot", error);
}

bool isSnapshotFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  if (!readRegularFile(path.c_str(), 8, head, cause)) return false;
  if (looksLikeSna(head.data(), head.size())) return true;
  // An archive is a snapshot when a snapshot is the image it holds first
  // (no disk image, no tape).
  if (!Zip::looksLikeZip(head.data(), head.size())) return false;
  std::vector<Zip::Kind> kinds;
  return Zip::listKindsInFile(path, kinds) && !kinds.empty() &&
         std::find(kinds.begin(), kinds.end(), Zip::Kind::disk) == kinds.end() &&
         std::find(kinds.begin(), kinds.end(), Zip::Kind::tape) == kinds.end();
}

// ---------------------------------------------------------------------------
// F7 and F8 in the program

namespace {
constexpr const char* snapshotFolder = "SNA";
constexpr const char* snapshotPatterns = "*.[sS][nN][aA];*.[zZ][iI][pP]";
}  // namespace

bool saveSnapshotNow(const Cpc& cpc, std::string& message, std::string* savedAs) {
  std::string error;
  const std::string path = newSnapshotPath(snapshotFolder, error);
  if (!path.empty() && saveSnapshotFile(cpc, path, error)) {
    message = "Snapshot saved as " + path;
    Log::printf("ZUNO: snapshot saved as %s\n", path.c_str());
    if (savedAs) *savedAs = path;
    return true;
  }
  message = "Snapshot not saved: " + error;
  Log::printf("ZUNO: snapshot not saved: %s\n", error.c_str());
  return false;
}

std::string newestSnapshot(const std::string& folder) {
  std::error_code error;
  std::string newest;
  std::filesystem::file_time_type newestTime{};
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || strcasecmp(name.c_str() + name.size() - 4, ".sna") != 0) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    const auto time = entry.last_write_time(ignored);
    if (ignored) continue;
    // The newest; of two saved in the same moment, the later name.
    if (newest.empty() || time > newestTime || (time == newestTime && entry.path().string() > newest)) {
      newest = entry.path().string();
      newestTime = time;
    }
  }
  return newest;
}

bool chooseSnapshotFile(Host& host, const std::string& last, std::string& chosen) {
  // The dialog starts on the snapshot saved or loaded last, else on the
  // newest in SNA/: Return then loads the state the user most likely wants.
  std::error_code ignored;
  std::string start = last;
  if (start.empty() || !std::filesystem::is_regular_file(start, ignored)) start = newestSnapshot(snapshotFolder);
  if (start.empty()) start = std::filesystem::is_directory(snapshotFolder, ignored) ? "SNA/" : "";
  return host.fileSelect("Load a snapshot", start, snapshotPatterns, chosen);
}
