#include "frontend/video/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/host/host.h"
#include "frontend/files/open_file.h"
#include "frontend/video/renderer.h"

namespace {

// Encodes the picture into an open file; false on any libpng failure.
bool encode(Host& host, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Everything libpng needs is prepared before setjmp, so that a longjmp
  // leaves nothing behind but what the error branch frees.
  png_color colours[256] = {};
  for (int i = 0; i < 32; ++i) {
    // The 0-63 levels scaled to 0-255 (63 -> 255, 32 -> 130).
    auto scale = [](uint8_t level) { return static_cast<png_byte>((level * 255 + 31) / 63); };
    colours[i].red = scale(Renderer::palette[i][0]);
    colours[i].green = scale(Renderer::palette[i][1]);
    colours[i].blue = scale(Renderer::palette[i][2]);
  }
  std::vector<png_bytep> rows(screenHeight);
  for (int y = 0; y < screenHeight; ++y) rows[y] = host.screenLine(y);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Writes the picture into a new temporary file in folder; its name in tmp.
bool writeTemporary(Host& host, const std::string& folder, std::string& tmp, std::string& cause) {
  std::string templ = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + ".zuno-picture-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    cause = openErrorCause(errno);
    return false;
  }
  tmp = name.data();
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    cause = std::strerror(errno);
    ::close(fd);
    unlink(tmp.c_str());
    return false;
  }
  const bool encoded = encode(host, file);
  const bool flushed = std::fflush(file) == 0 && fsync(fd) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !flushed || !closed) {
    cause = !encoded ? "the picture could not be encoded" : std::strerror(flushed ? errno : flushError);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool writeScreenPng(Host& host, const std::string& path, std::string& cause) {
  std::string tmp;
  if (!writeTemporary(host, folderOf(path), tmp, cause)) return false;
  chmod(tmp.c_str(), 0644);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    cause = openErrorCause(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool saveNewScreenshot(Host& host, const std::string& folder, std::string& name, std::string& cause) {
  std::string tmp;
  if (!writeTemporary(host, folder, tmp, cause)) return false;
  chmod(tmp.c_str(), 0644);
  const std::string prefix = folder.empty() || folder == "." ? "" : folder + (folder.back() == '/' ? "" : "/");
  for (int n = 1; n <= 9999; ++n) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "zuno-%04d.png", n);
    const std::string path = prefix + candidate;
    // A hard link is made only where no file of that name exists: nothing
    // is ever replaced, even by a second program saving at the same moment.
    if (link(tmp.c_str(), path.c_str()) == 0) {
      unlink(tmp.c_str());
      name = candidate;
      return true;
    }
    if (errno != EEXIST) {
      cause = openErrorCause(errno);
      unlink(tmp.c_str());
      return false;
    }
  }
  unlink(tmp.c_str());
  cause = "zuno-0001.png to zuno-9999.png all exist already";
  return false;
}
