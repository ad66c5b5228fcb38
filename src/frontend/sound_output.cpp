// The sound in the program: the sound chip's samples to the host's audio
// stream.
#include "frontend/frame_loop.h"

void FrameLoop::toggleSound() {}
