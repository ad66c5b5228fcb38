// zuno-batch video steps: reading the screen as text and taking screenshots.
//
//   --until TEXT        emulates frames until the screen text contains TEXT;
//                       fails after 3000 frames
//   --text              prints the screen text, one line per character row
//   --expect TEXT       fails unless the screen text contains TEXT
//   --screenshot FILE   writes the 800x600 picture of the last frame as PNG
//
// A failed expectation prints the screen text to standard error. Frames are
// drawn only when a screenshot will look at them.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "frontend/screen_text.h"

namespace {

constexpr int untilFrameLimit = 3000;

void printScreenTo(BatchContext& context, std::FILE* out) {
  for (const std::string& line : screenTextLines(context.loop.cpc(), context.loop.renderer.mode))
    std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

bool screenContains(BatchContext& context, const char* text) {
  return screenText(context.loop.cpc(), context.loop.renderer.mode).find(text) != std::string::npos;
}

int untilStep(BatchContext& context, const char* argument) {
  // Any of these frames may be the one the text appears in, so when a
  // screenshot follows each is drawn.
  const bool draw = batchPictureWanted(context);
  for (int frame = 0;; ++frame) {
    if (screenContains(context, argument)) return batchOk;
    if (frame == untilFrameLimit || context.quit) break;
    if (!batchFrame(context, draw)) context.quit = true;
  }
  std::fprintf(stderr, "zuno-batch: \"%s\" did not appear on the screen within %d frames\n", argument,
               untilFrameLimit);
  printScreenTo(context, stderr);
  return batchFailed;
}

int textStep(BatchContext& context, const char*) {
  printScreenTo(context, stdout);
  return batchOk;
}

int expectStep(BatchContext& context, const char* argument) {
  if (screenContains(context, argument)) return batchOk;
  std::fprintf(stderr, "zuno-batch: expected \"%s\" on the screen, which shows:\n", argument);
  printScreenTo(context, stderr);
  return batchFailed;
}

// Writes the frame buffer as an 8-bit palette PNG; false on any failure.
bool writePng(const char* path, const HeadlessHost& host) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return false;
  }

  // Everything libpng needs is prepared before setjmp, so that a longjmp
  // leaves nothing behind but what the error branch frees.
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    // The 0-63 levels of the palette scaled to 0-255 (63 -> 255, 32 -> 130).
    auto scale = [](uint8_t level) { return static_cast<png_byte>((level * 255 + 31) / 63); };
    colours[i].red = scale(host.palette[i][0]);
    colours[i].green = scale(host.palette[i][1]);
    colours[i].blue = scale(host.palette[i][2]);
  }
  std::vector<png_bytep> rows(screenHeight);
  for (int y = 0; y < screenHeight; ++y)
    rows[y] = const_cast<png_bytep>(&host.frame[static_cast<std::size_t>(y) * screenWidth]);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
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
  return std::fclose(file) == 0;
}

int screenshotStep(BatchContext& context, const char* argument) {
  // A frame that was presented without drawing (emulated by a step that did
  // not know a screenshot would follow) is drawn now from the colours it
  // started with, exactly as it would have been drawn then.
  Renderer& renderer = context.loop.renderer;
  if (!renderer.lastFrameDrawn) renderer.redrawLastFrame();
  if (!writePng(argument, context.host)) {
    std::fprintf(stderr, "zuno-batch: cannot write the screenshot %s\n", argument);
    return batchUsage;
  }
  return batchOk;
}

}  // namespace

bool batchPictureWanted(const BatchContext& context) {
  for (const auto& [name, argument] : context.remaining) {
    if (name == "--screenshot") return true;
    if (name == "--frames" || name == "--until") return false;
  }
  return false;
}

const BatchStep videoSteps[] = {
  {"--until", true, "TEXT: emulate until the screen shows TEXT (fails after 3000 frames)", untilStep},
  {"--text", false, ": print the screen as text, one line per character row", textStep},
  {"--expect", true, "TEXT: fail unless the screen shows TEXT", expectStep},
  {"--screenshot", true, "FILE.png: write the picture of the last frame as a PNG file", screenshotStep},
  {nullptr, false, nullptr, nullptr},
};
