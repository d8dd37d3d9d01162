// Stand-ins for the peers whose library the build did not find, so the benchmark still runs and says why.
#include <string>

#include "bench/BenchScene.h"

namespace udn_bench {

#if defined(UDN_BENCH_NO_OPENCV)
std::string registerOpenCvPeer()
{
    return "OpenCV was not found when the benchmark was built";
}
#endif

#if defined(UDN_BENCH_NO_OPENCL)
std::string registerOpenClPeer()
{
    return "OpenCL was not found when the benchmark was built";
}

void releaseOpenClPeer() {}
#endif

}  // namespace udn_bench
