/*
 * Codes 800x600 palette pictures and 16-bit stereo sound into a Matroska file on a second thread.
 * open() builds the FFmpeg side and starts that thread last; frame() fills the slot at head on the
 * caller's thread, and work() codes the slots in the same order from its own tail. The mutex
 * guards the queue count and the flags, while a slot's contents are used outside it by whichever
 * side the count gives it to. close() lets the queue drain and joins the thread before it calls
 * the coder itself, so the two threads never use the coder at once.
 */
#include "frontend/video/video_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "frontend/files/file_io.h"
#include "frontend/host/host.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

// av_strerror writes a generic text even for a code it does not know, so the result is usable in a
// message either way.
std::string avCause(int code) {
  char words[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, words, sizeof words);
  return words;
}

double clockSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// FFmpeg's side of a recording: the container, the two coders and their
// frames, the file they grow in.
struct VideoWriter::Coder {
  // Members are destroyed after the destructor's body, so FFmpeg's own handle on the file is
  // closed before this one goes.
  FileIo::StreamFile file;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  // Counts pictures, in ticks of 1/50 s.
  int64_t videoPts = 0;
  // Counts sound frames, in ticks of 1/sampleRate s; it moves by what was coded, not by the
  // picture count.
  int64_t audioPts = 0;
  int silentFrames = 0;  // a silent frame's length in sound frames

  // Works from any half-built state, as open() can fail at each step: FFmpeg's free functions
  // accept null. The output handle is closed here because avformat_free_context leaves it open.
  ~Coder() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Codes one frame (null: the coder's end) and writes what it gives.
  bool code(AVCodecContext* context, AVStream* stream, AVFrame* frame, std::string& cause) {
    int result = avcodec_send_frame(context, frame);
    if (result < 0) {
      cause = "the coder refused a frame (" + avCause(result) + ")";
      return false;
    }
    // One frame may give no packet, one or several, so the coder is emptied after each.
    while ((result = avcodec_receive_packet(context, packet)) >= 0) {
      // The container may choose another time base when its header is written. In a stream counted
      // in milliseconds, picture 3 at 1/50 s goes from 3 to 60.
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, ready for the next receive.
      result = av_interleaved_write_frame(format, packet);
      if (result < 0) {
        cause = "writing it failed (" + avCause(result) + ")";
        return false;
      }
    }
    // EAGAIN means the coder wants another frame; EOF means it is drained after the null frame.
    // Both are the normal end of the loop.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    cause = "the coder failed (" + avCause(result) + ")";
    return false;
  }

  // Codes one slot, picture first and then sound. count is in stereo frames of two 16-bit samples,
  // hence the 4 bytes per frame in the copies.
  bool codeSlot(const uint8_t* indexes, const uint8_t palette[256][3], const int16_t* samples, std::size_t count,
                bool silent, std::string& cause) {
    // The coder may still hold the last picture's buffer; this gives the frame a buffer of its own
    // before it is overwritten.
    int result = av_frame_make_writable(picture);
    if (result < 0) {
      cause = "no memory for a frame (" + avCause(result) + ")";
      return false;
    }
    // Each palette index to its colour as FFmpeg's 0RGB32 pixel (blue in
    // the lowest byte, the top byte unused): the frame's exact colours.
    uint32_t colours[256];
    // Levels 255, 128, 0 give 0x00FF8000.
    for (int i = 0; i < 256; ++i)
      colours[i] = uint32_t{palette[i][0]} << 16 | uint32_t{palette[i][1]} << 8 | uint32_t{palette[i][2]};
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = indexes + static_cast<std::size_t>(y) * width;
      // linesize is in bytes and may exceed width * 4 through padding, so the row's start is found
      // in bytes before the cast.
      uint32_t* out = reinterpret_cast<uint32_t*>(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0]);
      for (int x = 0; x < width; ++x) out[x] = colours[in[x]];
    }
    picture->pts = videoPts++;
    if (!code(video, videoStream, picture, cause)) return false;

    const std::size_t frames = silent ? static_cast<std::size_t>(silentFrames) : count;
    // A slot that is not silent but has no samples adds its picture only, and the sound's time
    // stays where it was.
    if (frames == 0) return true;
    result = av_frame_make_writable(sound);
    if (result < 0) {
      cause = "no memory for the sound (" + avCause(result) + ")";
      return false;
    }
    sound->nb_samples = static_cast<int>(frames);
    if (silent) std::memset(sound->data[0], 0, frames * 4);
    else std::memcpy(sound->data[0], samples, frames * 4);
    sound->pts = audioPts;
    audioPts += static_cast<int64_t>(frames);
    return code(audio, audioStream, sound, cause);
  }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
  if (running) close();
}

