// The demo's built-in test picture, generated in code: a colour grid with shapes inside a transparent border,
// so that warps, edge rules and pinning are easy to see.
#pragma once

#include "renderer/session/HostImage.h"

namespace udn::render {

constexpr int DEMO_WIDTH = 320;
constexpr int DEMO_HEIGHT = 240;
constexpr int DEMO_BORDER = 20;  // transparent pixels around the picture

// 8-bit, straight colour.
HostImage makeDemoPicture(int width = DEMO_WIDTH, int height = DEMO_HEIGHT, int border = DEMO_BORDER);

}  // namespace udn::render
