// The main job: renders the built-in test picture with a handful of showcase settings, a short animated
// sequence and a contact sheet of the stills, without any input file.
#pragma once

#include <cstdio>
#include <string>

namespace udn::render {

struct DemoSummary {
    int stills = 0;
    int frames = 0;
    double seconds = 0;
    std::string contactSheet;
};

// Writes into `dir` (made if missing): input.png (the test picture), one PNG per still named after its
// settings, sequence/wave_####.png and contact_sheet.png. Progress lines go to `log`. Throws RenderFailure.
DemoSummary runDemo(const std::string& dir, const std::string& pluginPath, std::FILE* log);

}  // namespace udn::render
