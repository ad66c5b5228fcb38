// Changed disks written back to their files, and blank disks.
#include "frontend/frame_loop.h"

void FrameLoop::newBlankDisk(int) {}
