// A finished frame is one that the renderer would read back as its input: the same reader and the same checks,
// so "whole" means the same thing here as for a layer.
#include "renderer/sequence/ExistingFrames.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "renderer/files/ImageFiles.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

bool hasPngExtension(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".png";
}

// A whole PNG ends with its IEND chunk. Checking that first turns a cut-off frame away without decoding it: the
// image library's PNG reader leaks an error string each time it meets the end of a cut-off file.
bool pngEndsWithItsEndChunk(const std::string& path)
{
    static constexpr std::array<unsigned char, 12> IEND{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::ifstream file(path, std::ios::binary);
    if (!file.seekg(-static_cast<std::streamoff>(IEND.size()), std::ios::end)) return false;
    std::array<unsigned char, IEND.size()> last{};
    if (!file.read(reinterpret_cast<char*>(last.data()), static_cast<std::streamsize>(last.size()))) return false;
    return last == IEND;
}

}  // namespace

bool frameFileIsWhole(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (hasPngExtension(path) && !pngEndsWithItsEndChunk(path)) return false;
    try {
        readLayerFile(path, 0, AlphaMode::Auto);
        return true;
    } catch (const RenderFailure&) {
        return false;
    }
}

}  // namespace udn::render
