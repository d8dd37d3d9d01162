// Systems without Windows resources: a shared object carries no PiPL or version block, so there is nothing to read.
#include "tests/windows/ResourceProbe.h"

namespace udn::probe {

bool probeResources(const void*, const std::string&, std::string&)
{
    return true;
}

}  // namespace udn::probe
