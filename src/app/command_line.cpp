/*
 * Turns command-line text into values, scanning left to right and giving up at the first character
 * that does not fit.
 */
#include "app/command_line.h"

bool parseCount(const char* text, unsigned long max, unsigned long& value) {
  if (!text || !*text) return false;
  unsigned long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const unsigned long digit = static_cast<unsigned long>(*p - '0');
    // Tested before multiplying, so n can neither pass max nor wrap: with max 8, "10" fails at its
    // 0, since 1 > 8 / 10.
    if (digit > max || n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

bool unescapeTyped(const char* text, std::string& out, std::string& error) {
  out.clear();
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '\\') {
      const char next = p[1];
      switch (next) {
        case 'n': c = '\n'; break;
        case 'e': c = '\x1b'; break;
        case 't': c = '\t'; break;
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        // A lone backslash at the end lands here too.
        default:
          error = std::string("unknown escape '\\") + (next ? next : ' ') + "' (use \\n \\e \\t \\\\ \\\")";
          return false;
      }
      ++p;
    }
    out += c;
  }
  return true;
}
