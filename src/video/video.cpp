/*
 * Defines the shared display list and renderer; their methods return at once, without recording or
 * drawing.
 */
#include "video/renderer.h"

DisplayList displayList;
Renderer renderer;

// The parameters stay unnamed since the bodies use none of them.
void DisplayList::recordLineEnd() {}
void DisplayList::recordBorderRun(int, bool) {}
void DisplayList::recordBlackRun(int, bool) {}
void DisplayList::recordDataRun(uint16_t, int, bool) {}
void DisplayList::recordPenColour(int, int) {}
void DisplayList::recordBorderColour(int) {}
void DisplayList::recordMode(int) {}
void DisplayList::terminate() {}

void Renderer::init() {}
void Renderer::shutdown() {}
void Renderer::present(bool, bool) {}
void Renderer::redraw() {}
void Renderer::toggleScanlines() {}
