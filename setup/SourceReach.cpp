// The reach bound in double precision, one axis at a time, with margins that cover the engine's float rounding.
#include "setup/SourceReach.h"

#include <cmath>

namespace udn {
namespace {

// Sample positions beyond this many layer ds pixels are clamped by the engine (UDN_POSITION_LIMIT).
constexpr double POSITION_LIMIT = 1073741824.0;

struct AxisReach {
    std::int64_t first;
    std::int64_t end;
    bool bounded;
};

// Input indices that output indices first to end - 1 reach along one axis: dstO and srcO are the buffers'
// layer ds origins on that axis, ds its downsample factor.
AxisReach axisReach(float height, float ds, std::int64_t first, std::int64_t end, std::int32_t dstO,
                    std::int32_t srcO)
{
    // The displacement is at most |height| (wave, pin weight and direction are each within [-1, 1]), give or
    // take the rounding of a few float operations; one more pixel covers that many times over.
    const double moved = std::fabs(static_cast<double>(height)) * static_cast<double>(ds);
    if (!(moved < POSITION_LIMIT)) return AxisReach{0, 0, false};
    const double reach = moved * (1.0 + 0x1p-16) + 1.0;
    const double lowest = static_cast<double>(first) + dstO;
    const double highest = static_cast<double>(end) - 1.0 + dstO;
    // The position is a float: exact below 2^24, within a relative 2^-24 above.
    const double low = lowest - reach - std::fabs(lowest) * 0x1p-22;
    const double high = highest + reach + std::fabs(highest) * 0x1p-22;
    if (low < -POSITION_LIMIT || high > POSITION_LIMIT) return AxisReach{0, 0, false};
    // A bicubic sample reads the index below its position's floor, and two after it.
    return AxisReach{static_cast<std::int64_t>(std::floor(low)) - 2 - srcO,
                     static_cast<std::int64_t>(std::floor(high)) + 4 - srcO, true};
}

}  // namespace

SourceReach sourceReach(const UDNFrame& frame, const BufferWindow& output)
{
    if (output.right <= output.left || output.bottom <= output.top) return SourceReach{BufferWindow{0, 0, 0, 0}, true};
    const SourceReach unbounded{BufferWindow{0, 0, frame.srcW, frame.srcH}, false};
    // A pin weight outside [0, 1] (a Pin Strength the controls never give) would move content further.
    if (frame.pinMode != UDN_PIN_NONE && !(frame.pinStrength >= 0.0f && frame.pinStrength <= 1.0f)) return unbounded;
    const AxisReach columns = axisReach(frame.height, frame.dsX, output.left, output.right, frame.dstOx, frame.srcOx);
    const AxisReach rows = axisReach(frame.height, frame.dsY, output.top, output.bottom, frame.dstOy, frame.srcOy);
    if (!columns.bounded || !rows.bounded) return unbounded;
    return SourceReach{BufferWindow{columns.first, rows.first, columns.end, rows.end}, true};
}

}  // namespace udn
