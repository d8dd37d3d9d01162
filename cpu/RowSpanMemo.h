// What the rows of one column span share, kept between rows by the row evaluator's kernels. Every entry is keyed
// by the exact inputs it was computed from, so a lookup gives what computing afresh would give, whichever rows ask
// and in whatever order; the order only decides how often a lookup finds its entry. With the default direction
// and no pinning the displacement of a column is the same on every row (with pinning its wave is); with any
// vertical displacement the bicubic samples of a column filter the same source rows as the row above's, mostly,
// one row further down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/RowSpanMemoView.h"

namespace udn {

// Room for n values, left uninitialised: the memo reads no entry before writing it (its flags, keys and fill ranges
// say which are written), so a new band's memo costs no pass over its memory. Keeps the largest room asked for.
template <class T>
class MemoStorage {
public:
    T* hold(std::size_t n)
    {
        if (n > size_) {
            data_.reset(new T[n]);
            size_ = n;
        }
        return data_.get();
    }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

class RowSpanMemo {
public:
    // Forgets everything and sizes the memo for pixels xBegin to xEnd - 1 of frame's rows, with the source rows
    // the columns share for output rows yFirst to yEnd - 1 (none when yEnd <= yFirst, or when the wave reaches so
    // far that they would be many); other rows are evaluated as well, without them. Keeps its memory from span to
    // span; throws std::bad_alloc when more cannot be had.
    void prepare(const UDNFrame& frame, int xBegin, int xEnd, int yFirst, int yEnd);

    // Whether the memo keeps filtered source rows for frame: its largest part, a band's reach of rows.
    static bool keepsFilteredRows(const UDNFrame& frame);

    int xBegin() const { return view_.xBegin; }
    int xEnd() const { return xEnd_; }
    const RowSpanMemoView* view() const { return &view_; }
    // The pixels the span's shared source rows have served since prepare (0 when it keeps none).
    std::uint32_t sharedRowsServed() const { return view_.tile != nullptr ? view_.tile->served : 0; }

private:
    void prepareTile(const UDNFrame& frame, int xBegin, std::size_t width, std::size_t stride, int yFirst, int yEnd);

    RowSpanMemoView view_{};
    int xEnd_ = 0;
    MemoStorage<std::uint32_t> along_;
    MemoStorage<float> dx_;
    MemoStorage<float> dy_;
    std::vector<std::uint8_t> known_;
    MemoStorage<MemoColumn> columns_;
    MemoTileRows tile_{};
    MemoStorage<udn_f4> tileData_;
    std::vector<std::int32_t> tileFilled_;
};

}  // namespace udn
