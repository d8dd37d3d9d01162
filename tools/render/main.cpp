// undulon-render: renders images through the Undulon plug-in's entry points via the stand-in host.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/RenderTool.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return udn::render::runRenderTool(args, stdout, stderr);
}
