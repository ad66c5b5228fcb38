// Lines of text that fit a width: the overlay's messages wrapped to the
// picture, so that a long message (a file's path, a snapshot's notes) is
// read whole at any window size.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Breaks text into lines no wider than maxWidth as `width` measures them:
// at spaces where it can, inside a word only when the word alone is wider.
// Every character of the text (but the spaces a line breaks at) is kept.
std::vector<std::string> wrapText(const std::string& text, int maxWidth,
                                  const std::function<int(const std::string&)>& width);
