// zuno-batch video steps: reading the screen as text and taking screenshots.
//
//   --until TEXT        emulates frames until the screen text contains TEXT;
//                       fails after 3000 frames
//   --text              prints the screen text, one line per character row
//   --expect TEXT       fails unless the screen text contains TEXT
//   --screenshot FILE   writes the 800x600 picture of the last frame as PNG
//   --video FILE        from here on every frame emulated goes into FILE
//                       (Matroska: FFV1 pictures at 50 frames a second, the
//                       sound as 16-bit PCM at 44,100 Hz), until --video-end
//                       or the end of the run
//   --video-end         completes the video and gives it its name
//
// A failed expectation prints the screen text to standard error. Frames are
// drawn only when a screenshot will look at them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "frontend/files/log.h"
#include "frontend/video/png_file.h"
#include "frontend/video/screen_text.h"

namespace {

constexpr int untilFrameLimit = 3000;

void printScreenTo(BatchContext& context, std::FILE* out) {
  for (const std::string& line : screenTextLines(context.loop.cpc(), context.loop.renderer().mode))
    std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

bool screenContains(BatchContext& context, const char* text) {
  return screenText(context.loop.cpc(), context.loop.renderer().mode).find(text) != std::string::npos;
}

int untilStep(BatchContext& context, const char* argument) {
  // Any of these frames may be the one the text appears in, so when a
  // screenshot follows each is drawn.
  const bool draw = batchPictureWanted(context);
  for (int frame = 0;; ++frame) {
    if (screenContains(context, argument) || context.breakHit) return batchOk;
    if (batchStopSignal()) return batchOk;
    if (frame == untilFrameLimit || context.quit) break;
    if (!batchFrame(context, draw)) context.quit = true;
  }
  std::fprintf(stderr, "zuno-batch: \"%s\" did not appear on the screen within %d frames\n", argument, untilFrameLimit);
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

int screenshotStep(BatchContext& context, const char* argument) {
  // A frame that was presented without drawing (emulated by a step that did
  // not know a screenshot would follow) is drawn now from the colours it
  // started with, exactly as it would have been drawn then.
  Renderer& renderer = context.loop.renderer();
  if (!renderer.lastFrameDrawn) renderer.redrawLastFrame();
  std::string cause;
  if (!writeScreenPng(context.host, argument, cause)) {
    std::fprintf(stderr, "zuno-batch: cannot write the screenshot %s: %s\n", argument, cause.c_str());
    return batchUsage;
  }
  return batchOk;
}

int videoStep(BatchContext& context, const char* argument) {
  if (context.video.isOpen() && !batchEndVideo(context)) return diskNotSavedStatus;
  Psg& psg = context.loop.cpc().psg;
  // The sound chip generates at the WAV recording's rate; a run without one
  // starts it now.
  if (!psg.generating()) {
    psg.setSoundOutput(WavWriter::defaultRate, context.mono);
    psg.clearSamples();
  }
  if (!context.video.open(argument, WavWriter::defaultRate)) {
    std::fprintf(stderr, "zuno-batch: %s\n", context.video.message().c_str());
    return batchUsage;
  }
  return batchOk;
}

int videoEndStep(BatchContext& context, const char*) {
  if (!context.video.isOpen()) {
    std::fprintf(stderr, "zuno-batch: --video-end: no video is being recorded (--video FILE starts one)\n");
    return batchUsage;
  }
  return batchEndVideo(context) ? batchOk : diskNotSavedStatus;
}

}  // namespace

void batchVideoFrame(BatchContext& context) {
  VideoWriter& video = context.video;
  if (!video.isOpen()) return;
  const Psg& psg = context.loop.cpc().psg;
  if (video.frame(context.host, psg.generating() ? psg.samples() : nullptr, psg.sampleFrames())) return;
  std::fprintf(stderr, "zuno-batch: %s\n", video.message().c_str());
  video.close();
  context.videoFailed = true;
}

bool batchEndVideo(BatchContext& context) {
  VideoWriter& video = context.video;
  if (!video.isOpen()) return true;
  // zuno-batch keeps no pace, so frames waiting for the coder cost only time.
  const uint64_t frames = video.framesTaken, waited = video.framesWaited;
  const double coding = video.codingSeconds();
  if (!video.close()) {
    std::fprintf(stderr, "zuno-batch: %s\n", video.message().c_str());
    return false;
  }
  Log::printf("ZUNO: video %s: %llu frames (%llu waited for the coder), %.2f ms of coding a frame\n",
              video.path().c_str(), static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(waited), frames ? coding * 1000 / static_cast<double>(frames) : 0.0);
  return true;
}

const BatchStep videoSteps[] = {
    {"--until", true, "TEXT: emulate until the screen shows TEXT (fails after 3000 frames)", untilStep},
    {"--text", false, ": print the screen as text, one line per character row", textStep},
    {"--expect", true, "TEXT: fail unless the screen shows TEXT", expectStep},
    {"--screenshot", true, "FILE.png: write the picture of the last frame as a PNG file", screenshotStep},
    {"--video", true,
     "FILE.mkv: record every frame from now on, picture and sound, into a video (FFV1 and PCM in Matroska)",
     videoStep},
    {"--video-end", false, ": complete the video that --video started", videoEndStep},
    {nullptr, false, nullptr, nullptr},
};
