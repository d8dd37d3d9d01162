// The About text's formatting at the limits of the host's 256-byte message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/EffectIdentity.h"

namespace udn::test {
namespace {

// Calls formatAboutText with addresses and buffer sizes chosen around its limits, then inspects
// the bytes it left. The cases cover an address that is cut, a text that exactly fills the
// message, and buffers of one and zero bytes. Bytes beyond the stated size carry known values, so
// an overrun is seen.
constexpr std::size_t MESSAGE_SIZE = 256;
// Differs from both the terminator and the address's 'x', so a stray write of either is noticed.
constexpr unsigned char GUARD = 0xEE;

TEST(EffectIdentityTest, LongSupportAddressIsCutAndTerminatedWithinTheMessage)
{
    const std::string url(400, 'x');
    unsigned char buffer[MESSAGE_SIZE + 32];
    std::memset(buffer, GUARD, sizeof(buffer));
    char* message = reinterpret_cast<char*>(buffer);

    formatAboutText(message, MESSAGE_SIZE, url.c_str());

    const std::string firstLine = "Undulon 1.0.0 by Halvane\r";
    EXPECT_EQ(message[MESSAGE_SIZE - 1], '\0');
    EXPECT_EQ(std::strlen(message), MESSAGE_SIZE - 1);
    // The first line takes 25 characters, which leaves 230 for the address; the closing sentence
    // is dropped entirely.
    EXPECT_EQ(std::string(message), firstLine + std::string(MESSAGE_SIZE - 1 - firstLine.size(), 'x'));
    for (std::size_t i = MESSAGE_SIZE; i < sizeof(buffer); ++i) {
        ASSERT_EQ(buffer[i], GUARD) << "byte " << i << " written past the message";
    }
}

TEST(EffectIdentityTest, TextThatJustFitsIsComplete)
{
    // An address just long enough to make the whole text 255 characters.
    const std::string tail =
        "\r\rWave Warp, rebuilt: Start Point pinning, falloff controls, 32-bit color, GPU (CUDA, OpenCL, Metal).";
    const std::string head = "Undulon 1.0.0 by Halvane\r";
    const std::string url(MESSAGE_SIZE - 1 - head.size() - tail.size(), 'u');
    char message[MESSAGE_SIZE];
    formatAboutText(message, sizeof(message), url.c_str());
    EXPECT_EQ(std::string(message), head + url + tail);
    EXPECT_EQ(std::strlen(message), MESSAGE_SIZE - 1);
}

TEST(EffectIdentityTest, TinyBuffersStayTerminatedAndInBounds)
{
    // Size 1 has room for the terminator alone, and size 0 must write nothing.
    char one[2] = {'a', 'b'};
    formatAboutText(one, 1, "https://x");
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], 'b');

    char none[1] = {'z'};
    formatAboutText(none, 0, "https://x");
    EXPECT_EQ(none[0], 'z');
}

}  // namespace
}  // namespace udn::test
