// undulon-render: renders images through the Undulon plug-in's entry points via the stand-in host.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "renderer/Interruption.h"
#include "renderer/RenderTool.h"
#include "renderer/StageTimes.h"
#include "renderer/files/LibraryThreads.h"

namespace {

// The program reports every problem in one line of its own. Image libraries print their own messages on
// the standard error stream as well (libpng's "libpng error: ..." before our line), so they get a stream
// that goes nowhere, and ours keeps the real one. UDN_RENDER_LIBRARY_MESSAGES=1 keeps theirs, for debugging.
std::FILE* ownErrorStream()
{
    std::string keep;
    if (udn::readEnvironment("UDN_RENDER_LIBRARY_MESSAGES", keep) && keep == "1") {
        return stderr;
    }
    const int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* stream = own >= 0 ? fdopen(own, "w") : nullptr;
    if (stream == nullptr || nothing < 0 || dup2(nothing, STDERR_FILENO) < 0) {
        return stderr;
    }
    close(nothing);
    return stream;
}

}  // namespace

int main(int argc, char** argv)
{
    udn::render::noteStartUp();
    udn::render::fitImageLibraryThreads();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::FILE* err = ownErrorStream();
    udn::render::handleInterruptions(fileno(err));
    const int code = udn::render::runRenderTool(args, stdout, err);
    udn::render::printStageTimes(err);
    std::fflush(err);
    return code;
}
