// DisplayList and Renderer: a frame recorded as command words, then drawn.
#pragma once

#include <cstdint>

// Has no data members, so an object keeps nothing between calls.
class DisplayList {
public:
  void recordLineEnd();
  void recordBorderRun(int columns, bool unchanged);
  void recordBlackRun(int columns, bool unchanged);
  void recordDataRun(uint16_t address, int characters, bool nextPage);
  void recordPenColour(int pen, int colour);
  void recordBorderColour(int colour);
  void recordMode(int mode);
  void terminate();
};

// Construction and destruction call neither init() nor shutdown(); the user of the object has to.
class Renderer {
public:
  void init();
  void shutdown();
  void present(bool draw, bool drawBorders);
  void redraw();
  void toggleScanlines();
};

// Both objects are defined in video.cpp and shared by every file that includes this header.
extern DisplayList displayList;
extern Renderer renderer;
