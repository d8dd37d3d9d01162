// A stand-in host around the built plug-in for each test; the test fails if the plug-in leaves a suite
// acquired, a parameter checked out, or otherwise misuses the host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "setup/OutputExtent.h"
#include "standin/host/StandinHost.h"

namespace udn::test {

// Rectangles (makeRect) and scales are built by field name, so the tests build against any host interface layer.
using standin::scaleOf;

// A layer in which every pixel differs from its neighbours in every channel, alpha included, so a pixel taken
// from the wrong place or carried with the wrong weight shows in the result.
inline standin::LayerImage patternLayer(A_long width, A_long height)
{
    standin::LayerImage layer;
    layer.width = width;
    layer.height = height;
    layer.pixels.resize(static_cast<std::size_t>(width) * height);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            PF_PixelFloat& p = layer.pixels[static_cast<std::size_t>(y) * width + x];
            p.alpha = static_cast<float>(128 + (x * 7 + y * 13) % 128) / 255.0f;
            p.red = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            p.green = static_cast<float>((x * 5 + y * 29) % 256) / 255.0f;
            p.blue = static_cast<float>((x * 19 + y * 3 + 100) % 256) / 255.0f;
        }
    }
    return layer;
}

inline bool sameRect(const PF_LRect& a, const PF_LRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string rectText(const PF_LRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

class HostFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        const std::vector<std::string> problems = host.problems();
        EXPECT_TRUE(problems.empty()) << "the plug-in left the host in a bad state:" << joinLines(problems);
    }

    // Declares the controls so that parameter values can be set and checked out.
    void setUpParams() { ASSERT_EQ(host.command(PF_Cmd_PARAMS_SETUP), PF_Err_NONE); }

    standin::Host host{UDN_PLUGIN_PATH};
};

}  // namespace udn::test
