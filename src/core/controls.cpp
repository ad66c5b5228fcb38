/*
 * Gives FrameLoop controls that do nothing; tickControls always returns false.
 */
#include "core/cpc.h"

void FrameLoop::pollFunctionKeys() {}
bool FrameLoop::tickControls() { return false; }
void FrameLoop::selectDisk(int) {}
