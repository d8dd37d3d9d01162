// Rows of the float copy claimed through one atomic state each: the band that claims a row unpacks it, the
// others wait for it; a row, once ready, stays ready until the next start.
#include "cpu/SourceRows.h"

#include <algorithm>
#include <new>
#include <thread>

#include "engine/UDNDevice.h"
#include "setup/SourceReach.h"

namespace udn {
namespace {

// A window this many rows taller than the buffer is not walked row by row: every row is unpacked instead.
constexpr std::int64_t WALK_MARGIN_ROWS = 64;

// The row half of udn_fetch's edge rule: the buffer row that row iy is read from, before the buffer bounds.
int edgeRow(const UDNFrame& frame, int iy)
{
    if (frame.edgeMode == UDN_EDGE_REPEAT) return udn_clampi(iy, frame.domY0, frame.domY1 - 1);
    if (frame.edgeMode == UDN_EDGE_MIRROR) return udn_mirror_index(iy, frame.domY0, frame.domY1);
    if (frame.edgeMode == UDN_EDGE_WRAP) return udn_wrap_index(iy, frame.domY0, frame.domY1);
    return iy;
}

bool foldsRows(const UDNFrame& frame)
{
    return frame.edgeMode == UDN_EDGE_MIRROR || frame.edgeMode == UDN_EDGE_WRAP;
}

}  // namespace

bool SourceRows::start(const HostRows& input) noexcept
{
    const std::int32_t width = std::max(0, input.width);
    const std::int32_t height = std::max(0, input.height);
    const std::uint64_t count =
        static_cast<std::uint64_t>(std::max(1, width)) * static_cast<std::uint64_t>(std::max(1, height));
    if (!pixels_ || count != pixelCount_) {
        pixels_.reset();
        pixelCount_ = 0;
        pixels_ = allocatePixels(count);
        if (!pixels_) return false;
        pixelCount_ = count;
    }
    if (height > stateRows_) {
        state_.reset(new (std::nothrow) std::atomic<std::uint8_t>[static_cast<std::size_t>(height)]);
        stateRows_ = state_ ? height : 0;
        if (!state_) return false;
    }
    for (std::int32_t y = 0; y < height; ++y) state_[y].store(PENDING, std::memory_order_relaxed);
    if (width == 0 || height == 0) *pixels_.get() = udn_f4{};  // never read; keeps the buffer defined
    input_ = input;
    input_.width = width;
    input_.height = height;
    return true;
}

bool SourceRows::claim(std::int32_t y)
{
    std::atomic<std::uint8_t>& state = state_[y];
    std::uint8_t expected = PENDING;
    if (state.load(std::memory_order_acquire) != PENDING ||
        !state.compare_exchange_strong(expected, BUSY, std::memory_order_acq_rel)) {
        return false;
    }
    input_.unpack(input_.first + input_.rowBytes * y,
                  pixels_.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(input_.width),
                  static_cast<std::size_t>(input_.width));
    state.store(READY, std::memory_order_release);
    return true;
}

void SourceRows::await(std::int32_t y) const
{
    // The band unpacking the row is running and converts one row: a short wait, never a lock.
    while (state_[y].load(std::memory_order_acquire) != READY) std::this_thread::yield();
}

void SourceRows::ensureRows(RowRange rows)
{
    const std::int32_t first = std::max(0, rows.first);
    const std::int32_t end = std::min(input_.height, rows.end);
    for (std::int32_t y = first; y < end; ++y) claim(y);
    for (std::int32_t y = first; y < end; ++y) await(y);
}

void SourceRows::ensureReach(const UDNFrame& frame, RowRange rows)
{
    if (rows.end <= rows.first) return;
    const SourceReach reach = sourceReach(frame, BufferWindow{0, rows.first, frame.dstW, rows.end});
    const std::int64_t first = reach.window.top;
    const std::int64_t end = reach.window.bottom;
    if (!reach.bounded || end - first > static_cast<std::int64_t>(frame.srcH) + WALK_MARGIN_ROWS ||
        (foldsRows(frame) && frame.domY1 <= frame.domY0)) {
        ensureRows(RowRange{0, input_.height});
        return;
    }
    // Claim every row first and wait afterwards, so that rows another band holds are waited for last.
    const auto eachRow = [&](auto&& visit) {
        for (std::int64_t iy = first; iy < end; ++iy) {
            const int y = edgeRow(frame, static_cast<int>(iy));
            if (y >= 0 && y < input_.height) visit(y);
        }
    };
    eachRow([this](std::int32_t y) { claim(y); });
    eachRow([this](std::int32_t y) { await(y); });
}

}  // namespace udn
