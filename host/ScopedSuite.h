// Holder of one host suite acquired through the basic suite for the length of one call, for every part of the
// plug-in that uses a suite (host handlers, the CPU renderer's iterator, GPU device setup); it depends on the
// host interface alone. The suite is released exactly once when the holder goes out of scope, also while an
// exception passes, and a misbehaving basic suite never ends the process.
#pragma once

#include "host/interface/Host.h"

namespace udn {

class ScopedSuite {
public:
    // Acquires the suite at once. A missing basic suite, an acquisition error or a null result leave the
    // holder empty; nothing is released for an empty holder. Without a release function an acquired suite
    // could never be given back, so it is not acquired at all.
    ScopedSuite(const SPBasicSuite* basic, const char* name, A_long version)
        : basic_(basic), name_(name), version_(version)
    {
        if (basic_ == nullptr || basic_->AcquireSuite == nullptr || basic_->ReleaseSuite == nullptr) {
            return;
        }
        const void* acquired = nullptr;
        if (basic_->AcquireSuite(name_, version_, &acquired) == 0) {
            suite_ = acquired;
        }
    }

    ~ScopedSuite() { release(); }

    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    // The acquired suite as the table type of that name and version; null when the holder is empty.
    template <typename Suite>
    const Suite* get() const
    {
        return static_cast<const Suite*>(suite_);
    }

    bool acquired() const { return suite_ != nullptr; }

    // Releases now instead of at the end of the scope, for handlers that must release in a given order.
    void release() noexcept
    {
        if (suite_ == nullptr) {
            return;
        }
        suite_ = nullptr;
        // A release runs in destructors, possibly during unwinding: a host that throws here must not end
        // the process, and there is nothing useful to do with its error.
        try {
            basic_->ReleaseSuite(name_, version_);
        } catch (...) {
        }
    }

private:
    const SPBasicSuite* basic_;
    const char* name_;
    A_long version_;
    const void* suite_ = nullptr;
};

}  // namespace udn
