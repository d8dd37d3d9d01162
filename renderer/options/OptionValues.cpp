// Value parsing shared by the options and the times.
#include "renderer/options/OptionValues.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// Plain decimal notation with an optional exponent; strtod alone would also take hexadecimal, "inf" and "nan".
bool isDecimalNumber(const std::string& text)
{
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

}  // namespace

std::string formatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

double parseNumber(const std::string& option, const std::string& text)
{
    if (!isDecimalNumber(text)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    // strtod says ERANGE for a number below the smallest normal double too: that one is still a number (a
    // subnormal, or zero), and only one beyond the largest is refused.
    if (!std::isfinite(value) || (errno == ERANGE && std::fabs(value) > 1)) {
        throw UsageError(option + ": '" + text + "' is beyond the largest number (about 1.8e308)");
    }
    return value;
}

long long parseInteger(const std::string& option, const std::string& text)
{
    std::size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool plain = text.size() > digitsFrom;
    for (std::size_t i = digitsFrom; i < text.size(); ++i) {
        plain = plain && text[i] >= '0' && text[i] <= '9';
    }
    errno = 0;
    const long long value = plain ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if (!plain || errno == ERANGE) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    return value;
}

void checkRange(const std::string& option, double value, double min, double max)
{
    if (value < min || value > max) {
        throw UsageError(option + ": " + formatNumber(value) + " is outside " + formatNumber(min) + " to " +
                         formatNumber(max));
    }
}

std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& text, char sep)
{
    const std::size_t at = text.find(sep);
    if (at == std::string::npos || text.find(sep, at + 1) != std::string::npos) {
        throw UsageError(option + ": '" + text + "' is not of the form A" + sep + "B");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace udn::render
