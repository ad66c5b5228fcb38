// Symbols: the labels of a program, read from the text an assembler writes,
// and the numbers a person types for an address or a value.
//
// A symbols file has one label a line, in any of the forms the common
// assemblers write: "label = value", "label equ value", "label: EQU value"
// (pasmo's --equ output: "mul EQU 04178H"). Blank lines and comments
// (from ';') are skipped. A label is letters, digits, '_', '.', '$', '?' and
// '@', not starting with a digit.
//
// A number: &7F89, #7F89, $7F89, 0x7F89 (hexadecimal), 7F89H or 07F89H
// (hexadecimal with the H suffix; must start with a digit), or decimal
// digits; or a label. Values are 0 to 65535.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class Symbols {
public:
  // Adds the labels of a symbols file's text; false with the cause (the line
  // and what is wrong with it) on a line that is none of the forms. The
  // labels of the lines before it stay.
  bool read(std::string_view text, std::string& cause);
  void add(const std::string& label, uint16_t value);
  // The label of a value (the first in alphabetical order when several share
  // it), or null.
  const std::string* labelOf(uint16_t value) const;
  // The value of a label (case-sensitive), or false.
  bool valueOf(const std::string& label, uint16_t& value) const;
  std::size_t size() const { return byLabel.size(); }

private:
  std::map<std::string, uint16_t> byLabel;
  std::map<uint16_t, std::string> byValue;
};

// A number in one of the forms above, or a label of symbols (may be null).
// False, with the cause, when it is neither or does not fit 16 bits.
bool parseValue(std::string_view text, const Symbols* symbols, uint16_t& value, std::string& cause);

// Reads a symbols file (at most 16 MB) into symbols; false with the cause.
bool readSymbolsFile(const std::string& path, Symbols& symbols, std::string& cause);
