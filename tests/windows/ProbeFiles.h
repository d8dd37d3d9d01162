// Writing the probe's answers: one plain file per step, in binary mode so Windows writes no carriage returns
// and both builds produce byte-comparable files.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace udn::probe {

// False when the file cannot be written completely.
inline bool writeFile(const std::string& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

inline std::string hex32(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex;
    text.width(8);
    text.fill('0');
    text << value;
    return text.str();
}

// Floating-point values by their bits: exact, and free of each C library's own number formatting.
inline std::string floatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return hex32(bits);
}

inline std::string doubleBits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return hex32(static_cast<std::uint32_t>(bits >> 32)) + hex32(static_cast<std::uint32_t>(bits)).substr(2);
}

}  // namespace udn::probe
