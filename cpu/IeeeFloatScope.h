// The floating-point environment in which the engine's bits are defined, set for the length of a scope on the
// calling thread.
#pragma once

namespace udn {

// Runs its scope in the floating-point environment the engine's bits are defined for: round to nearest,
// subnormals kept (no flush-to-zero, no denormals-are-zero) and every exception masked. The environment is the
// calling thread's, and a host may run our bands on threads it has switched to flush-to-zero for speed; our own
// threads inherit it from the thread that starts them. The thread's own state, sticky flags included, comes
// back when the scope ends, on every path. Handled on x86-64 (MXCSR); a no-op elsewhere.
class IeeeFloatScope {
public:
    IeeeFloatScope() noexcept;
    ~IeeeFloatScope();
    IeeeFloatScope(const IeeeFloatScope&) = delete;
    IeeeFloatScope& operator=(const IeeeFloatScope&) = delete;

private:
    [[maybe_unused]] unsigned saved_;  // the thread's state on entry; unused where none is handled
};

}  // namespace udn