// Dropping the coder closes whatever it had open. Called only while no coding thread runs: in
// open() before the start, in close() after the join.
bool VideoWriter::fail(const std::string& cause) {
  text = "the video " + filePath + " cannot be written: " + cause;
  coder.reset();
  return false;
}

bool VideoWriter::open(const std::string& target, int sampleRate, bool createOnly) {
  if (running) close();
  filePath = target;
  rate = sampleRate;
  framesTaken = framesWaited = 0;
  seconds = 0;
  times.clear();
  failed = stopping = false;
  // head must restart at 0 because work() starts each recording with its tail at 0.
  head = queued = 0;
  coder = std::make_unique<Coder>();
  Coder& c = *coder;
  std::string cause;
  if (!c.file.open(target, createOnly, cause)) {
    text = cause;
    coder.reset();
    return false;
  }
  const std::string& temporary = c.file.temporaryPath();
  // The format is named outright, so the temporary file's name does not matter to the choice.
  int result = avformat_alloc_output_context2(&c.format, nullptr, "matroska", temporary.c_str());
  if (result < 0 || !c.format) return fail("FFmpeg has no Matroska writer (" + avCause(result) + ")");

  const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (!ffv1) return fail("FFmpeg's libavcodec has no FFV1 coder");
  c.video = avcodec_alloc_context3(ffv1);
  c.video->width = width;
  c.video->height = height;
  c.video->pix_fmt = AV_PIX_FMT_0RGB32;
  c.video->time_base = AVRational{1, framesPerSecond};
  c.video->framerate = AVRational{framesPerSecond, 1};
  // Each picture is coded on its own, without reference to the one before.
  c.video->gop_size = 1;
  // Version 3 cuts each picture into slices that code on threads of their own.
  c.video->thread_count = 4;
  c.video->thread_type = FF_THREAD_SLICE;
  // Such a container keeps the coder's setup data in its own header; the flag has to be set before
  // the coder is opened.
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "level", "3", 0);
  av_dict_set(&options, "slices", "4", 0);
  av_dict_set(&options, "slicecrc", "0", 0);
  av_dict_set(&options, "coder", "range_def", 0);  // the range coder: a tenth of Golomb-Rice's size, no slower
  result = avcodec_open2(c.video, ffv1, &options);
  // Opening leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (result < 0) return fail("the FFV1 coder cannot be opened (" + avCause(result) + ")");

  const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!pcm) return fail("FFmpeg's libavcodec has no PCM coder");
  c.audio = avcodec_alloc_context3(pcm);
  c.audio->sample_fmt = AV_SAMPLE_FMT_S16;
  c.audio->sample_rate = sampleRate;
  av_channel_layout_default(&c.audio->ch_layout, 2);
  c.audio->time_base = AVRational{1, sampleRate};
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  result = avcodec_open2(c.audio, pcm, nullptr);
  if (result < 0) return fail("the PCM coder cannot be opened at " + std::to_string(sampleRate) + " Hz (" +
                              avCause(result) + ")");
  // 44,100 / 50 = 882 sound frames; the integer division drops any remainder.
  c.silentFrames = sampleRate / framesPerSecond;

  c.videoStream = avformat_new_stream(c.format, nullptr);
  c.audioStream = avformat_new_stream(c.format, nullptr);
  if (!c.videoStream || !c.audioStream) return fail("no memory for its streams");
  // Copied after the coders are opened, since opening fills in part of these parameters.
  avcodec_parameters_from_context(c.videoStream->codecpar, c.video);
  avcodec_parameters_from_context(c.audioStream->codecpar, c.audio);
  c.videoStream->time_base = c.video->time_base;
  c.videoStream->avg_frame_rate = c.video->framerate;
  c.audioStream->time_base = c.audio->time_base;

  c.picture = av_frame_alloc();
  c.sound = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (!c.picture || !c.sound || !c.packet) return fail("no memory for its frames");
  c.picture->format = c.video->pix_fmt;
  c.picture->width = width;
  c.picture->height = height;
  c.sound->format = c.audio->sample_fmt;
  c.sound->sample_rate = sampleRate;
  av_channel_layout_copy(&c.sound->ch_layout, &c.audio->ch_layout);
  // Sizes the buffer for the longest sound a slot can carry; codeSlot then sets the real length
  // for each frame.
  c.sound->nb_samples = static_cast<int>(maxFrameSamples);
  if (av_frame_get_buffer(c.picture, 0) < 0 || av_frame_get_buffer(c.sound, 0) < 0)
    return fail("no memory for its frames");

  result = avio_open(&c.format->pb, temporary.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return fail(avCause(result));
  result = avformat_write_header(c.format, nullptr);
  if (result < 0) return fail("its header cannot be written (" + avCause(result) + ")");
  c.headerWritten = true;

  // The slots outlive a recording and are reused by the next. Each holds 480,000 index bytes and
  // 384,000 sound bytes, about 21.6 MB for all 25.
  if (slots.empty()) {
    slots.resize(frameSlots);
    for (Slot& slot : slots) {
      slot.indexes.resize(static_cast<std::size_t>(width) * height);
      slot.samples.resize(maxFrameSamples * 2);
    }
  }
  running = true;
  // Started last, so the thread finds the coder, the slots and the reset queue state ready.
  thread = std::thread(&VideoWriter::work, this);
  return true;
}

