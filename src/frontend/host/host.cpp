/*
 * Holds a borrowed pointer; setHost() must come before host().
 */
#include "frontend/host/host.h"

namespace {
Host* currentHost = nullptr;
}  // namespace

Host& host() { return *currentHost; }
void setHost(Host* h) { currentHost = h; }
