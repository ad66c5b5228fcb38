// CprFile: a CPC Plus cartridge file (.cpr), its ROM pages as a plain
// structure; parseCpr reads one. Nothing here knows the machine: which page
// goes where is the cartridge port's business.
//
// A CPR file is a RIFF file of form "AMS!": "RIFF", the form's length (4
// bytes, little-endian: the bytes after this field), "AMS!", then chunks,
// each a 4-byte id, a 4-byte little-endian length and that many bytes (a
// chunk of odd length is followed by a pad byte, as RIFF has it).
//
//   chunk     holds
//   cb00 ...  page 0 ... 31 of the cartridge, 16 KB each; a shorter page is
//   cb31      filled out with 0xFF (what an unprogrammed ROM reads)
//   other     ("fmt " and any other) skipped
//
// Reading: the chunks are read up to the end of the form or of the file,
// whichever comes first (a form length that claims more than the file holds
// gets a note; a file whose pages are all there plays all the same). A file
// is refused, with its cause and `out` untouched, when it is not a RIFF
// "AMS!" file, a chunk reaches past the end of the file, a page is longer
// than 16 KB, a page number is past 31 or given twice, or when it holds no
// page 0 (where the cartridge starts). Pages not in the file stay empty.
// Memory used: at most the 32 pages (512 KB), never more than the pages the
// file holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CprFile {
  static constexpr std::size_t pageSize = 16384;
  static constexpr int maxPages = 32;

  // The pages by number: 16 KB each, or empty when the file holds no such page.
  std::array<std::vector<uint8_t>, maxPages> pages;

  // How many pages the file held.
  int pageCount() const;
};

struct CprResult {
  bool ok = false;
  std::string error;               // why the file was refused
  std::vector<std::string> notes;  // what was read but is worth saying
};

// Whether the bytes begin as a CPR file does: "RIFF", 4 bytes, "AMS!".
bool looksLikeCpr(const uint8_t* data, std::size_t size);

CprResult parseCpr(const uint8_t* data, std::size_t size, CprFile& out);
