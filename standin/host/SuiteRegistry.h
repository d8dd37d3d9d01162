// The stand-in's basic suite behind the C callbacks: which suites it offers, which it withholds, and a count
// of every acquisition and release so a test can fail on a suite the plug-in did not give back.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/interface/Host.h"

namespace udn::standin {

enum class Withhold {
    No,
    WithError,    // AcquireSuite reports an error and leaves the pointer alone
    AsNullSuite,  // AcquireSuite reports success but yields a null suite
};

// Error code of a suite the stand-in does not offer: the characters 'S!Fd', the first in the high byte.
constexpr SPErr SUITE_NOT_FOUND = 0x53214664;

// Thread-safe.
class SuiteRegistry {
public:
    // Offers a suite table under a name and version; the table must outlive the registry.
    void offer(const std::string& name, A_long version, const void* table);
    void withhold(const std::string& name, A_long version, Withhold how = Withhold::WithError);

    SPErr acquire(const char* name, A_long version, const void** suite);
    SPErr release(const char* name, A_long version);

    int acquired(const std::string& name, A_long version) const;
    int released(const std::string& name, A_long version) const;

    // One line per suite acquired more often than released, or released more often than acquired.
    std::vector<std::string> imbalances() const;

private:
    using Key = std::pair<std::string, A_long>;
    struct Entry {
        const void* table = nullptr;
        Withhold withhold = Withhold::No;
        int acquired = 0;
        int released = 0;
    };
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
};

}  // namespace udn::standin
