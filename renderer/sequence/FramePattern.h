// Frame-number placeholders in file names: a run of '#' (one digit per mark) or printf-style %d / %0Nd. A '#'
// that belongs to the name is written \#; a '%' beside a placeholder, %%.
#pragma once

#include <string>

namespace udn::render {

struct FramePattern {
    bool present = false;
    std::string original;  // the path as given (with \# as #), used as it is when no placeholder is present
    std::string prefix;  // text before the placeholder, with "%%" already turned into "%"
    std::string suffix;  // text after it, likewise
    int digits = 0;      // zero padding width; 0 or 1 means no padding
};

// Throws UsageError when the path holds more than one placeholder.
FramePattern parseFramePattern(const std::string& path);

// The path of one frame; negative frames carry their sign before the padded digits.
std::string framePath(const FramePattern& pattern, long long frame);

}  // namespace udn::render
