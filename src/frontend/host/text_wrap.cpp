/*
 * Fills lines greedily, word by word, and asks the caller's width function about each candidate
 * before accepting it.
 */
#include "frontend/host/text_wrap.h"

std::vector<std::string> wrapText(const std::string& text, int maxWidth,
                                  const std::function<int(const std::string&)>& width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string::npos ? text.size() : space;
    std::string word = text.substr(at, end - at);
    at = end == text.size() ? end : end + 1;
    const std::string joined = line.empty() ? word : line + " " + word;
    if (width(joined) <= maxWidth) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // A word wider than the line on its own is cut where it must be.
    while (!word.empty() && width(word) > maxWidth) {
      // One character is taken even when it alone is too wide, else the word would never get
      // shorter. With width as length and maxWidth 5, "cdefghi" gives "cdefg" and leaves "hi" to
      // start the next line.
      std::size_t fit = 1;
      while (fit < word.size() && width(word.substr(0, fit + 1)) <= maxWidth) ++fit;
      lines.push_back(word.substr(0, fit));
      word.erase(0, fit);
    }
    line = word;
  }
  // Empty text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}
