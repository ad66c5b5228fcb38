/*
 * Turns a RecordingFile into the bytes of an input recording and back. After a magic and a 16-bit
 * version the format is a run of records, each a kind byte, a 32-bit length and a body. The writer
 * puts the starting state first, then the events and last the end record; the parser accepts
 * records in any order up to the end record, where it stops. Event bodies are written in
 * writeRecording() and read in readEvent(), so a change to one needs the same change in the other.
 */
#include "formats/recording/recording_file.h"

#include <zlib.h>

#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr uint8_t magic[8] = {'Z', 'U', 'N', 'O', 'R', 'E', 'C', 0x1A};
constexpr std::size_t headerSize = sizeof magic + 2;

// The length counts the body alone: an end record with its 12-byte body takes 17 bytes in the
// file.
void appendRecord(std::vector<uint8_t>& out, char kind, const std::vector<uint8_t>& body) {
  out.push_back(static_cast<uint8_t>(kind));
  appendLe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// The name has neither a length nor a terminator and runs to the end of the record, so an image
// must be the last thing in a body.
void appendImage(std::vector<uint8_t>& body, const RecordingFile::Image& image) {
  appendLe32(body, image.crc);
  appendLe32(body, image.size);
  body.insert(body.end(), image.name.begin(), image.name.end());
}

// An image's fields from the bytes [p, end): CRC, size, then the name.
bool readImage(const uint8_t* p, const uint8_t* end, RecordingFile::Image& image) {
  // Exactly 8 bytes are enough and give an empty name.
  if (end - p < 8) return false;
  image.crc = readLe32(p);
  image.size = readLe32(p + 4);
  image.name.assign(reinterpret_cast<const char*>(p + 8), static_cast<std::size_t>(end - p - 8));
  return true;
}

// In the switch, a case returns true once its body is accepted and breaks to the shared message
// otherwise. On failure the event may be partly filled; the caller discards it.
bool readEvent(const uint8_t* p, std::size_t length, RecordingFile::Event& event, std::string& cause) {
  // Frame (4), unit (8) and kind (1) make the 13 bytes that begin every event.
  if (length < 13) {
    cause = "an event record is too short";
    return false;
  }
  const uint8_t* end = p + length;
  event.frame = readLe32(p);
  event.unit = readLe64(p + 4);
  const uint8_t kind = p[12];
  p += 13;
  const std::size_t rest = static_cast<std::size_t>(end - p);
  using Kind = RecordingFile::EventKind;
  switch (kind) {
    case 'K':
      if (rest != 16) break;
      event.kind = Kind::matrix;
      std::memcpy(event.rows.data(), p, 16);
      return true;
    case 'R':
      if (rest != 0) break;
      event.kind = Kind::reset;
      return true;
    case 'I':
      // rest is tested before p[0] is read, as the body may be empty. The shortest valid one is 9
      // bytes: the drive, a CRC, a size and no name.
      if (rest < 1 || p[0] > 1 || !readImage(p + 1, end, event.disk.image)) break;
      event.kind = Kind::diskIn;
      event.disk.drive = p[0];
      return true;
    case 'J':
      if (rest != 1 || p[0] > 1) break;
      event.kind = Kind::diskOut;
      event.disk.drive = p[0];
      return true;
    case 'Q':
      if (rest != 8) break;
      event.kind = Kind::tapeWhere;
      event.number = readLe64(p);
      return true;
    case 'L':
      if (rest < 1 || p[0] > 1 || !readImage(p + 1, end, event.media)) break;
      event.kind = Kind::tapeIn;
      event.play = p[0] != 0;
      return true;
    case 'P':
    case 'O':
    case 'B':
    case 'X':
      if (rest != 0) break;
      // The cast relies on the enumerators having these letters as their values, as does the cast
      // that writes the kind in writeRecording().
      event.kind = static_cast<Kind>(kind);
      return true;
    case 'G':
      if (rest != 4) break;
      event.kind = Kind::tapeWind;
      event.number = readLe32(p);
      return true;
    case 'C':
      if (!readImage(p, end, event.media)) break;
      event.kind = Kind::cartridge;
      return true;
    case 'U':
      // The number must be from 1 to 15; 0 is refused.
      if (rest < 1 || p[0] < 1 || p[0] > 15 || !readImage(p + 1, end, event.media)) break;
      event.kind = Kind::expansionRom;
      event.number = p[0];
      return true;
    case 'N':
    case 'W':
      event.kind = kind == 'N' ? Kind::snapshot : Kind::rewound;
      // Takes whatever is left, even nothing, without looking inside it.
      event.sna.assign(p, end);
      return true;
    // An unknown event fails the whole recording, whereas an unknown record is skipped. The kind
    // is given as a number because the byte may not be printable.
    default: cause = "an event of an unknown kind (" + std::to_string(kind) + ")"; return false;
  }
  cause = std::string("an event '") + static_cast<char>(kind) + "' of the wrong size";
  return false;
}

}  // namespace

