// The built plug-in, loaded through the platform layer, and its two exported entry points.
#pragma once

#include <string>

#include "host/interface/Host.h"

namespace udn::standin {

class PluginModule {
public:
    // Loads the module at the given path; throws std::runtime_error when it cannot be loaded or lacks an entry
    // point. The module stays loaded until the process ends, as a host keeps it.
    explicit PluginModule(const std::string& path);

    PluginDataEntryFunction2Ptr registration() const { return registration_; }
    EffectMainPtr effectMain() const { return effectMain_; }

private:
    PluginDataEntryFunction2Ptr registration_ = nullptr;
    EffectMainPtr effectMain_ = nullptr;
};

}  // namespace udn::standin
