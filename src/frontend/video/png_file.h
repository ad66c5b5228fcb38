// The 800x600 picture as a PNG file: zuno-batch's --screenshot and the
// window's F12.
//
// The picture is the host's frame buffer of palette indexes (host.h), saved
// unscaled as an 8-bit palette PNG with the host's palette (the renderer's
// 32 hardware colours, and on a Plus the 12-bit colours of the frame). The file is written as every file of the user's
// (files/file_io.h): through a temporary file and a rename, never a
// half-written picture under the final name; a failure says why.
#pragma once

#include <string>

class Host;

// Writes the picture to path, replacing a file of that name.
bool writeScreenPng(Host& host, const std::string& path, std::string& cause);

// Writes the picture into folder under the first free name zuno-NNNN.png
// (0001 upwards), never replacing a file; name receives the name given.
bool saveNewScreenshot(Host& host, const std::string& folder, std::string& name, std::string& cause);
