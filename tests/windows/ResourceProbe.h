// The plug-in's resources as the Windows loader presents them to a host: the PiPL found by type, ID and
// language, and the version block read through the version API.
#pragma once

#include <string>

namespace udn::probe {

// Writes pipl.bin, pipl_languages.txt and version.txt into the folder for the module that contains the given
// address. Returns false, with the reason in error, when a resource cannot be read; writes nothing and returns
// true where the system has no such resources (every system but Windows).
bool probeResources(const void* addressInPlugin, const std::string& folder, std::string& error);

}  // namespace udn::probe
