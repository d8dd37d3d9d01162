// The rules that keep every back end on the same bits: no contraction into fused multiply-add, single
// precision only, and no library maths beyond floor and square root in the device source.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ComputeRow.h"
#include "engine/UDNDevice.h"
#include "tests/engine/FloatRulesProbe.h"
#include "tests/engine/TestFrame.h"

namespace {

using udn_test::bitsOf;

// Why the fused-multiply-add probes cannot run here, or nullptr when they can.
const char* fmaUnavailableReason()
{
#if !defined(UDN_PROBE_HAS_FMA)
    return "the compiler does not accept -mfma, so no fused build of the engine exists to test";
#elif !(defined(__x86_64__) || defined(__i386__))
    return "not an x86 processor; the fused build targets x86 FMA";
#else
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) return "this processor has no FMA instructions";
    return nullptr;
#endif
}

// rx x falX = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11 (a tie to even), which ry x falY cancels exactly: 0.
// A fused multiply-add keeps the 2^-24.
TEST(FloatRules, NoContractionIntoFusedMultiplyAdd)
{
    if (const char* reason = fmaUnavailableReason()) GTEST_SKIP() << reason;
    volatile float rx = 1.0f + 0x1p-12f;
    volatile float ry = -(1.0f + 0x1p-11f);
    volatile float falY = 1.0f;
    const float s = udn_test::startLineDistanceOnFmaTarget(rx, ry, rx, falY);
    EXPECT_EQ(bitsOf(s), 0u) << "got " << s << "; 2^-24 = " << 0x1p-24f << " means a fused multiply-add";
}

// The polynomials and the whole pixel pipeline built for an FMA processor give the plain build's bits.
TEST(FloatRules, FusedInstructionSetBuildGivesTheSameBits)
{
    if (const char* reason = fmaUnavailableReason()) GTEST_SKIP() << reason;
    for (int i = 0; i < 65536; ++i) {
        const float f = static_cast<float>(i) / 65536.0f + 0x1p-20f;
        ASSERT_EQ(bitsOf(udn_test::sinCycleOnFmaTarget(f)), bitsOf(udn_sin_cycle(f))) << "f = " << f;
    }
    const udn_test::Image img = udn_test::patternImage(23, 17);
    UDNFrame f = udn_test::makeFrame();
    udn_test::attachSource(f, img);
    udn_test::setOutput(f, 23, 17);
    f.samplesPerAxis = 4;
    f.spreadLimit = 0.03125f;
    f.bicubic = 1;
    f.edgeMode = UDN_EDGE_MIRROR;
    f.waveType = UDN_WAVE_SMOOTH_NOISE;
    f.height = 3.3f;
    f.invWidth = 0.17f;
    f.dirX = 0.6f;
    f.dirY = 0.8f;
    f.nrmX = -0.8f;
    f.nrmY = 0.6f;
    f.pinMode = UDN_PIN_CENTER;
    f.invBw = 1.0f / 23.0f;
    f.invBh = 1.0f / 17.0f;
    f.pinStrength = 0.7f;
    f.showFalloff = 1;
    std::vector<udn_f4> plain(23), fused(23);
    for (int y = 0; y < 17; ++y) {
        udn::computeRow(&f, img.data(), y, plain.data());
        udn_test::computeRowOnFmaTarget(&f, img.data(), y, fused.data());
        ASSERT_EQ(std::memcmp(plain.data(), fused.data(), plain.size() * sizeof(udn_f4)), 0) << "row " << y;
    }
}

std::string readSource(const char* relative)
{
    std::ifstream in(std::string(UDN_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without comments, line structure kept.
std::string withoutComments(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            for (size_t k = i; k < std::min(end + 2, s.size()); ++k)
                if (s[k] == '\n') out += '\n';
            i = end == std::string::npos ? s.size() : end + 2;
        } else if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) i = s.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Floating literals (with a point or an exponent, not hexadecimal) that lack the f suffix: each would turn
// its expression into double arithmetic on the host.
std::vector<std::string> doubleLiterals(const std::string& line)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool starts = std::isdigit(static_cast<unsigned char>(line[i])) ||
                            (line[i] == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])));
        if (!starts || (i > 0 && (isIdentChar(line[i - 1]) || line[i - 1] == '.'))) continue;
        size_t j = i;
        while (j < line.size() &&
               (isIdentChar(line[j]) || line[j] == '.' ||
                ((line[j] == '+' || line[j] == '-') && (line[j - 1] == 'e' || line[j - 1] == 'E'))))
            ++j;
        const std::string token = line.substr(i, j - i);
        i = j;
        if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) continue;
        if (token.find_first_of(".eE") == std::string::npos) continue;
        if (token.back() != 'f' && token.back() != 'F') found.push_back(token);
    }
    return found;
}

TEST(FloatRules, DeviceSourceUsesSinglePrecisionAndOnlyFloorAndSquareRoot)
{
    const std::regex doubleWord("\\bdouble\\b");
    const std::regex libraryCall(
        "\\b(std::\\w+|__builtin_(?!offsetof\\b)\\w+|native_\\w+|half_\\w+|(a?sin|a?cos|a?tan|atan2|sinh|cosh|tanh|exp|exp2|expm1|"
        "log|log2|log10|log1p|pow|powr|fabs|fmin|fmax|fma|mad|fmod|remainder|round|rint|trunc|ceil|floor|sqrt|"
        "rsqrt|cbrt|hypot|sincos|ldexp|frexp)f?)\\s*\\(");
    const std::regex portabilityMacro("^\\s*#\\s*define\\s+UDN_(FLOOR|SQRT)\\(v\\)");
    for (const char* file : {"engine/UDNDevice.h", "engine/UDNTypes.h"}) {
        const std::string text = readSource(file);
        ASSERT_FALSE(text.empty()) << "cannot read " << file;
        const std::vector<std::string> code = lines(withoutComments(text));
        int floorAndSqrtDefinitions = 0;
        for (size_t n = 0; n < code.size(); ++n) {
            const std::string& line = code[n];
            SCOPED_TRACE(testing::Message() << file << ":" << n + 1 << ": " << line);
            EXPECT_FALSE(std::regex_search(line, doubleWord));
            EXPECT_TRUE(doubleLiterals(line).empty()) << doubleLiterals(line).front();
            if (std::regex_search(line, portabilityMacro)) {
                ++floorAndSqrtDefinitions;
                continue;  // the one table where floor and square root are spelled per back end
            }
            EXPECT_FALSE(std::regex_search(line, libraryCall));
        }
        if (std::string(file) == "engine/UDNDevice.h") {
            EXPECT_EQ(floorAndSqrtDefinitions, 8);
        }
    }
}

// The scanner itself: it must see what it is meant to catch.
TEST(FloatRules, LiteralScannerFindsUnsuffixedFloatingLiterals)
{
    EXPECT_EQ(doubleLiterals("x = a * 0.5 + 1e-3f;"), std::vector<std::string>{"0.5"});
    EXPECT_EQ(doubleLiterals("h * 0x846CA68Bu + 2.5e-6 - .25"), (std::vector<std::string>{"2.5e-6", ".25"}));
    EXPECT_TRUE(doubleLiterals("a2 * 2.48015873e-5f + udn_f4 + x1.5f + 3").empty());
}

}  // namespace
