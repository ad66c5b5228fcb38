// The firmware: which ROM files each model needs, and where they go.
//
//   model          file           goes to                       needed
//   464            cpc464.rom     lower ROM + upper ROM 0       always
//   464 + DDI-1    cpcados.rom    upper ROM 7                   yes
//   664            cpc664.rom     lower ROM + upper ROM 0       always
//                  cpcados.rom    upper ROM 7                   yes
//   6128           cpc6128.rom    lower ROM + upper ROM 0       always
//                  cpcados.rom    upper ROM 7                   no: a missing or
//                                 short file is reported on standard output and
//                                 the CPC runs without its disk operating system
//
// The 32 KB files hold the operating system (16 KB) followed by BASIC
// (16 KB); a longer file is cut at 32 KB. Every file is opened without
// blocking and only as a regular file.
#pragma once

#include <string>

#include "machine/cpc.h"

// The firmware of config.model (and config.ddi1) from the folder romDir into
// config's ROM images. False when a needed file cannot be loaded, with one
// sentence in `error` that names the file, the folder and the cause.
bool readFirmware(const char* romDir, CpcConfig& config, std::string& error);
// The same, for callers with no better way to report: a failure writes the
// sentence to standard error and ends the program with status 2.
CpcConfig readFirmware(const char* romDir, CpcModel model = CpcModel::cpc6128, bool ddi1 = false);

// The file a folder must hold for a model to start (its 32 KB firmware).
const char* firmwareFile(CpcModel model);
