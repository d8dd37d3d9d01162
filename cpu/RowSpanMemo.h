// What the rows of one column span share, kept between rows by the row evaluator's kernels. Every entry is keyed
// by the exact inputs it was computed from, so a lookup gives what computing afresh would give, whichever rows ask
// and in whatever order; the order only decides how often a lookup finds its entry. With the default direction
// and no pinning the displacement of a column is the same on every row; with any vertical displacement the
// bicubic samples of a column filter the same source rows as the row above's, mostly, one row further down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/UDNTypes.h"

namespace udn {

// One filtered source row of a bicubic block, as the full pass uses it: the two inner taps, straight; the
// premultiplied sum of the four taps with the horizontal weights; and the udn_minf and udn_maxf of the two inner
// taps premultiplied.
struct MemoFilteredRow {
    udn_f4 inner[2];
    udn_f4 sum;
    udn_f4 innerLo;
    udn_f4 innerHi;
};

constexpr int MEMO_ROWS = 16;  // slots per column

// The filtered rows of one output column, for the first column x0 and horizontal fraction (by its bits) that
// every sample of the column's pixels had when they were filtered. It holds the consecutive source rows top to
// top + count - 1, source row y in slot y - base, so that a pixel finds its rows with one comparison of ranges and
// reads them at fixed distances from its first.
struct MemoColumn {
    bool keyed;
    std::int32_t x0;
    std::uint32_t fxBits;
    std::int32_t base;
    std::int32_t top;
    std::int32_t count;
    MemoFilteredRow rows[MEMO_ROWS];
};

// The memo as the kernels use it: plain pointers, so that the kernels, built for several instruction sets, call
// no inline function that other files share. Pointers are null for what the frame does not keep.
struct RowSpanMemoView {
    int xBegin;
    // Without pinning the displacement is a function of the position along the wave alone: for sample k of
    // column c (counted from xBegin) along[k * stride + c] holds that position's bits and dx, dy at the same
    // index the displacement, in groups of four columns; known[(k * stride + c) / 4] says the group is filled.
    std::size_t stride;
    std::uint32_t* along;
    float* dx;
    float* dy;
    std::uint8_t* known;
    // Bicubic full passes keep their filtered source rows per column.
    MemoColumn* columns;
};

class RowSpanMemo {
public:
    // Forgets everything and sizes the memo for pixels xBegin to xEnd - 1 of frame's rows. Keeps its memory
    // from span to span; throws std::bad_alloc when more cannot be had.
    void prepare(const UDNFrame& frame, int xBegin, int xEnd);

    int xBegin() const { return view_.xBegin; }
    int xEnd() const { return xEnd_; }
    const RowSpanMemoView* view() const { return &view_; }

private:
    RowSpanMemoView view_{};
    int xEnd_ = 0;
    std::vector<std::uint32_t> along_;
    std::vector<float> dx_;
    std::vector<float> dy_;
    std::vector<std::uint8_t> known_;
    std::vector<MemoColumn> columns_;
};

}  // namespace udn
