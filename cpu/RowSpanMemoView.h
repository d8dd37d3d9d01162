// The memo's layout as the row kernels read and write it. The kernels are built once per instruction set, so
// this header includes nothing of the C++ standard library (whose inline functions the linker could keep in a
// kernel's instruction set and run anywhere): only the C headers of plain types.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
    int32_t x0;
    uint32_t fxBits;
    int32_t base;
    int32_t top;
    int32_t count;
    MemoFilteredRow rows[MEMO_ROWS];
};

// The memo as the kernels use it: plain pointers, so that the kernels, built for several instruction sets, call
// no inline function that other files share. Pointers are null for what the frame does not keep.
struct RowSpanMemoView {
    int xBegin;
    // Without pinning the displacement is a function of the position along the wave alone: for sample k of
    // column c (counted from xBegin) along[k * stride + c] holds that position's bits and dx, dy at the same
    // index the displacement, in groups of four columns; known[(k * stride + c) / 4] says the group is filled.
    size_t stride;
    uint32_t* along;
    float* dx;
    float* dy;
    uint8_t* known;
    // Bicubic full passes keep their filtered source rows per column.
    MemoColumn* columns;
};

}  // namespace udn
