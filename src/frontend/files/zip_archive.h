// ZIP archives: the disk, tape or snapshot image inside a .zip, as people
// download CPC software, read without extracting anything to disk, and a
// changed disk written back into its archive.
//
// Reading (libzip, from the archive's bytes in memory). Each member is
// classed by its first bytes (a DSK header, "MV - SNA", a tape's signature:
// frontend/media and formats/tape/tape.h; a CPC Plus cartridge's RIFF
// "AMS!"), else by its extension (.dsk; .sna; .cdt .tzx .csw .wav; .cpr). An archive that holds several images gives, for a
// drive, the first disk image in name order (the message says how many
// other images it holds); for the tape deck the first tape; for a snapshot
// the first snapshot. Folders inside the archive count as part of names.
//
// Refused, with the cause, and nothing extracted (a member is inflated into
// memory only, never beyond the size checked here; members that are no
// image, a text or a picture, are looked at only for their first 256 bytes):
//   - a member larger than its kind can hold: a disk or a snapshot over
//     16 MB, a tape over 512 MB, a cartridge over 1 MB (as the archive's
//     directory states it);
//   - a member that inflates to more than its stated size, or to less;
//   - a compression ratio beyond reason: an image over 64 KB that would
//     inflate more than 1100 times over (Deflate itself never passes 1032);
//   - a member that is encrypted, stored with a method libzip cannot read,
//     or whose data are corrupt (a CRC error, a broken stream);
//   - an archive that is cut short or is no ZIP archive (its central
//     directory unreadable or inconsistent).
// The archive file itself is read whole, at most 1 GiB.
//
// Writing back: the new archive is built in memory from the archive's
// current bytes with the one member replaced (every other member kept as
// it was, unchanged entries copied without inflating them), and the caller
// writes it through the same atomic writer and checks as a DSK file. libzip
// reads the old archive and writes the new one through a source of our own
// (it is never handed memory it could free). An archive deleted meanwhile
// is made anew, holding the disk alone (newArchive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zip {

enum class Kind { other, disk, tape, snapshot, cartridge };

constexpr uint64_t diskLimit = uint64_t{16} << 20;
constexpr uint64_t snapshotLimit = uint64_t{16} << 20;
constexpr uint64_t tapeLimit = uint64_t{512} << 20;
constexpr uint64_t cartridgeLimit = uint64_t{1} << 20;  // 32 pages of 16 KB and the RIFF chunks around them
constexpr uint64_t archiveLimit = uint64_t{1} << 30;
constexpr uint64_t maxRatio = 1100;
constexpr uint64_t ratioFloor = 64 << 10;  // members smaller than this are not held to the ratio

// True when bytes begin as a ZIP archive does ("PK\3\4", or "PK\5\6" for an
// empty one).
bool looksLikeZip(const uint8_t* bytes, std::size_t size);
// True when the file at path is one (by its first bytes).
bool isZipFile(const std::string& path);

// What an image's first bytes and name say it is.
Kind kindOf(const uint8_t* start, std::size_t size, const std::string& name);
const char* kindName(Kind kind);  // "disk image", "tape", "snapshot", "cartridge"

struct Image {
  std::string member;  // its name in the archive: "GAME/GAME.DSK"
  Kind kind = Kind::other;
  std::vector<uint8_t> bytes;  // inflated
  std::size_t others = 0;      // images of any kind in the archive besides this one
};

// Reads the archive's bytes and takes out the first image of the kind
// wanted (Kind::other: a disk, else a tape, else a snapshot). False with
// the cause (naming the member where one is at fault).
bool readImage(const std::vector<uint8_t>& archive, Kind wanted, Image& image, std::string& cause);
// The same from the archive file at path; the cause then names the file.
bool readImageFile(const std::string& path, Kind wanted, Image& image, std::string& cause);

// The kinds of images the archive holds, for telling what an archive on the
// command line is; false with the cause when it cannot be read.
bool listKinds(const std::vector<uint8_t>& archive, std::vector<Kind>& kinds, std::string& cause);
// The same of the archive file at path (read whole, up to archiveLimit);
// false when it cannot be read or is no archive.
bool listKindsInFile(const std::string& path, std::vector<Kind>& kinds);

// The archive with the member replaced by bytes (the others kept); false
// with the cause. The archive's bytes are only read.
bool replaceMember(const std::vector<uint8_t>& archive, const std::string& member, const std::vector<uint8_t>& bytes,
                   std::vector<uint8_t>& result, std::string& cause);
// A new archive holding bytes as its only member; false with the cause.
bool newArchive(const std::string& member, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& result,
                std::string& cause);

// A message for an image taken from an archive: "game.zip: GAME.DSK (the
// archive holds 2 other images)".
std::string describe(const std::string& path, const Image& image);

}  // namespace Zip
