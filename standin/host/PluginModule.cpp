// Loading the plug-in and resolving its exports by their plain names.
#include "standin/host/PluginModule.h"

#include <stdexcept>

#include "platform/Platform.h"

namespace udn::standin {

// Resolves both entry points before storing either, so an object that has been constructed holds
// two non-null pointers. A failed load or a missing export throws with the path in the message.
PluginModule::PluginModule(const std::string& path)
{
    LibraryHandle library = loadLibrary(path.c_str());
    if (library == nullptr) {
        throw std::runtime_error("cannot load the plug-in " + path);
    }
    void* registration = resolveSymbol(library, "PluginDataEntryFunction2");
    void* effectMain = resolveSymbol(library, "EffectMain");
    if (registration == nullptr || effectMain == nullptr) {
        throw std::runtime_error("the plug-in " + path + " does not export both entry points");
    }
    // The platform layer returns symbols as untyped pointers, hence the casts.
    registration_ = reinterpret_cast<PluginDataEntryFunction2Ptr>(registration);
    effectMain_ = reinterpret_cast<EffectMainPtr>(effectMain);
}

}  // namespace udn::standin
