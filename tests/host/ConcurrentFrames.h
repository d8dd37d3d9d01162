// The check that frames rendered on several threads at once come out as the same frames rendered one after
// another: what shows that renders share no state they must not.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin/host/FrameJob.h"
#include "tests/host/RenderReference.h"

namespace udn::test {

// Renders a frame at each of four times in turn, then the four at once, one thread each, and expects every
// concurrent frame to hold its twin's bytes. The times must give frames that differ, or equality proves nothing.
inline void expectConcurrentFramesMatchSerial(const A_long (&times)[4],
                                              const std::function<std::unique_ptr<standin::FrameJob>(A_long)>& renderAt)
{
    std::vector<std::vector<std::uint8_t>> serial;
    for (A_long time : times) {
        std::unique_ptr<standin::FrameJob> frame = renderAt(time);
        ASSERT_EQ(frame->renderResult, PF_Err_NONE);
        serial.push_back(pixelBytes(*frame->output()));
    }
    EXPECT_NE(serial[0], serial[1]);

    std::unique_ptr<standin::FrameJob> concurrent[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] { concurrent[i] = renderAt(times[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(concurrent[i]->renderResult, PF_Err_NONE);
        const std::vector<std::uint8_t> bytes = pixelBytes(*concurrent[i]->output());
        ASSERT_EQ(bytes.size(), serial[static_cast<std::size_t>(i)].size());
        EXPECT_EQ(std::memcmp(bytes.data(), serial[static_cast<std::size_t>(i)].data(), bytes.size()), 0);
    }
}

}  // namespace udn::test
