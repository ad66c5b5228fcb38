/*
 * Turns assembler symbol text and typed numbers into 16-bit values, and keeps them in two maps:
 * label to value, and value to the one label shown for it. A file's bytes go from readSymbolsFile
 * to Symbols::read, which splits each line into label and value and passes them to add, the one
 * place here that changes the maps. parseValue serves typed input and shares the number and label
 * rules with the file reader. Failures return false with a cause, and user text quoted here in a
 * cause goes through shown first.
 */
#include "debug/symbols.h"

#include <cctype>
#include <vector>

#include "formats/open_file.h"

namespace {

constexpr std::size_t symbolsLimit = 16u << 20;

// The cast matters: std::isalpha is undefined for a negative char, which a byte of UTF-8 can be.
bool isLabelStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '?' || c == '@';
}
bool isLabelChar(char c) { return isLabelStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// A line or value of the user's as a message shows it: at most 80
// characters, each byte that is not printable ASCII (an escape sequence,
// a control code, a byte of UTF-8) shown as '?', and "..." for the rest.
std::string shown(std::string_view text) {
  constexpr std::size_t most = 80;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  out += text.size() > most ? "'..." : "'";
  return out;
}

// The result is a view into the same characters, so it lives only as long as they do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Leaves value untouched on failure. An empty string is no number, so a lone "&" is refused.
bool digitsIn(std::string_view digits, int base, uint16_t& value) {
  if (digits.empty()) return false;
  uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    // Testing after each digit keeps v from wrapping 32 bits however long the text is: "65536"
    // gives 6553 * 10 + 6 = 65536 and stops here, while leading zeros do no harm.
    if (v > 0xFFFF) return false;
  }
  value = static_cast<uint16_t>(v);
  return true;
}

// The first character picks the base and a prefix excludes the suffix: "&12H" fails because H is
// no hexadecimal digit.
bool numberIn(std::string_view t, uint16_t& value) {
  if (t.empty()) return false;
  if (t[0] == '&' || t[0] == '#' || t[0] == '$') return digitsIn(t.substr(1), 16, value);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return digitsIn(t.substr(2), 16, value);
  if (std::isdigit(static_cast<unsigned char>(t[0]))) {
    // The suffix is tested before decimal: "10H" gives 16, "10" gives 10.
    if (t.back() == 'h' || t.back() == 'H') return digitsIn(t.substr(0, t.size() - 1), 16, value);
    return digitsIn(t, 10, value);
  }
  return false;
}

// '$' may stand inside a label but not first, so no text can be both a label and a number such as
// "$7F89".
bool isLabel(std::string_view t) {
  if (t.empty() || !isLabelStart(t[0])) return false;
  for (char c : t)
    if (!isLabelChar(c)) return false;
  return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

void Symbols::add(const std::string& label, uint16_t value) {
  const auto old = byLabel.find(label);
  if (old != byLabel.end()) {
    const auto named = byValue.find(old->second);
    // When a label moves to another value, its old value must stop showing it; an entry that shows
    // a different label stays.
    if (named != byValue.end() && named->second == label) byValue.erase(named);
  }
  byLabel[label] = value;
  const auto named = byValue.find(value);
  // The smaller label wins whatever the order of adding: "loop" and then "again" at &4000 leaves
  // "again". The comparison is by character code, so capitals come before small letters.
  if (named == byValue.end() || label < named->second) byValue[value] = label;
}

// The pointer leads into the map itself, so a later add may change or erase what it points to.
const std::string* Symbols::labelOf(uint16_t value) const {
  const auto it = byValue.find(value);
  return it == byValue.end() ? nullptr : &it->second;
}

bool Symbols::valueOf(const std::string& label, uint16_t& value) const {
  const auto it = byLabel.find(label);
  if (it == byLabel.end()) return false;
  value = it->second;
  return true;
}

bool Symbols::read(std::string_view text, std::string& cause) {
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number in a cause matches the user's file.
    ++lineNumber;
    const std::size_t comment = line.find(';');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    // This also drops the carriage return of a file with CR LF line ends.
    line = trim(line);
    if (line.empty()) continue;

    // The label, then '=', ':' or blanks, then EQU or '=', then the value.
    std::size_t n = 0;
    while (n < line.size() && isLabelChar(line[n])) ++n;
    // "mul EQU 04178H" splits into label "mul" and rest "EQU 04178H", from which the value &4178
    // is read.
    const std::string_view label = line.substr(0, n);
    std::string_view rest = trim(line.substr(n));
    if (!rest.empty() && rest[0] == ':') rest = trim(rest.substr(1));
    if (!rest.empty() && rest[0] == '=') {
      rest = trim(rest.substr(1));
    } else if (rest.size() > 3 && equalsNoCase(rest.substr(0, 3), "equ") &&
               std::isspace(static_cast<unsigned char>(rest[3]))) {
      rest = trim(rest.substr(3));
    } else {
      cause = "line " + std::to_string(lineNumber) + " is not 'label = value' or 'label EQU value': " + shown(line);
      return false;
    }
    uint16_t value = 0;
    // The label is checked only now: the scan above also accepts a leading digit or no label at
    // all, as in "5 = 3" or "= 3".
    if (!isLabel(label) || !numberIn(rest, value)) {
      cause = "line " + std::to_string(lineNumber) + " has no label and value of 0 to 65535: " + shown(line);
      return false;
    }
    add(std::string(label), value);
  }
  return true;
}

bool parseValue(std::string_view text, const Symbols* symbols, uint16_t& value, std::string& cause) {
  const std::string_view t = trim(text);
  if (numberIn(t, value)) return true;
  if (symbols && isLabel(t) && symbols->valueOf(std::string(t), value)) return true;
  const std::string quoted = shown(t);
  // Text that begins like a number gets the message about numbers, even when it failed only by
  // being too large.
  if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '&' || t[0] == '#' || t[0] == '$'))
    cause = quoted + " is no number of 0 to 65535 (&7F89, #7F89, $7F89, 0x7F89, 7F89H or decimal)";
  else if (isLabel(t) && symbols) cause = "no label " + quoted + " in the symbols";
  else if (isLabel(t)) cause = quoted + " is a label, but no symbols were read (--symbols FILE)";
  else cause = quoted + " is no address or value (&7F89, #7F89, $7F89, 0x7F89, 7F89H, decimal or a label)";
  return false;
}

bool readSymbolsFile(const std::string& path, Symbols& symbols, std::string& cause) {
  std::vector<uint8_t> bytes;
  // One byte more than the limit is asked for, so that a file of exactly 16 MB can be told from a
  // larger one.
  if (!readRegularFile(path.c_str(), symbolsLimit + 1, bytes, cause)) return false;
  if (bytes.size() > symbolsLimit) {
    cause = "larger than 16 MB, no symbols file";
    return false;
  }
  return symbols.read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cause);
}
