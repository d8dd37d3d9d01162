// The renderer's program logic: options in, files out, exit code back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace udn::render {

// Runs the renderer on the arguments after the program name. Results and -v lines go to `out`; errors
// (one line each), notes and progress go to `err`. Returns 0, EXIT_FAILED or EXIT_USAGE.
int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace udn::render
