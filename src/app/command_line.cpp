/*
 * Reads a decimal count, testing the bound before each multiplication so that n never wraps; value
 * is written only on success.
 */
#include "app/command_line.h"

bool parseCount(const char* text, unsigned long max, unsigned long& value) {
  if (!text || !*text) return false;
  unsigned long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const unsigned long digit = static_cast<unsigned long>(*p - '0');
    // With max 8, "10" fails at its second digit, as 1 > (8 - 0) / 10.
    if (digit > max || n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}
