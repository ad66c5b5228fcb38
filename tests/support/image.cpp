/*
 * Keeps pictures as packed RGB rows, top row first, and fills them from PNG files through libpng's
 * simplified reader. A failed read or crop gives an empty picture, not an error.
 */
#include "support/image.h"

#include <png.h>

#include <cstring>
#include <utility>

uint32_t Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
}

Image Image::crop(int x, int y, int w, int h) const {
  Image out;
  // A rectangle not wholly inside is refused, not clipped: x 795 with w 10 in an 800 wide picture
  // gives an empty one.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return out;
  out.width = w;
  out.height = h;
  out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int row = 0; row < h; ++row)
    std::memcpy(&out.rgb[static_cast<std::size_t>(row) * w * 3],
                &rgb[(static_cast<std::size_t>(y + row) * width + x) * 3], static_cast<std::size_t>(w) * 3);
  return out;
}

Image readPng(const std::string& path) {
  Image out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, so that must be set first.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb = std::move(pixels);
  return out;
}
