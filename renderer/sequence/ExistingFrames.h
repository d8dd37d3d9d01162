// Whether a frame's output file is already finished, for --skip-existing.
#pragma once

#include <string>

namespace udn::render {

// True when `path` is a file that reads back whole as an image: its decoder reaches the last pixel without an
// error. A missing file, a folder, a cut-off or damaged file is not whole. The renderer's own temporary files
// (".NAME.partial-...") are never at a frame's path, so an interrupted write never counts as finished.
bool frameFileIsWhole(const std::string& path);

}  // namespace udn::render
