// Opening a tape file: the reader its first bytes call for (tape.h lists
// them), or failing that the one its name's extension names, to say what is
// wrong with it. The readers know nothing of one another's formats but the
// CSW data a CDT/TZX file may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/tape/tape.h"

// The tape in a file's bytes; name is only looked at for its extension when
// the bytes do not say what they are. Null, with the cause in error, when
// the bytes are no tape ZUNO can play.
std::unique_ptr<Tape> openTape(std::vector<uint8_t> bytes, const std::string& name, std::string& error);

// Whether a file is meant as a tape: its first bytes are a CDT/TZX, CSW or
// WAV header, or its name ends in .cdt, .tzx, .csw or .wav (any case).
bool isTapeName(const std::string& name);
bool looksLikeTape(const uint8_t* data, std::size_t size, const std::string& name);
