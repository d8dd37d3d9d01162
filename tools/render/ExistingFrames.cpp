// A finished frame is one that the renderer would read back as its input: the same reader and the same checks,
// so "whole" means the same thing here as for a layer.
#include "tools/render/ExistingFrames.h"

#include <sys/stat.h>

#include "tools/render/ImageFiles.h"
#include "tools/render/RenderErrors.h"

namespace udn::render {

bool frameFileIsWhole(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    try {
        readLayerFile(path, 0, AlphaMode::Auto);
        return true;
    } catch (const RenderFailure&) {
        return false;
    }
}

}  // namespace udn::render
