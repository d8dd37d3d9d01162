#include "cpu/RowSpanMemo.h"

#include <algorithm>

namespace udn {

void RowSpanMemo::prepare(const UDNFrame& frame, int xBegin, int xEnd)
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

    if (kernelGrid && frame.pinMode == UDN_PIN_NONE) {
        along_.resize(subsamples * stride);
        dx_.resize(subsamples * stride);
        dy_.resize(subsamples * stride);
        known_.assign(subsamples * stride / 4, 0);
        view_.along = along_.data();
        view_.dx = dx_.data();
        view_.dy = dy_.data();
        view_.known = known_.data();
    }

    if (kernelGrid && frame.bicubic != 0 && n > 1) {
        columns_.resize(width);
        // A column's rows are emptied when it is first keyed.
        for (MemoColumn& column : columns_) column.keyed = false;
        view_.columns = columns_.data();
    }
}

}  // namespace udn
