// The About text; the identity constants live in the header.
#include "host/EffectIdentity.h"

#include <cstdio>

namespace udn {

void formatAboutText(char* out, std::size_t size, const char* supportUrl)
{
    if (out == nullptr || size == 0) {
        return;
    }
    // Lines are separated by a carriage return alone, as the host's About box expects.
    std::snprintf(out, size,
                  "%s %s by Halvane\r%s\r\rWave Warp, rebuilt: Start Point pinning, falloff controls, 32-bit "
                  "color, GPU (CUDA, OpenCL, Metal).",
                  UDN_EFFECT_NAME, UDN_EFFECT_VERSION_TEXT, supportUrl != nullptr ? supportUrl : "");
}

}  // namespace udn