uint32_t recordingCrc(const uint8_t* data, std::size_t size) {
  uLong crc = crc32(0, nullptr, 0);
  while (size > 0) {
    // zlib takes the length as a uInt, which can be narrower than size_t, so the data go in pieces
    // of at most 1 GiB. Each call continues from the previous CRC, which gives the same result as
    // a single pass; 2.5 GiB take three calls.
    const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Checks nothing itself: events must already be in frame order and none later than endFrame, or
// parseRecording() will refuse the result.
std::vector<uint8_t> writeRecording(const RecordingFile& r) {
  std::vector<uint8_t> out(magic, magic + sizeof magic);
  appendLe16(out, RecordingFile::version);
  // Six bytes in the order parseRecording() reads them; it refuses any other length.
  appendRecord(out, 'M',
               {r.model, static_cast<uint8_t>(r.ddi1), r.crtcType, static_cast<uint8_t>(r.typing),
                static_cast<uint8_t>(r.fastTape), static_cast<uint8_t>(r.fastDisk)});
  for (const RecordingFile::Image& image : r.firmware) {
    std::vector<uint8_t> body;
    appendImage(body, image);
    appendRecord(out, 'F', body);
  }
  for (const RecordingFile::Disk& disk : r.disks) {
    std::vector<uint8_t> body{static_cast<uint8_t>(disk.drive)};
    appendImage(body, disk.image);
    appendRecord(out, 'D', body);
  }
  if (r.tapeAtStart) {
    std::vector<uint8_t> body;
    appendLe32(body, r.tape.image.crc);
    appendLe32(body, r.tape.image.size);
    // Position and play go between the size and the name, which must come last, so appendImage()
    // cannot be used here.
    appendLe64(body, r.tape.position);
    body.push_back(static_cast<uint8_t>(r.tape.play));
    body.insert(body.end(), r.tape.image.name.begin(), r.tape.image.name.end());
    appendRecord(out, 'T', body);
  }
  if (!r.snapshot.empty()) appendRecord(out, 'S', r.snapshot);
  for (const RecordingFile::Event& e : r.events) {
    std::vector<uint8_t> body;
    appendLe32(body, e.frame);
    appendLe64(body, e.unit);
    body.push_back(static_cast<uint8_t>(e.kind));
    switch (e.kind) {
      case RecordingFile::EventKind::matrix: body.insert(body.end(), e.rows.begin(), e.rows.end()); break;
      case RecordingFile::EventKind::reset: break;
      case RecordingFile::EventKind::diskIn:
        body.push_back(static_cast<uint8_t>(e.disk.drive));
        appendImage(body, e.disk.image);
        break;
      case RecordingFile::EventKind::diskOut: body.push_back(static_cast<uint8_t>(e.disk.drive)); break;
      case RecordingFile::EventKind::snapshot:
      case RecordingFile::EventKind::rewound: body.insert(body.end(), e.sna.begin(), e.sna.end()); break;
      case RecordingFile::EventKind::tapeWhere: appendLe64(body, e.number); break;
      case RecordingFile::EventKind::tapeIn:
        body.push_back(static_cast<uint8_t>(e.play));
        appendImage(body, e.media);
        break;
      case RecordingFile::EventKind::tapePlay:
      case RecordingFile::EventKind::tapeStop:
      case RecordingFile::EventKind::tapeRewind:
      case RecordingFile::EventKind::tapeOut: break;
      // Only the low 32 bits are stored, unlike tapeWhere, which keeps all 64.
      case RecordingFile::EventKind::tapeWind: appendLe32(body, static_cast<uint32_t>(e.number)); break;
      case RecordingFile::EventKind::cartridge: appendImage(body, e.media); break;
      case RecordingFile::EventKind::expansionRom:
        body.push_back(static_cast<uint8_t>(e.number));
        appendImage(body, e.media);
        break;
    }
    appendRecord(out, 'E', body);
  }
  std::vector<uint8_t> end;
  appendLe32(end, r.endFrame);
  appendLe64(end, r.endUnit);
  appendRecord(out, 'Z', end);
  return out;
}

bool parseRecording(const uint8_t* data, std::size_t size, RecordingFile& out, std::string& cause) {
  // The size is tested first, so that both the magic and the version lie inside the data.
  if (size < headerSize || std::memcmp(data, magic, sizeof magic) != 0) {
    cause = "it is not a ZUNO input recording (no \"ZUNOREC\" at its start)";
    return false;
  }
  const uint32_t version = readLe16(data + sizeof magic);
  if (version < RecordingFile::oldestVersion || version > RecordingFile::version) {
    cause = "it is a recording of version " + std::to_string(version) + ", this ZUNO reads versions " +
            std::to_string(RecordingFile::oldestVersion) + " to " + std::to_string(RecordingFile::version);
    return false;
  }
  // Filled in locally and moved to out only after the last check, so a failed parse leaves the
  // caller's recording as it was.
  RecordingFile r;
  bool machine = false, ended = false;
  std::size_t at = headerSize;
  // Anything after the end record is ignored.
  while (at < size && !ended) {
    if (size - at < 5) {
      cause = "it ends inside a record's header (cut short?)";
      return false;
    }
    const uint8_t kind = data[at];
    const uint32_t length = readLe32(data + at + 1);
    at += 5;
    // Compared with what is left instead of adding length to at, so that no sum can overflow.
    if (length > size - at) {
      cause = "a record runs past the end of the file (cut short?)";
      return false;
    }
    const uint8_t* p = data + at;
    // Moved on before the switch, so a record of unknown kind needs no code to be skipped.
    at += length;
    switch (kind) {
      case 'M':
        // The length is tested before the bytes are read. A second machine record would replace
        // the first, while a second tape record is refused.
        if (length != 6 || p[0] > 5 || p[2] > 1) {
          cause = "its machine record is damaged";
          return false;
        }
        r.model = p[0];
        r.ddi1 = p[1] != 0;
        r.crtcType = p[2];
        r.typing = p[3] != 0;
        r.fastTape = p[4] != 0;
        r.fastDisk = p[5] != 0;
        machine = true;
        break;
      case 'F': {
        RecordingFile::Image image;
        if (!readImage(p, p + length, image)) {
          cause = "a firmware record is too short";
          return false;
        }
        r.firmware.push_back(std::move(image));
        break;
      }
      case 'D': {
        RecordingFile::Disk disk;
        if (length < 1 || p[0] > 1 || !readImage(p + 1, p + length, disk.image)) {
          cause = "a disk record is damaged";
          return false;
        }
        disk.drive = p[0];
        r.disks.push_back(std::move(disk));
        break;
      }
      case 'T':
        // 4 + 4 + 8 + 1 = 17 bytes come before the name, which may be empty. The play byte must be
        // 0 or 1, unlike the machine flags, where any nonzero value counts as true.
        if (length < 17 || p[16] > 1 || r.tapeAtStart) {
          cause = "its record of the tape at the start is damaged";
          return false;
        }
        r.tapeAtStart = true;
        r.tape.image.crc = readLe32(p);
        r.tape.image.size = readLe32(p + 4);
        r.tape.position = readLe64(p + 8);
        r.tape.play = p[16] != 0;
        r.tape.image.name.assign(reinterpret_cast<const char*>(p + 17), length - 17);
        break;
      case 'S': r.snapshot.assign(p, p + length); break;
      case 'E': {
        RecordingFile::Event event;
        if (!readEvent(p, length, event, cause)) return false;
        // Several events may share a frame; only a lower frame than the previous event's is
        // refused. Units are not compared.
        if (!r.events.empty() && event.frame < r.events.back().frame) {
          cause = "its events go back in time (frame " + std::to_string(event.frame) + " after frame " +
                  std::to_string(r.events.back().frame) + ")";
          return false;
        }
        r.events.push_back(std::move(event));
        break;
      }
      case 'Z':
        if (length != 12) {
          cause = "its end record is damaged";
          return false;
        }
        r.endFrame = readLe32(p);
        r.endUnit = readLe64(p + 4);
        ended = true;
        break;
      default: break;  // a later version's record
    }
  }
  if (!machine) {
    cause = "it has no machine record";
    return false;
  }
  // A file cut exactly between two records passes both length checks above, and only the missing
  // end record shows it.
  if (!ended) {
    cause = "it has no end record (cut short?)";
    return false;
  }
  // Frames never decrease, so testing the last event covers them all. An event in endFrame itself
  // is accepted.
  if (!r.events.empty() && r.events.back().frame > r.endFrame) {
    cause = "it has events after its end";
    return false;
  }
  out = std::move(r);
  return true;
}
