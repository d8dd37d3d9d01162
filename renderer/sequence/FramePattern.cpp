// Frame-number placeholders in file names.
#include "renderer/sequence/FramePattern.h"

#include <cctype>
#include <cstdlib>

#include "renderer/RenderErrors.h"

namespace udn::render {

// Splits a path at its single frame-number placeholder into prefix, digits and suffix, and joins
// them again around a given frame number. The scan writes literal text through a pointer that
// starts at the prefix and moves to the suffix once the placeholder is found. Alongside, original
// collects the whole path, which framePath returns unchanged when there was no placeholder.
FramePattern parseFramePattern(const std::string& path)
{
    FramePattern pattern;
    std::string* text = &pattern.prefix;
    std::size_t i = 0;
    while (i < path.size()) {
        const char ch = path[i];
        std::size_t length = 0;
        int digits = 0;
        // A name may hold a '#' of its own: written \#, it is no placeholder.
        if (ch == '\\' && i + 1 < path.size() && path[i + 1] == '#') {
            *text += '#';
            pattern.original += '#';
            i += 2;
            continue;
        }
        pattern.original += ch;
        if (ch == '#') {
            while (i + length < path.size() && path[i + length] == '#') {
                ++length;
            }
            digits = static_cast<int>(length);
        } else if (ch == '%' && i + 1 < path.size() && path[i + 1] == '%') {
            *text += '%';
            pattern.original += '%';
            i += 2;
            continue;
        } else if (ch == '%') {
            std::size_t j = i + 1;
            std::string width;
            if (j < path.size() && path[j] == '0') {
                while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j]))) {
                    width += path[j++];
                }
            }
            // A width counts only with a leading zero and at most three characters in all: %04d
            // gives 4 digits and plain %d gives 0, while %4d and %0100d stay literal text.
            if (j < path.size() && path[j] == 'd' && width.size() <= 3) {
                length = j + 1 - i;
                digits = width.empty() ? 0 : std::atoi(width.c_str());
            }
        }
        if (length == 0) {
            *text += ch;
            ++i;
            continue;
        }
        if (pattern.present) {
            throw UsageError("'" + path + "' holds more than one frame-number placeholder");
        }
        pattern.present = true;
        pattern.digits = digits;
        text = &pattern.suffix;
        // The first character went into original above, so only the rest is added: for ####, three
        // marks.
        pattern.original += path.substr(i + 1, length - 1);
        i += length;
    }
    return pattern;
}

std::string framePath(const FramePattern& pattern, long long frame)
{
    if (!pattern.present) {
        return pattern.original;
    }
    std::string number = std::to_string(frame < 0 ? -frame : frame);
    // Padding never shortens a number: with 4 digits, 7 becomes 0007, -7 becomes -0007 and 12345
    // stays whole.
    if (static_cast<int>(number.size()) < pattern.digits) {
        number.insert(0, static_cast<std::size_t>(pattern.digits) - number.size(), '0');
    }
    return pattern.prefix + (frame < 0 ? "-" : "") + number + pattern.suffix;
}

}  // namespace udn::render
