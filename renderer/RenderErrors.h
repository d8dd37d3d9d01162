// The two ways the renderer stops: a usage error (exit code 2) and a failure while rendering (exit code 1).
// The message is one line that names what was wrong; the program prefixes it with its own name.
#pragma once

#include <stdexcept>
#include <string>

namespace udn::render {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RenderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace udn::render
