// How the command line spells values: plain decimals, whole numbers, pairs and ranges. Every error is a
// UsageError naming the option and the value at fault.
#pragma once

#include <string>
#include <utility>

namespace udn::render {

// A plain decimal with an optional exponent; hexadecimal, infinities and NaN are refused.
double parseNumber(const std::string& option, const std::string& text);

// Optional sign and digits only.
long long parseInteger(const std::string& option, const std::string& text);

void checkRange(const std::string& option, double value, double min, double max);

// "A<sep>B" into its two parts; anything else is an error.
std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& text, char sep);

// Up to ten significant digits, for messages and the help.
std::string formatNumber(double value);

}  // namespace udn::render
