// The float copy of a render's input, unpacked row by row by the render bands that first reach a row: each row
// is converted once, just before the bands that read it, so it is still in the cache when they do, instead of
// in a pass of its own over the whole frame that leaves the copy in memory for the render to fetch back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cpu/BandRunner.h"
#include "cpu/PixelBuffer.h"
#include "cpu/PixelConversion.h"
#include "engine/UDNTypes.h"

namespace udn {

// The input as its owner lays it out: row y starts rowBytes * y bytes after row 0 (padded or negative rows
// allowed), width pixels of the unpack function's pixel type.
struct HostRows {
    const unsigned char* first;
    std::ptrdiff_t rowBytes;
    std::int32_t width;
    std::int32_t height;
    UnpackRun unpack;
};

class SourceRows {
public:
    // Makes room for the float copy of `input` (at least one pixel, packed: input.width pixels a row) and forgets
    // every row unpacked before; memory of the same size from a previous call is kept. False when the memory is
    // not there or the size is beyond what the engine indexes. Not while bands are running.
    bool start(const HostRows& input) noexcept;

    // The float copy, input width pixels a row; a row may be read once ensureReach or ensureRows covered it.
    const udn_f4* pixels() const { return pixels_.get(); }

    // Unpacks every row that output rows `rows` of frame (built over this input) can read and no band has
    // unpacked yet, and waits for those another band is unpacking. Any number of bands call it at once.
    void ensureReach(const UDNFrame& frame, RowRange rows);

    // The same for input rows rows.first to rows.end - 1 themselves (clipped to the input).
    void ensureRows(RowRange rows);

    // Whether row y has been unpacked since start.
    bool rowReady(std::int32_t y) const { return state_[y].load(std::memory_order_acquire) == READY; }

private:
    enum : std::uint8_t { PENDING, BUSY, READY };
    // Claims the row and unpacks it when no band has; false when another band has claimed it.
    bool claim(std::int32_t y);
    void await(std::int32_t y) const;

    HostRows input_{};
    PixelBuffer pixels_;
    std::uint64_t pixelCount_ = 0;
    std::unique_ptr<std::atomic<std::uint8_t>[]> state_;
    std::int32_t stateRows_ = 0;
};

}  // namespace udn
