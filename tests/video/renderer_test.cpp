// The display list and the renderer: decoding, the border cache, the two
// output looks and frames that are not drawn.
#include <cstring>
#include <functional>

#include "frontend/host/startup_check.h"
#include "video_fixture.h"

namespace {

// A distinct hardware colour for every pen.
uint8_t penColour(int pen) { return static_cast<uint8_t>((pen * 3 + 1) & 31); }

class RendererTest : public VideoTest {
protected:
  void setAllPens() {
    for (int p = 0; p < 16; ++p) {
      selectPen(p);
      setInk(penColour(p));
    }
  }

  void setBorder(int colour) {
    selectPen(0x10);
    setInk(colour);
  }
};

TEST_F(RendererTest, PaletteHoldsTheThirtyTwoHardwareColours) {
  // The 0-63 levels 0, 32 and 63 show as 0, 130 and 255.
  EXPECT_EQ(host.palette[20], (std::array<uint8_t, 3>{0, 0, 0}));        // black
  EXPECT_EQ(host.palette[11], (std::array<uint8_t, 3>{255, 255, 255}));  // bright white
  EXPECT_EQ(host.palette[4], (std::array<uint8_t, 3>{0, 0, 130}));       // blue
  EXPECT_EQ(host.palette[10], (std::array<uint8_t, 3>{255, 255, 0}));    // bright yellow
  // Every colour is 9 x green + 3 x red + blue levels of 0, 32 and 63.
  const int numbers[32] = {13, 13, 19, 25, 1, 7, 10, 16, 7, 25, 24, 26, 6, 8, 15, 17,
                           1,  19, 18, 20, 0, 2, 9,  11, 4, 22, 21, 23, 3, 5, 12, 14};
  auto level = [](uint8_t v) { return v == 0 ? 0 : v == 130 ? 1 : v == 255 ? 2 : -100; };
  for (int c = 0; c < 32; ++c)
    EXPECT_EQ(9 * level(host.palette[c][1]) + 3 * level(host.palette[c][0]) + level(host.palette[c][2]), numbers[c])
        << c;
  EXPECT_EQ(host.palette[32], (std::array<uint8_t, 3>{0, 0, 0}));  // nothing else is set
}

TEST_F(RendererTest, BytesDecodeToPensInEachMode) {
  struct Case {
    int mode;
    uint8_t byte;
    int pens[8];  // the 8 PC pixels, left to right
  };
  const Case cases[] = {
      {1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}}, {1, 0x11, {0, 0, 0, 0, 0, 0, 3, 3}},
      {1, 0x48, {2, 2, 1, 1, 0, 0, 0, 0}}, {1, 0x04, {0, 0, 2, 2, 0, 0, 0, 0}},
      {0, 0x88, {3, 3, 3, 3, 0, 0, 0, 0}}, {0, 0xFF, {15, 15, 15, 15, 15, 15, 15, 15}},
      {0, 0x40, {0, 0, 0, 0, 1, 1, 1, 1}}, {0, 0x22, {12, 12, 12, 12, 0, 0, 0, 0}},
      {3, 0x88, {3, 3, 3, 3, 0, 0, 0, 0}},  // mode 3 looks like mode 0
      {2, 0x81, {1, 0, 0, 0, 0, 0, 0, 1}}, {2, 0x5A, {0, 1, 0, 1, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    memoryMap.ram[0x4000] = c.byte;
    memoryMap.ram[0x4001] = 0;
    displayList.lineCounter = 32;
    displayList.writeIndex = 0;
    setAllPens();
    setMode(c.mode);
    displayList.recordLineEnd();  // row 1 starts
    displayList.recordDataRun(memoryMap.ram, 0x4000, 1, false);
    displayList.terminate();
    renderer.present(true, true);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(pixel(x, 30), penColour(c.pens[x]))
          << "mode " << c.mode << " byte " << std::hex << int(c.byte) << " x " << x;
      EXPECT_EQ(pixel(x, 31), penColour(c.pens[x]));  // doubled
    }
  }
}

TEST_F(RendererTest, TheFirmwarePictureSitsAt80To719And106To505) {
  firmwareCrtc();
  setAllPens();
  setBorder(4);
  setMode(1);
  std::memset(memoryMap.ram + 0xC000, 0xFF, 0x4000);  // every pixel pen 3
  for (int f = 0; f < 3; ++f) frame(false);
  frame(true);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; x += 8) {
      uint8_t expected = 4;
      if (y < 30 || y >= 572) expected = 20;
      else if (x >= 80 && x < 720 && y >= 106 && y < 506) expected = penColour(3);
      ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
      ASSERT_EQ(pixel(x + 7, y), expected) << x + 7 << "," << y;
    }
  EXPECT_EQ(host.presents, 2);  // init's clear and the one drawn frame
}

