// What both programs' command lines share.
#pragma once

// A count on a command line: decimal digits only (no sign, no spaces), at
// most max. False for anything else.
bool parseCount(const char* text, unsigned long max, unsigned long& value);

#include <string>

// The text of a --type option with its escapes turned into characters:
// \n Return, \e Esc, \t Tab, \\ and \". False with the problem in error
// for an unknown escape.
bool unescapeTyped(const char* text, std::string& out, std::string& error);
