// The environment is the MXCSR register on x86-64; elsewhere the scope changes nothing.
#include "cpu/IeeeFloatScope.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define UDN_HAVE_MXCSR 1
#else
#define UDN_HAVE_MXCSR 0
#endif

namespace udn {

#if UDN_HAVE_MXCSR
namespace {
// Round to nearest, all six exceptions masked, flush-to-zero and denormals-are-zero off, no flag raised: the
// state a thread starts with.
constexpr unsigned MXCSR_IEEE = 0x1F80;
}  // namespace

IeeeFloatScope::IeeeFloatScope() noexcept : saved_(_mm_getcsr())
{
    if (saved_ != MXCSR_IEEE) _mm_setcsr(MXCSR_IEEE);
}

IeeeFloatScope::~IeeeFloatScope()
{
    _mm_setcsr(saved_);
}
#else
IeeeFloatScope::IeeeFloatScope() noexcept : saved_(0) {}

IeeeFloatScope::~IeeeFloatScope() = default;
#endif

}  // namespace udn