TEST_F(RendererTest, ASecondIdenticalFramePaintsOnlyTheDataRuns) {
  firmwareCrtc();
  setAllPens();
  setBorder(4);
  setMode(1);
  for (int f = 0; f < 3; ++f) {
    runFrame();
    renderer.present(true, true);
  }
  // Scribble over the screen: only what the next frame paints changes back.
  // (The frame is the same picture, which is otherwise not drawn again.)
  std::memset(host.frame.data(), 0x77, host.frame.size());
  runFrame();
  renderer.mustDraw = true;
  renderer.present(true, true);
  const int top = screenLineOf(71), bottom = screenLineOf(270) + 1;
  EXPECT_EQ(pixel(100, top), penColour(0));  // data
  EXPECT_EQ(pixel(100, bottom), penColour(0));
  EXPECT_EQ(pixel(0, top), 0x77);                 // left border: unchanged
  EXPECT_EQ(pixel(799, top), 0x77);               // right border
  EXPECT_EQ(pixel(400, screenLineOf(50)), 0x77);  // an all-border line
}

TEST_F(RendererTest, AFrameThatShowsThePictureOnTheScreenIsNotPresentedAgain) {
  firmwareCrtc();
  setAllPens();
  setMode(1);
  runFrame();
  renderer.present(true, true);
  // A frame after a change is presented; once the frames are alike again
  // (the one after a colour change starts from the new colours) they are not.
  auto presents = [&] {
    runFrame();
    const int before = host.presents;
    renderer.present(true, true);
    return host.presents - before;
  };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"the border", [&] { setBorder(9); }},
      {"a byte of the screen", [&] { memoryMap.ram[0xC000] = 0x88; }},
      {"the scan lines", [&] { renderer.toggleScanlines(); }},
  };
  presents();
  for (const auto& [what, change] : changes) {
    presents();
    EXPECT_EQ(presents(), 0) << "before " << what;
    change();
    EXPECT_EQ(presents(), 1) << what;
  }
  // redraw() always presents, and a frame not drawn still applies its colours.
  const int before = host.presents;
  renderer.redraw();
  EXPECT_EQ(host.presents, before + 1);
  setBorder(2);
  runFrame();
  renderer.present(false, true);
  runFrame();
  renderer.present(true, true);
  EXPECT_EQ(pixel(0, screenLineOf(50)), 2);
}

TEST_F(RendererTest, ABorderChangeMidFrameShowsFromTheNextLine) {
  firmwareCrtc();
  setBorder(4);
  for (int f = 0; f < 3; ++f) {
    runFrame();
    renderer.present(true, true);
  }
  // The Z80 changes the border while line 150 runs.
  runFrame([&](int vdu) {
    if (vdu == 150) setBorder(12);
  });
  renderer.present(true, true);
  EXPECT_EQ(pixel(0, screenLineOf(100)), 4);
  EXPECT_EQ(pixel(0, screenLineOf(150)), 4);
  EXPECT_EQ(pixel(0, screenLineOf(151)), 12);
  EXPECT_EQ(pixel(799, screenLineOf(300) + 1), 12);
  // The next frame starts in the new colour and repaints the rows above too.
  runFrame();
  renderer.present(true, true);
  EXPECT_EQ(pixel(0, screenLineOf(100)), 12);
  EXPECT_EQ(pixel(0, screenLineOf(150) + 1), 12);
  EXPECT_EQ(pixel(0, screenLineOf(40)), 12);
}

TEST_F(RendererTest, LinesAfterAShortFrameAreBlack) {
  firmwareCrtc();
  setRegister(4, 29);  // 30 rows of 8 lines: a 240-line frame
  setRegister(7, 29);
  setBorder(4);
  for (int f = 0; f < 3; ++f) frame(true);
  EXPECT_EQ(pixel(0, screenLineOf(238)), 4);
  EXPECT_EQ(pixel(0, screenLineOf(240)), 20);
  EXPECT_EQ(pixel(799, screenLineOf(303) + 1), 20);
}

