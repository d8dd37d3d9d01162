// The call log every stand-in driver keeps for its tests: one record per call in call order, and the failure a
// test injected per entry point. Not locked itself: the driver holds its own lock around every use, together
// with the rest of its state.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace udn::standin {

// Call is the driver's plain C record of one call; it starts zero-filled with the entry point's name in `entry`.
template <typename Call>
class CallRecorder {
public:
    // Starts the record of a call of `entry`; `injected` is the failure a test set for it, 0 for none. The
    // reference is valid until the next call starts.
    Call& begin(const char* entry, int& injected)
    {
        Call call;
        std::memset(&call, 0, sizeof call);
        std::snprintf(call.entry, sizeof call.entry, "%s", entry);
        const auto failure = failures_.find(entry);
        injected = failure == failures_.end() ? 0 : failure->second;
        calls_.push_back(call);
        return calls_.back();
    }

    // Every later call of `entry` is to fail with `code`; 0 lets it succeed again.
    void fail(const char* entry, int code) { failures_[entry] = code; }

    // Forgets the calls and the injected failures.
    void clear()
    {
        calls_.clear();
        failures_.clear();
    }

    int count() const { return static_cast<int>(calls_.size()); }

    // Copies call `index` (in call order) into `call`; 0 when there is no such call, else 1.
    int copy(int index, Call* call) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= calls_.size()) return 0;
        *call = calls_[static_cast<std::size_t>(index)];
        return 1;
    }

private:
    std::vector<Call> calls_;
    std::map<std::string, int> failures_;
};

}  // namespace udn::standin
