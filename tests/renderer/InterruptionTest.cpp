// The line an interrupting signal prints: a handler on another thread reads a whole message, never a mix of
// two, however often the main thread publishes meanwhile.
#include "renderer/Interruption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace udn::render {
namespace {

TEST(InterruptionTest, AReaderOnAnotherThreadSeesOnlyWholeMessages)
{
    // Three messages of different lengths and letters, published one after the other as a sequence does
    // between frames (three, so that no buffer always holds the same one): a torn copy has the wrong length
    // for its letters, or two letters.
    const std::string messages[] = {std::string(200, 'a'), std::string(40, 'b'), std::string(120, 'c')};
    setInterruptionMessage(messages[0]);
    // The writer publishes for as long as the reader copies, so the two overlap however they are scheduled.
    constexpr long COPIES = 1000000;
    std::atomic<long> copies{0};
    long torn = 0;
    std::thread reader([&] {
        char text[256];
        while (copies.load() < COPIES) {
            const std::string copy(text, copyInterruptionMessage(text, sizeof text));
            // None at all (a writer it waited too long for) leaves the handler's plain line: not torn.
            if (copy.empty()) {
                continue;
            }
            copies.fetch_add(1);
            if (copy != messages[0] && copy != messages[1] && copy != messages[2]) {
                ++torn;
            }
        }
    });
    for (long i = 0; copies.load() < COPIES; ++i) {
        setInterruptionMessage(messages[i % 3]);
    }
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << COPIES << " copies";
}

TEST(InterruptionTest, ALongMessageIsCutAtTheBuffer)
{
    setInterruptionMessage(std::string(300, 'x'));
    char text[256];
    EXPECT_EQ(std::string(text, copyInterruptionMessage(text, sizeof text)), std::string(256, 'x'));
    char small[10];
    EXPECT_EQ(std::string(small, copyInterruptionMessage(small, sizeof small)), std::string(10, 'x'));
}

}  // namespace
}  // namespace udn::render