bool VideoWriter::frame(Host& host, const int16_t* samples, std::size_t count) {
  if (!running) return false;
  std::unique_lock<std::mutex> guard(lock);
  if (failed) return false;
  if (queued == slots.size()) {
    ++framesWaited;
    // The wait also ends on failure: the thread then stops without freeing a slot, and waiting for
    // room alone would never end.
    changed.wait(guard, [this] { return queued < slots.size() || failed; });
    if (failed) return false;
  }
  Slot& slot = slots[head];
  guard.unlock();
  // The slot at head is the producer's alone until it is counted queued.
  for (int y = 0; y < height; ++y)
    std::memcpy(slot.indexes.data() + static_cast<std::size_t>(y) * width, host.screenLine(y), width);
  // The palette is kept with the picture because the host's may have changed by the time the slot
  // is coded.
  for (int i = 0; i < 256; ++i) host.colourLevels(i, slot.palette[i]);
  slot.silent = samples == nullptr;
  slot.sampleFrames = samples ? std::min(count, maxFrameSamples) : 0;
  if (samples) std::memcpy(slot.samples.data(), samples, slot.sampleFrames * 4);
  guard.lock();
  head = (head + 1) % slots.size();
  ++queued;
  ++framesTaken;
  guard.unlock();
  // Both sides wait on this one condition variable, each with its own test.
  changed.notify_all();
  return true;
}

void VideoWriter::work() {
  std::size_t tail = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return queued > 0 || stopping; });
      // Leaves only when the queue is empty, so frames queued before close() are still coded.
      if (queued == 0) return;
    }
    // The slot stays counted in queued while it is coded, which keeps frame() from filling it
    // again; the count drops only afterwards.
    const Slot& slot = slots[tail];
    const double start = clockSeconds();
    std::string cause;
    const bool ok = coder->codeSlot(slot.indexes.data(), slot.palette, slot.samples.data(), slot.sampleFrames,
                                    slot.silent, cause);
    const double spent = clockSeconds() - start;
    {
      std::lock_guard<std::mutex> guard(lock);
      seconds += spent;
      if (keepFrameTimes) times.push_back(static_cast<float>(spent * 1000));
      if (ok) {
        --queued;
      } else {
        failed = true;
        text = "the video " + filePath + " cannot be written: " + cause;
      }
    }
    changed.notify_all();
    if (!ok) return;
    tail = (tail + 1) % slots.size();
  }
}

bool VideoWriter::close() {
  if (!running) return false;
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  changed.notify_all();
  // Returns once the queue is coded or the coder has failed; from here the members can be read
  // without the lock.
  thread.join();
  running = false;
  // work() has already set the message.
  if (failed) {
    coder.reset();
    return false;
  }
  Coder& c = *coder;
  std::string cause;
  // A null frame makes each coder give up what it still holds, which must be written before the
  // trailer.
  if (!c.code(c.video, c.videoStream, nullptr, cause) || !c.code(c.audio, c.audioStream, nullptr, cause))
    return fail(cause);
  int result = av_write_trailer(c.format);
  if (result < 0) return fail("its end cannot be written (" + avCause(result) + ")");
  // Closing flushes buffered bytes, so a write error can first appear here; it comes before
  // finish() so that the file is complete when it takes its name.
  result = avio_closep(&c.format->pb);
  if (result < 0) return fail("closing it failed (" + avCause(result) + ")");
  if (!c.file.finish(cause)) {
    text = cause;
    coder.reset();
    return false;
  }
  coder.reset();
  text.clear();
  return true;
}

// framesWaited keeps its value until the next open(), so the sentence comes back on every call;
// saying it once is up to the caller.
std::string VideoWriter::waitedMessage() const {
  if (framesWaited == 0) return "";
  return "the video coder cannot keep up: the emulation waits for it (" + filePath + ")";
}

double VideoWriter::codingSeconds() const {
  std::lock_guard<std::mutex> guard(lock);
  return seconds;
}

// Returns a copy made under the lock, as work() may be adding to the list and moving its storage.
std::vector<float> VideoWriter::frameTimes() const {
  std::lock_guard<std::mutex> guard(lock);
  return times;
}
