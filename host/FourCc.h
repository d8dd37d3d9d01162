// Four-character codes as the host stores them in 32-bit integers. Our own helper, not part of the host
// interface, so a replacing interface layer need not provide it.
#pragma once

#include <cstdint>

// First character in the high byte.
constexpr std::int32_t udnFourCc(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}
