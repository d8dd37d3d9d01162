// Whether the image library and its OpenEXR codec run threads of their own.
#pragma once

namespace udn::render {

// The image library and OpenEXR each start a pool of one thread per processor when first used (converting
// samples, opening an EXR file). A pool thread that cannot have its stack or an allocation ends the process
// or leaves the pool waiting forever, where the same failure on the calling thread is an error the renderer
// reports. Under a limit on the address space, where running out is expected, both therefore work on the
// calling thread; without one they keep their pools. Called once, before any image file is opened.
void fitImageLibraryThreads();

}  // namespace udn::render
