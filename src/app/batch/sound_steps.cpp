// zuno-batch sound step:
//
//   --wav FILE   from this point on, the sound goes into FILE (RIFF WAV,
//                16-bit PCM, stereo, 44,100 Hz) until the run ends
//
// The file is a complete WAV after every frame, however the run ends. With
// --mono before the steps, both sides carry the mix of the internal speaker.
#include <cstdio>

#include "app/batch/batch.h"

void batchTakeSound(BatchContext& context) {
  Psg& psg = context.loop.cpc().psg;
  if (!psg.generating()) return;
  if (context.wav.isOpen()) {
    const WavWriter::Status status = context.wav.write(psg.samples(), psg.sampleFrames());
    if (status == WavWriter::Status::full || status == WavWriter::Status::failed) {
      std::fprintf(stderr, "zuno-batch: %s\n", context.wav.message().c_str());
      psg.setSoundOutput(0, false);
    }
  }
  psg.clearSamples();
}

void batchEndSound(BatchContext& context) {
  if (context.wav.isOpen() && !context.wav.close())
    std::fprintf(stderr, "zuno-batch: %s\n", context.wav.message().c_str());
}

namespace {

int wavStep(BatchContext& context, const char* argument) {
  batchEndSound(context);
  if (!context.wav.open(argument, WavWriter::defaultRate)) {
    std::fprintf(stderr, "zuno-batch: %s\n", context.wav.message().c_str());
    return batchUsage;
  }
  Cpc& cpc = context.loop.cpc();
  cpc.psg.setSoundOutput(WavWriter::defaultRate, context.mono);
  cpc.psg.clearSamples();
  return batchOk;
}

}  // namespace

const BatchStep soundSteps[] = {
    {"--wav", true, "FILE.wav: record the sound from now on into a WAV file (44,100 Hz stereo)", wavStep},
    {nullptr, false, nullptr, nullptr},
};