TEST_F(RendererTest, ScanlineToggleBlacksTheSecondLinesAndTogglingBackRepaintsThem) {
  firmwareCrtc();
  setAllPens();
  setBorder(4);
  std::memset(memoryMap.ram + 0xC000, 0xFF, 0x4000);
  auto drawFrame = [&] {
    runFrame();
    renderer.present(true, true);
  };
  drawFrame();
  drawFrame();
  const int border = screenLineOf(50), picture = screenLineOf(100);
  EXPECT_EQ(pixel(0, border + 1), 4);
  EXPECT_EQ(pixel(400, picture + 1), penColour(15));

  renderer.toggleScanlines();
  drawFrame();
  EXPECT_EQ(pixel(0, border), 4);
  EXPECT_EQ(pixel(400, picture), penColour(15));
  for (int k = 0; k < Renderer::rows; ++k)
    for (int x = 0; x < 800; x += 50) ASSERT_EQ(pixel(x, 29 + 2 * k), 20) << k;
  drawFrame();  // the second lines stay black
  EXPECT_EQ(pixel(0, border + 1), 20);

  renderer.toggleScanlines();
  drawFrame();
  EXPECT_EQ(pixel(0, border + 1), 4);
  EXPECT_EQ(pixel(799, picture + 1), 4);
  EXPECT_EQ(pixel(400, picture + 1), penColour(15));
}

TEST_F(RendererTest, AFrameThatIsNotDrawnStillAppliesItsColours) {
  firmwareCrtc();
  setAllPens();
  setBorder(4);
  setMode(2);
  std::memset(memoryMap.ram + 0xC000, 0xF0, 0x4000);  // mode 2: pen 1 then pen 0
  for (int f = 0; f < 2; ++f) {
    runFrame();
    renderer.present(true, true);
  }
  const std::vector<uint8_t> before = host.frame;
  const int presents = host.presents;

  selectPen(1);
  setInk(26);
  setBorder(12);
  runFrame();
  renderer.present(false, true);
  EXPECT_EQ(host.frame, before);
  EXPECT_EQ(host.presents, presents);
  EXPECT_EQ(renderer.penColours[1], 26u * 0x01010101u);

  runFrame();
  renderer.present(true, true);
  EXPECT_EQ(pixel(80, screenLineOf(71)), 26);
  EXPECT_EQ(pixel(84, screenLineOf(71)), penColour(0));
  EXPECT_EQ(pixel(0, screenLineOf(71)), 12);
  EXPECT_EQ(pixel(0, screenLineOf(40)), 12);
}

TEST_F(RendererTest, RedrawingTheLastFrameMatchesDrawingItWhenPresented) {
  firmwareCrtc();
  setAllPens();
  setBorder(4);
  std::memset(memoryMap.ram + 0xC000, 0x3C, 0x4000);
  runFrame();
  renderer.present(true, true);
  // A frame with a mid-frame border and pen change, drawn as presented ...
  auto changingFrame = [&] {
    runFrame([&](int vdu) {
      if (vdu == 120) {
        setBorder(14);
        selectPen(2);
        setInk(6);
      }
    });
  };
  HeadlessHost reference;
  {
    changingFrame();
    renderer.present(true, true);
    reference.frame = host.frame;
  }
  // ... and the same frame presented without drawing, then redrawn.
  setBorder(4);
  selectPen(2);
  setInk(penColour(2));
  runFrame();
  renderer.present(true, true);
  changingFrame();
  renderer.present(false, true);
  EXPECT_FALSE(renderer.lastFrameDrawn);
  renderer.redrawLastFrame();
  EXPECT_TRUE(renderer.lastFrameDrawn);
  EXPECT_EQ(host.frame, reference.frame);
  EXPECT_EQ(renderer.borderColour, 14u * 0x01010101u);
}

TEST_F(RendererTest, AFullListIsFlushedAndRecordingGoesOn) {
  firmwareCrtc();
  for (int f = 0; f < 2; ++f) runFrame();
  // Far more colour words than the list holds, in one frame.
  uint32_t highest = 0;
  runFrame([&](int vdu) {
    for (int i = 0; i < 300; ++i) {
      selectPen(5);
      setInk((vdu + i) & 31);
      highest = std::max(highest, displayList.writeIndex);
    }
  });
  EXPECT_LE(highest, DisplayList::overflowIndex + 1);
  renderer.present(true, true);
  EXPECT_EQ(renderer.penColours[5], ((311 + 299) & 31) * 0x01010101u);
}

TEST_F(RendererTest, AGraphicsModeThatCannotBeSetEndsStartUp) {
  host.failGraphicsMode = true;
  EXPECT_EXIT(renderer.init(displayList), ::testing::ExitedWithCode(startupFailureStatus),
              "Assertion failed at video line 170: !set_gfx_mode\\(GFX_AUTODETECT, 800, 600, 0, 0\\)");
  host.failGraphicsMode = false;
  host.failTextMode = true;
  EXPECT_EXIT(renderer.shutdown(), ::testing::ExitedWithCode(startupFailureStatus),
              "Assertion failed at video line 207: !set_gfx_mode\\(GFX_TEXT, 0, 0, 0, 0\\)");
}

}  // namespace
