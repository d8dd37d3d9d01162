// The image library's threads, kept off where the address space is limited.
#include "renderer/files/LibraryThreads.h"

#include <OpenImageIO/imageio.h>
#include <sys/resource.h>

#include <cstdlib>

namespace udn::render {

void fitImageLibraryThreads()
{
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) {
        return;
    }
    // The library sizes its pool from this variable when the pool is first made, which setting its
    // "threads" attribute would already do at full size. A value the user gave stays.
    setenv("OPENIMAGEIO_THREADS", "1", 0);
    // -1: OpenEXR without a thread pool (0 would mean one thread per processor).
    OIIO::attribute("exr_threads", -1);
}

}  // namespace udn::render
