// Writing a file so that a failed write never leaves a partial file: the bytes go to a temporary file beside
// the target, reach the disk, and only then is it renamed over the target.
#pragma once

#include <string>
#include <vector>

namespace udn::render {

// A name beside the target that keeps its extension, since writers are chosen by extension.
std::string temporaryPathFor(const std::string& path);

// Writes all of `bytes` to a new file and makes sure they reached the disk; false with errno on failure.
bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// A file a writer made itself: flushed to the disk. False with errno on failure.
bool syncFile(const std::string& path);

// The rename of a finished file into `path`'s folder reaches the disk.
void syncFolderOf(const std::string& path);

}  // namespace udn::render
