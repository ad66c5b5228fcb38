/*
 * Unpacks a cartridge held in memory into its numbered pages in one pass over the chunks. parseCpr
 * checks the header, walks the chunks with pageNumber deciding which are pages, and fills a local
 * CprFile that is moved to the caller only after the last check. Each failure leaves through
 * refuse.
 */
#include "formats/cpr/cpr_file.h"

#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr std::size_t headerSize = 12;  // "RIFF", length, "AMS!"
constexpr std::size_t chunkHeaderSize = 8;

// Builds a fresh result, so notes gathered before a refusal are dropped.
CprResult refuse(std::string error) {
  CprResult result;
  result.error = std::move(error);
  return result;
}

// The chunk id as text, unprintable bytes as '?'.
std::string shown(const uint8_t* id) {
  std::string text = "'";
  for (int i = 0; i < 4; ++i) text += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
  return text + "'";
}

// The page a "cbNN" id names (two decimal digits), or -1 for another chunk.
int pageNumber(const uint8_t* id) {
  if (id[0] != 'c' || id[1] != 'b' || id[2] < '0' || id[2] > '9' || id[3] < '0' || id[3] > '9') return -1;
  return (id[2] - '0') * 10 + (id[3] - '0');
}

}  // namespace

int CprFile::pageCount() const {
  int count = 0;
  for (const std::vector<uint8_t>& page : pages) count += !page.empty();
  return count;
}

bool looksLikeCpr(const uint8_t* data, std::size_t size) {
  // The size test comes first so that the comparisons stay inside the data; the length field
  // between the two texts is not judged here.
  return size >= headerSize && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "AMS!", 4) == 0;
}

CprResult parseCpr(const uint8_t* data, std::size_t size, CprFile& out) {
  if (size < headerSize) return refuse("it is too short for a cartridge (" + std::to_string(size) + " bytes)");
  if (!looksLikeCpr(data, size)) return refuse("it is not a CPC Plus cartridge (no RIFF \"AMS!\" header)");

  CprResult result;
  // The sum needs 64 bits: a claimed length of 0xFFFFFFFF plus 8 would wrap to 7 in 32.
  const uint64_t formEnd = 8 + static_cast<uint64_t>(readLe32(data + 4));
  std::size_t end = size;
  if (formEnd < size) end = static_cast<std::size_t>(formEnd);
  else if (formEnd > size)
    result.notes.push_back("the file says it holds " + std::to_string(formEnd) + " bytes but has " +
                           std::to_string(size) + ": read to its end");

  CprFile cartridge;
  // In the loop, at < end must be tested first: at may have passed end, and the unsigned end - at
  // would wrap.
  std::size_t at = headerSize;
  // A chunk may reach past the form's end (within the file): the reading ends there.
  while (at < end && end - at >= chunkHeaderSize) {
    const uint8_t* id = data + at;
    const uint64_t length = readLe32(data + at + 4);
    const std::size_t body = at + chunkHeaderSize;
    // Comparing with the bytes left avoids an overflowing sum; body cannot exceed size, since the
    // loop made sure of room for the chunk's header.
    if (length > size - body)
      return refuse("chunk " + shown(id) + " is cut short: it claims " + std::to_string(length) +
                    " bytes, the file has " + std::to_string(size - body) + " left");
    // Other chunks give -1, pass both page tests and are stepped over.
    const int page = pageNumber(id);
    if (page >= CprFile::maxPages)
      return refuse("chunk " + shown(id) + " names page " + std::to_string(page) +
                    ", past the 32 pages a cartridge has (cb00-cb31)");
    if (page >= 0) {
      if (length > CprFile::pageSize)
        return refuse("page " + std::to_string(page) + " holds " + std::to_string(length) +
                      " bytes, more than a 16 KB page");
      // A page once stored is never empty, even from a chunk of length 0, because it is filled to
      // full size below; emptiness thus marks the pages not yet seen.
      if (!cartridge.pages[page].empty()) return refuse("page " + std::to_string(page) + " is in the file twice");
      std::vector<uint8_t>& bytes = cartridge.pages[page];
      // The fill precedes the copy: a chunk of 8192 bytes leaves the upper half at 0xFF.
      bytes.assign(CprFile::pageSize, 0xFF);
      std::memcpy(bytes.data(), data + body, static_cast<std::size_t>(length));
    }
    // The next chunk, after the pad byte of an odd length (when there is one).
    at = body + static_cast<std::size_t>(length);
    // A body of 5 bytes at offset 20 ends at 25, and the next chunk starts at 26.
    if ((length & 1) && at < end) ++at;
  }
  if (cartridge.pages[0].empty()) return refuse("it holds no page 0 (chunk cb00), where a cartridge starts");
  if (at < end)
    result.notes.push_back(std::to_string(end - at) + " bytes after the last chunk, too few for another: skipped");
  out = std::move(cartridge);
  result.ok = true;
  return result;
}
