#include "cpu/RowSpanMemo.h"

#include <algorithm>
#include <cstdint>

#include "setup/SourceReach.h"

namespace udn {

namespace {

// Slots of the shared source rows at most: a band of rows and a wave of moderate height; a higher wave leaves the
// rows to the columns' own memo rather than hold many rows of the whole span.
constexpr long long MAX_TILE_ROWS = 64;
// Columns of a field at most: the kernels find a row's distance from slot 0 as a float product, exact below 2^24.
constexpr std::size_t MAX_TILE_STRIDE = 1 << 15;
static_assert(MAX_TILE_ROWS * TILE_FIELDS * MAX_TILE_STRIDE < (1 << 24), "row distances exact in a float");

}  // namespace

bool RowSpanMemo::keepsFilteredRows(const UDNFrame& frame)
{
    // Bicubic samples on the grids the kernels take (at most 4 x 4 samples per pixel), single samples included.
    return frame.bicubic != 0 && frame.samplesPerAxis <= 4;
}

void RowSpanMemo::prepare(const UDNFrame& frame, int xBegin, int xEnd, int yFirst, int yEnd)
{
    xEnd_ = std::max(xBegin, xEnd);
    const std::size_t width = static_cast<std::size_t>(xEnd_ - xBegin);
    // Whole vectors of the widest kernel (16 lanes).
    const std::size_t stride = (width + 15) / 16 * 16;
    const int n = frame.samplesPerAxis;
    // The kernels take at most 4 x 4 samples per pixel.
    const bool kernelGrid = n <= 4;
    const std::size_t subsamples = n <= 1 ? 1 : static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    view_ = RowSpanMemoView{};
    view_.xBegin = xBegin;
    view_.stride = stride;

    if (kernelGrid) {
        view_.along = along_.hold(subsamples * stride);
        view_.dx = dx_.hold(subsamples * stride);
        view_.dy = dy_.hold(subsamples * stride);
        known_.assign(subsamples * stride / 4, 0);
        view_.known = known_.data();
    }

    if (keepsFilteredRows(frame)) {
        MemoColumn* columns = columns_.hold(width);
        // A column's rows are emptied when it is first keyed.
        for (std::size_t i = 0; i < width; ++i) columns[i].keyed = false;
        view_.columns = columns;
        prepareTile(frame, xBegin, width, stride, yFirst, yEnd);
    }
}

}  // namespace udn

namespace udn {

void RowSpanMemo::prepareTile(const UDNFrame& frame, int xBegin, std::size_t width, std::size_t stride, int yFirst,
                              int yEnd)
{
    // The slots hold the rows the span's samples can reach; a row the slots miss is still evaluated, from the
    // columns' memo.
    if (yEnd <= yFirst || width == 0) return;
    const SourceReach reach =
        sourceReach(frame, BufferWindow{xBegin, yFirst, static_cast<std::int64_t>(xBegin) + static_cast<std::int64_t>(width), yEnd});
    const long long top = reach.window.top;
    const long long rows = reach.window.bottom - reach.window.top;
    if (!reach.bounded || rows > MAX_TILE_ROWS || stride > MAX_TILE_STRIDE || top < INT32_MIN / 2 ||
        reach.window.bottom > INT32_MAX / 2) {
        return;
    }
    const std::size_t chunks = (width + MEMO_TILE_CHUNK - 1) / MEMO_TILE_CHUNK;
    tileFilled_.assign(2 * chunks, 0);
    tile_ = MemoTileRows{};
    tile_.top = static_cast<std::int32_t>(top);
    tile_.rows = static_cast<std::int32_t>(rows);
    tile_.columns = static_cast<std::int32_t>(width);
    tile_.chunks = static_cast<std::int32_t>(chunks);
    tile_.stride = stride;
    tile_.data = tileData_.hold(static_cast<std::size_t>(rows) * TILE_FIELDS * stride);
    tile_.filled = tileFilled_.data();
    view_.tile = &tile_;
}

}  // namespace udn
