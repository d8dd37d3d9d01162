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

// The filtered source rows that every column of the span shares when its samples' first column is the column
// plus one offset and their horizontal fraction is one value, as under a vertical displacement: the horizontal
// pass then runs once per source row and chunk of columns, several columns a register, instead of once per column.
// It holds the source rows top to top + rows - 1 that a band of output rows can read, source row y in slot y - top,
// each slot in fields (FIELD_*) of `stride` columns: a row is found by its slot alone, with no range to move. The
// kernels key it with the first offset and fraction they meet after begin, and fill each chunk's slots as one
// range that only grows; columns with another key, and rows outside the slots, go to the columns' own memo.
// TILE_PAIR_LO and TILE_PAIR_HI of slot s are the udn_minf of TILE_LO and udn_maxf of TILE_HI over slots s and
// s + 1: the clamp's bounds of a sample whose inner rows these are, held once for every sample that reads them.
// A sample's straight sums, needed only where it is transparent, are read from the source instead of kept here.
enum MemoTileField { TILE_SUM, TILE_LO, TILE_HI, TILE_PAIR_LO, TILE_PAIR_HI, TILE_FIELDS };

constexpr int MEMO_TILE_CHUNK = 64;  // columns filled together: one chunk of the kernels' chunk driver

struct MemoTileRows {
    int32_t keyed;     // 0 until a kernel keys it
    int32_t x0Offset;  // first column of a sample minus its column (counted from the span's first pixel)
    uint32_t fxBits;   // the horizontal fraction's bits
    float wx[4];       // udn_cubic_w(i, fraction)
    int32_t top;
    int32_t rows;
    int32_t columns;     // the span's width
    int32_t chunks;      // chunks of MEMO_TILE_CHUNK columns a slot is filled in
    size_t stride;       // columns per field, a multiple of 16
    udn_f4* data;        // slot s, field f, column c at data[(s * TILE_FIELDS + f) * stride + c]
    int32_t* filled;     // chunk h holds slots filled[2 h] to filled[2 h + 1] - 1, the pair bounds of all but the last
    uint32_t served;     // pixels the slots have served since the span began: whether the key fits the columns
};

// The memo as the kernels use it: plain pointers, so that the kernels, built for several instruction sets, call
// no inline function that other files share. Pointers are null for what the frame does not keep.
struct RowSpanMemoView {
    int xBegin;
    // Without pinning the displacement is a function of the position along the wave alone: for sample k of
    // column c (counted from xBegin) along[k * stride + c] holds that position's bits and dx, dy at the same
    // index the displacement, in groups of four columns; known[(k * stride + c) / 4] says the group is filled.
    // With pinning dx holds the height times the wave there instead, which the pin weight then scales.
    size_t stride;
    uint32_t* along;
    float* dx;
    float* dy;
    uint8_t* known;
    // Bicubic full passes keep their filtered source rows per column, and those the columns share in tile.
    MemoColumn* columns;
    MemoTileRows* tile;
};

}  // namespace udn
