// The renderer's program logic: options in, files out, exit code back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "tools/render/PluginSession.h"
#include "tools/render/RenderOptions.h"

namespace udn::render {

// Runs the renderer on the arguments after the program name. Results and -v lines go to `out`; errors
// (one line each), notes and progress go to `err`. Returns 0, EXIT_FAILED or EXIT_USAGE.
int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// `value` itself when its numerator and denominator fit the bounds; otherwise the fraction with the
// smallest denominator that rounds to the same decimals as given (value.places), when that one fits.
std::optional<Rational> fitFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen);

// Host time of a single render at `seconds`; throws UsageError when it does not fit the host's integers.
HostTime hostTimeAt(const Rational& seconds);
// Host time of frame n of a sequence at fps frames per second (frame n at n / fps seconds).
HostTime hostTimeOfFrame(long long frame, const Rational& fps);
// The frame rate as the host will count it for frames up to `lastFrame`: fps itself, or the simplest
// fraction with the same decimals when fps's own does not fit. Throws UsageError when none fits.
Rational sequenceRate(const Rational& fps, long long lastFrame);

}  // namespace udn::render
