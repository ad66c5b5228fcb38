// RecordingFile: an input recording (.zrec), what a run of the machine was
// given, so that it can be run again exactly: the machine's starting point
// and every input it took, at the frame and the unit of time it took it.
//
// The CPC reads its keyboard (and the joysticks, on row 9 and row 6 of the
// same matrix) only through the matrix the PPI's port C selects a row of and
// the sound chip's port A reads (chips/keyboard.h); the front end changes the
// matrix only between frames. A recording therefore keeps the matrix's
// sixteen rows each time they change, at the frame before which they changed,
// and the emulator's own actions on the machine (reset, a disk put in or
// taken out, a snapshot loaded, a tape put in and the deck's keys, a
// cartridge put in, an expansion ROM fitted) at the frame before which they
// happened. The PC's timing (its keys, its ticks, fast loading) is in none
// of it. Files are named by their bytes' CRC-32 and size, so that a replay
// can tell it has the same ones.
//
// The file, all numbers low byte first:
//   magic "ZUNOREC" 0x1A, version (16 bits: 2; version 1, without the
//       tape, cartridge and ROM records, is read too)
//   records, each: kind (1 byte), length (32 bits), that many bytes
//     'M' machine: model (1 byte, CpcModel), DDI-1 (1), CRTC type (1),
//         typing mode (1), fast tape (1), fast disk (1)
//     'F' firmware image: CRC-32 (32 bits), size (32), its name (the rest:
//         "lower ROM", "upper ROM 7", "cartridge")
//     'D' disk at start: drive (1 byte), CRC-32 (32), size (32), file name (the rest)
//     'T' tape at start: CRC-32 (32), size (32), position (64: units of
//         tape played from its start), PLAY pressed (1), file name (the rest)
//     'S' snapshot the run started from: an SNA file (the rest)
//     'E' event: frame (32 bits), unit (64: the machine's time, from the
//         recording's start when it began from a snapshot), then by its
//         kind (1 byte): 'K' keyboard matrix (16 bytes, rows 0-15), 'R' reset,
//         'I' disk in (drive, CRC-32, size, file name), 'J' disk out (drive),
//         'N' snapshot loaded (an SNA file), 'W' the machine as the rewind
//         took it back (an SNA file; its sound goes on being made),
//         'Q' the tape as the rewind took it back (position, 64 bits),
//         'L' tape in (PLAY pressed (1), CRC-32, size, file name),
//         'P' PLAY pressed, 'O' STOP pressed, 'B' tape rewound, 'X' tape out,
//         'G' tape wound to a block (its number from 0, 32 bits),
//         'C' cartridge in (CRC-32 and size of its pages, each as its size
//         (32 bits) then its bytes; file name), 'U' expansion ROM fitted
//         (slot 1-15, CRC-32, size, file name)
//     'Z' end: frames run (32 bits), the last frame's unit (64)
// Events come in the order they happened (frames never going back). The
// reader refuses a file that is not one, is of another version, has a
// record running past its end, an unknown kind of event, events out of
// order, a record of a size its kind does not have, or no end record;
// records of unknown kinds are skipped (a later version's additions).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RecordingFile {
  static constexpr uint16_t version = 2;
  static constexpr uint16_t oldestVersion = 1;  // still read
  // A recording is read whole; larger files are refused before they are read.
  static constexpr std::size_t maxFileSize = 64u << 20;

  struct Image {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    bool operator==(const Image&) const = default;
  };
  struct Disk {
    int drive = 0;
    Image image;
    bool operator==(const Disk&) const = default;
  };
  enum class EventKind : uint8_t {
    matrix = 'K',
    reset = 'R',
    diskIn = 'I',
    diskOut = 'J',
    snapshot = 'N',
    rewound = 'W',
    tapeWhere = 'Q',
    tapeIn = 'L',
    tapePlay = 'P',
    tapeStop = 'O',
    tapeRewind = 'B',
    tapeOut = 'X',
    tapeWind = 'G',
    cartridge = 'C',
    expansionRom = 'U'
  };
  struct Event {
    uint32_t frame = 0;
    uint64_t unit = 0;
    EventKind kind = EventKind::matrix;
    std::array<uint8_t, 16> rows{};  // matrix
    Disk disk;                       // diskIn, diskOut (drive only)
    std::vector<uint8_t> sna;        // snapshot, rewound
    Image media;                     // tapeIn, cartridge, expansionRom
    uint64_t number = 0;             // tapeWhere: position; tapeWind: block; expansionRom: slot
    bool play = false;               // tapeIn
    bool operator==(const Event&) const = default;
  };
  struct TapeStart {
    Image image;
    uint64_t position = 0;
    bool play = false;
    bool operator==(const TapeStart&) const = default;
  };

  uint8_t model = 0;
  bool ddi1 = false;
  uint8_t crtcType = 0;
  bool typing = true;
  bool fastTape = true;
  bool fastDisk = true;
  std::vector<Image> firmware;
  std::vector<Disk> disks;
  bool tapeAtStart = false;
  TapeStart tape;  // when tapeAtStart
  std::vector<uint8_t> snapshot;  // empty: the run started from power-on
  std::vector<Event> events;
  uint32_t endFrame = 0;
  uint64_t endUnit = 0;

  bool operator==(const RecordingFile&) const = default;
};

// The file's bytes for a recording.
std::vector<uint8_t> writeRecording(const RecordingFile& recording);
// Reads a recording from a file's bytes; false with the cause (the output
// then untouched).
bool parseRecording(const uint8_t* data, std::size_t size, RecordingFile& out, std::string& cause);

// The CRC-32 of bytes (the one of ZIP and PNG), as the recording names images by.
uint32_t recordingCrc(const uint8_t* data, std::size_t size);
