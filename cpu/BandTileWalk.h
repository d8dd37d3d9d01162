// How a render band evaluates its rows: column tile by column tile, so the source rows the band's rows share stay
// in the cache while they are used, every row of a tile before the next tile. Shared by the host renders and the
// frei0r render, which differ only in where a row's pixels go.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cpu/BandRunner.h"
#include "cpu/RowEvaluator.h"
#include "engine/UDNTypes.h"

namespace udn {

// For each column tile and each row y of rows: evaluates the tile's pixels of row y into rowFor(y) (a row of
// frame.dstW pixels, indexed from the row's pixel 0), then calls done(y, tileBegin, tileEnd, thatRow).
// Throws std::bad_alloc when the evaluator's memo cannot have its memory.
template <class RowFor, class Done>
void walkBandTiles(const UDNFrame& frame, const udn_f4* source, RowRange rows, RowFor&& rowFor, Done&& done)
{
    const std::int32_t width = std::max(0, frame.dstW);
    const std::int32_t tilePixels = ROW_TILE_PIXELS;
    RowSpanEvaluator evaluator;
    // Within width without overflowing.
    const auto endOf = [width, tilePixels](std::int32_t tile) {
        return width - tile < tilePixels ? width : tile + tilePixels;
    };
    // The first tile's sources are asked for at once; each next tile's a slice per row of the tile before, so
    // that they arrive while that tile is evaluated rather than all at once just before they are read.
    if (width > 0) {
        prefetchRowSpanSources(&frame, source, prefetchWindow(frame, rows.first, rows.end, 0, endOf(0)));
    }
    const std::int32_t slices = rows.end - rows.first;
    for (std::int32_t tile = 0, tileEnd = 0; tile < width; tile = tileEnd) {
        tileEnd = endOf(tile);
        const std::int32_t nextEnd = tileEnd < width ? endOf(tileEnd) : tileEnd;
        const BufferWindow next = prefetchWindow(frame, rows.first, rows.end, tileEnd, nextEnd);
        evaluator.begin(&frame, source, tile, tileEnd, rows.first, rows.end);
        for (std::int32_t y = rows.first; y < rows.end; ++y) {
            udn_f4* row = rowFor(y);
            if (nextEnd > tileEnd) prefetchRowSpanSources(&frame, source, next, y - rows.first, slices);
            evaluator.evaluate(y, row);
            done(y, tile, tileEnd, row);
        }
    }
}

}  // namespace udn
