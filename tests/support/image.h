// Pictures in the tests: PNG files (zuno-batch's --screenshot, F12) read
// back as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture, 8 bits per channel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3

  bool empty() const { return width <= 0 || height <= 0; }
  // The colour at (x, y) as 0xRRGGBB.
  uint32_t pixel(int x, int y) const;
  Image crop(int x, int y, int w, int h) const;
};

// Reads a PNG file (any colour type) into RGB; an empty image on failure.
Image readPng(const std::string& path);
