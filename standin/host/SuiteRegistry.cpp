// Suite lookup, withholding and acquire/release accounting.
#include "standin/host/SuiteRegistry.h"

namespace udn::standin {

// Keeps one entry per name and version pair, with a table pointer, a withhold mode and two
// counters, under a single mutex. Offering and withholding set separate fields of an entry, so
// they can come in either order and neither touches the counters. Acquiring consults the mode and
// the table, and only handing out a table raises the count that the releases are later compared
// with.
void SuiteRegistry::offer(const std::string& name, A_long version, const void* table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[Key(name, version)].table = table;
}

void SuiteRegistry::withhold(const std::string& name, A_long version, Withhold how)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[Key(name, version)].withhold = how;
}

SPErr SuiteRegistry::acquire(const char* name, A_long version, const void** suite)
{
    if (name == nullptr || suite == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(Key(name, version));
    // An entry can exist without a table, because withhold and release also create entries through
    // operator[]. With the mode No such an entry counts as not offered, and *suite stays as it
    // was.
    if (it == entries_.end() || it->second.withhold == Withhold::WithError ||
        (it->second.table == nullptr && it->second.withhold == Withhold::No)) {
        return SUITE_NOT_FOUND;
    }
    if (it->second.withhold == Withhold::AsNullSuite) {
        // Nothing was handed out, so nothing is owed back.
        *suite = nullptr;
        return 0;
    }
    ++it->second.acquired;
    *suite = it->second.table;
    return 0;
}

SPErr SuiteRegistry::release(const char* name, A_long version)
{
    if (name == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when unknown, so a release without an acquisition shows up as an imbalance.
    ++entries_[Key(name, version)].released;
    return 0;
}

int SuiteRegistry::acquired(const std::string& name, A_long version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(Key(name, version));
    return it == entries_.end() ? 0 : it->second.acquired;
}

int SuiteRegistry::released(const std::string& name, A_long version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(Key(name, version));
    return it == entries_.end() ? 0 : it->second.released;
}

std::vector<std::string> SuiteRegistry::imbalances() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [key, entry] : entries_) {
        // Only the totals are compared: two acquisitions and one release give a line, two of each
        // give none.
        if (entry.acquired != entry.released) {
            lines.push_back("suite \"" + key.first + "\" version " + std::to_string(key.second) + ": acquired " +
                            std::to_string(entry.acquired) + ", released " + std::to_string(entry.released));
        }
    }
    return lines;
}

}  // namespace udn::standin
