#include "frontend/video/png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "frontend/files/file_io.h"
#include "frontend/host/host.h"

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Encodes the picture into bytes; false on any libpng failure.
bool encode(Host& host, std::vector<uint8_t>& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Everything libpng needs is prepared before setjmp, so that a longjmp
  // leaves nothing behind but what the error branch frees.
  // The host's palette as it shows the picture: the 32 hardware colours
  // (0-63 levels scaled, 63 -> 255, 32 -> 130) and a Plus's 12-bit colours.
  png_color colours[256] = {};
  for (int i = 0; i < 256; ++i) {
    uint8_t levels[3];
    host.colourLevels(i, levels);
    colours[i].red = levels[0];
    colours[i].green = levels[1];
    colours[i].blue = levels[2];
  }
  std::vector<png_bytep> rows(screenHeight);
  for (int y = 0; y < screenHeight; ++y) rows[y] = host.screenLine(y);
  bytes.clear();
  bytes.reserve(64 * 1024);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, appendBytes, flushNothing);
  png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeScreenPng(Host& host, const std::string& path, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (!encode(host, bytes)) {
    cause = "the picture could not be encoded";
    return false;
  }
  return FileIo::writeFileAtomically(path, bytes, cause);
}

bool saveNewScreenshot(Host& host, const std::string& folder, std::string& name, std::string& cause) {
  std::vector<uint8_t> bytes;
  if (!encode(host, bytes)) {
    cause = "the picture could not be encoded";
    return false;
  }
  const std::string prefix = folder.empty() || folder == "." ? "" : folder + (folder.back() == '/' ? "" : "/");
  for (int n = 1; n <= 9999; ++n) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "zuno-%04d.png", n);
    // Only a name where nothing exists is taken: nothing is ever replaced,
    // even by a second program saving at the same moment.
    bool exists = false;
    if (FileIo::createNewFile(prefix + candidate, bytes, cause, &exists)) {
      name = candidate;
      return true;
    }
    if (!exists) return false;
  }
  cause = "zuno-0001.png to zuno-9999.png all exist already";
  return false;
}
