// What both programs' command lines share.
#pragma once

// A count on a command line: decimal digits only (no sign, no spaces), at
// most max. False for anything else.
bool parseCount(const char* text, unsigned long max, unsigned long& value);
