// The renderer's program logic: options in, files out, exit code back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "tools/render/PluginSession.h"
#include "tools/render/RenderOptions.h"

namespace udn::render {

// Runs the renderer on the arguments after the program name. Results and -v lines go to `out`; errors
// (one line each) and progress go to `err`. Returns 0, EXIT_FAILED or EXIT_USAGE.
int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Host time of a single render at `seconds`; throws UsageError when it does not fit the host's integers.
HostTime hostTimeAt(const Rational& seconds);
// Host time of frame n of a sequence at fps frames per second (frame n at n / fps seconds).
HostTime hostTimeOfFrame(long long frame, const Rational& fps);

}  // namespace udn::render
