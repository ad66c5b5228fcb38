/*
 * Recognition and opening both try the CDT/TZX, CSW and WAV signatures in that order, then turn to
 * the name. A name alone makes looksLikeTape true but never yields a reader: openTape then returns
 * null and uses the extension just to word the error.
 */
#include "formats/tape/tape_file.h"

#include <algorithm>
#include <cctype>

#include "formats/tape/csw_tape.h"
#include "formats/tape/tzx_tape.h"
#include "formats/tape/wav_tape.h"

namespace {

std::string lowerExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of('/');
  // A dot before the last slash belongs to a directory: "tapes.v2/side1" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = name.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
  // unsigned char parameter.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

bool isTapeName(const std::string& name) {
  const std::string extension = lowerExtension(name);
  return extension == "cdt" || extension == "tzx" || extension == "csw" || extension == "wav";
}

bool looksLikeTape(const uint8_t* data, std::size_t size, const std::string& name) {
  return looksLikeTzx(data, size) || looksLikeCsw(data, size) || looksLikeWav(data, size) || isTapeName(name);
}

std::unique_ptr<Tape> openTape(std::vector<uint8_t> bytes, const std::string& name, std::string& error) {
  const uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  // The bytes are moved only in a branch that returns, so data stays valid for the checks that
  // follow.
  if (looksLikeTzx(data, size)) return openTzxTape(std::move(bytes), error);
  if (looksLikeCsw(data, size)) return openCswTape(std::move(bytes), error);
  if (looksLikeWav(data, size)) return openWavTape(std::move(bytes), error);
  // The first bytes say nothing: the name's extension tells what the file
  // was meant to be, and so what is wrong with it.
  const std::string extension = lowerExtension(name);
  // Eight or nine bytes with a good signature went to openTzxTape above, which reports the cut
  // header itself.
  if (extension == "cdt" || extension == "tzx")
    error = size < 10 ? "the file is too short for a CDT/TZX header"
                      : "it does not begin with the CDT/TZX header (\"ZXTape!\")";
  else if (extension == "csw") error = "it does not begin with the CSW header (\"Compressed Square Wave\")";
  else if (extension == "wav") error = "it does not begin as a WAV file does (\"RIFF\" ... \"WAVE\")";
  else error = "it is not a tape file (CDT, TZX, CSW or WAV)";
  return nullptr;
}
