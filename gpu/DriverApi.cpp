// What the two driver tables share: the resolve loop and the trap for an entry point that was never resolved.
#include "gpu/DriverApi.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"

namespace udn {

void unboundEntryPointCalled(const char* name)
{
    std::fprintf(stderr, "Undulon: GPU entry point %s called but never resolved\n", name);
    std::abort();
}

namespace detail {

bool resolveEntryPoints(void* library, EntryPointSlot* const* slots, std::size_t count)
{
    bool allRequired = true;
    for (std::size_t i = 0; i < count; ++i) {
        EntryPointSlot& slot = *slots[i];
        // Once a required entry point is missing the framework is unusable, so the later required ones are not
        // looked up; optional ones are, because their callers do not depend on the framework being usable.
        if (slot.required && !allRequired) continue;
        slot.address = resolveSymbol(library, slot.name);
        if (slot.address == nullptr && slot.required) allRequired = false;
    }
    return allRequired;
}

}  // namespace detail

}  // namespace udn
