// Parameters and geometry from arbitrary bytes through the whole render set-up, the engine and the CPU
// renderer's row evaluator: any bits in every WarpParams field, any downsample factors and times, rectangles
// anywhere within the coordinate limit, small buffers with padded rows and arbitrary pixel bits. The sanitizers
// report undefined behaviour; the checks below report broken promises (a frame outside the engine's invariants,
// a rectangle rule that loses the request, a row evaluator whose bits differ from the engine's).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu/RowEvaluator.h"
#include "engine/ComputeRow.h"
#include "fuzz/FuzzInput.h"
#include "setup/FrameBuilder.h"
#include "setup/OutputExtent.h"
#include "setup/WarpParams.h"

namespace {

using udn_fuzz::FuzzInput;

constexpr std::int32_t LIMIT = 268435456;  // the coordinate limit of host rectangles
constexpr int MAX_SIDE = 16;               // buffers stay small so that every run is fast

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "frame fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

udn::WarpParams takeParams(FuzzInput& in)
{
    udn::WarpParams p;
    std::memset(&p, 0, sizeof p);
    p.waveType = in.int32();
    p.height = in.real();
    p.width = in.real();
    p.direction = in.real();
    p.speed = in.real();
    p.pinMode = in.int32();
    p.phase = in.real();
    p.antialiasing = in.int32();
    p.startX = in.real();
    p.startY = in.real();
    p.falloffStart = in.real();
    p.falloffLength = in.real();
    p.falloffCurve = in.int32();
    p.pinStrength = in.real();
    p.invertFalloff = in.byte();
    p.customFalloffDirection = in.byte();
    p.falloffDirection = in.real();
    p.showFalloff = in.byte();
    p.edgeMode = in.int32();
    p.expandLayerBounds = in.byte();
    p.bicubic = in.byte();
    p.seed = in.int32();
    return p;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field: the record has padding, whose bytes mean nothing.
bool sameParams(const udn::WarpParams& a, const udn::WarpParams& b)
{
    return a.waveType == b.waveType && sameBits(a.height, b.height) && sameBits(a.width, b.width) &&
           sameBits(a.direction, b.direction) && sameBits(a.speed, b.speed) && a.pinMode == b.pinMode &&
           sameBits(a.phase, b.phase) && a.antialiasing == b.antialiasing && sameBits(a.startX, b.startX) &&
           sameBits(a.startY, b.startY) && sameBits(a.falloffStart, b.falloffStart) &&
           sameBits(a.falloffLength, b.falloffLength) && a.falloffCurve == b.falloffCurve &&
           sameBits(a.pinStrength, b.pinStrength) && a.invertFalloff == b.invertFalloff &&
           a.customFalloffDirection == b.customFalloffDirection &&
           sameBits(a.falloffDirection, b.falloffDirection) && a.showFalloff == b.showFalloff &&
           a.edgeMode == b.edgeMode && a.expandLayerBounds == b.expandLayerBounds && a.bicubic == b.bicubic &&
           a.seed == b.seed;
}

void checkSanitised(const udn::WarpParams& s)
{
    check(s.waveType >= 0 && s.waveType <= 8, "waveType out of range");
    check(std::isfinite(s.height) && std::fabs(s.height) <= 32000.0, "height out of range");
    check(s.width >= 0.01 && s.width <= 1000000.0, "width out of range");
    check(std::isfinite(s.direction) && std::isfinite(s.falloffDirection), "direction not finite");
    check(std::isfinite(s.phase), "phase not finite");
    check(std::fabs(s.speed) <= 10000.0, "speed out of range");
    check(s.pinMode >= 0 && s.pinMode <= 11, "pinMode out of range");
    check(s.antialiasing >= 0 && s.antialiasing <= 2, "antialiasing out of range");
    check(std::fabs(s.startX) <= 1000000.0 && std::fabs(s.startY) <= 1000000.0, "start point out of range");
    check(s.falloffStart >= 0.0 && s.falloffStart <= 1000000.0, "falloffStart out of range");
    check(s.falloffLength >= 0.0 && s.falloffLength <= 1000000.0, "falloffLength out of range");
    check(s.falloffCurve >= 0 && s.falloffCurve <= 3, "falloffCurve out of range");
    check(s.pinStrength >= 0.0 && s.pinStrength <= 1.0, "pinStrength out of range");
    check(s.edgeMode >= 0 && s.edgeMode <= 3, "edgeMode out of range");
    check(s.seed >= 0 && s.seed <= 1073741824, "seed out of range");
}

// The invariants the engine relies on.
void checkFrame(const UDNFrame& f)
{
    check(std::isfinite(f.dsX) && f.dsX > 0.0f && std::isfinite(f.dsY) && f.dsY > 0.0f, "dsX/dsY");
    check(std::isfinite(f.invDsX) && f.invDsX > 0.0f && std::isfinite(f.invDsY) && f.invDsY > 0.0f, "invDs");
    check(f.srcW >= 0 && f.srcH >= 0 && f.dstW >= 0 && f.dstH >= 0, "negative buffer size");
    check(f.waveType >= 0 && f.waveType < UDN_WAVE_TYPES_COUNT, "frame waveType");
    check(f.pinMode >= 0 && f.pinMode < UDN_PIN_MODES_COUNT, "frame pinMode");
    check(f.falCurve >= 0 && f.falCurve < UDN_CURVES_COUNT, "frame falCurve");
    check(f.edgeMode >= 0 && f.edgeMode < UDN_EDGES_COUNT, "frame edgeMode");
    if (f.edgeMode != UDN_EDGE_TRANSPARENT) check(f.domX0 < f.domX1 && f.domY0 < f.domY1, "empty edge domain");
    check(f.samplesPerAxis == 1 || f.samplesPerAxis == 2 || f.samplesPerAxis == 4, "samplesPerAxis");
    check(f.phaseFrac >= 0.0f && f.phaseFrac < 1.0f, "phaseFrac");
    check(f.phaseInt >= 0 && f.phaseInt < 16777216, "phaseInt");
    check(f.pinStrength >= 0.0f && f.pinStrength <= 1.0f, "frame pinStrength");
    check(std::isfinite(f.height) && std::isfinite(f.invWidth), "height/invWidth");
    check(f.reserved0 == 0 && f.reserved1 == 0, "reserved fields");
}

// A coordinate anywhere within the coordinate limit, from raw bits.
std::int32_t coordinate(FuzzInput& in)
{
    const std::int64_t raw = in.int32();
    return static_cast<std::int32_t>(raw % (std::int64_t{LIMIT} + 1));
}

PF_LRect anyRect(FuzzInput& in)
{
    PF_LRect r;
    r.left = in.int32();
    r.top = in.int32();
    r.right = in.int32();
    r.bottom = in.int32();
    return r;
}

// Bit for bit, except that any NaN matches any NaN: the arithmetic rule lets a back end swap the operands of an
// operation, and where two NaNs meet the operand order picks the payload.
bool samePixels(const udn_f4* a, const udn_f4* b, int count)
{
    for (int i = 0; i < count; ++i) {
        const float x[4] = {a[i].x, a[i].y, a[i].z, a[i].w};
        const float y[4] = {b[i].x, b[i].y, b[i].z, b[i].w};
        for (int c = 0; c < 4; ++c) {
            if (std::isnan(x[c]) && std::isnan(y[c])) continue;
            if (std::memcmp(&x[c], &y[c], sizeof(float)) != 0) return false;
        }
    }
    return true;
}

bool isEmpty(const PF_LRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

bool withinLimit(const PF_LRect& r)
{
    return r.left >= -LIMIT && r.top >= -LIMIT && r.right <= LIMIT && r.bottom <= LIMIT;
}

bool contains(const PF_LRect& outer, const PF_LRect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

void checkRectangleRules(const udn::WarpParams& p, double dsX, double dsY, const PF_LRect& q)
{
    const PF_LRect in = udn::inputRequestRect(p, dsX, dsY, q);
    if (isEmpty(q)) {
        check(in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0, "empty request not zeroed");
    } else if (withinLimit(q)) {
        // Wrap Around asks for the fixed whole-layer rectangle, wherever the request lies.
        const bool wholeLayer = in.left == -16777216 && in.top == -16777216 && in.right == 16777216 &&
                                in.bottom == 16777216;
        check(wholeLayer || (contains(in, q) && withinLimit(in)), "input request loses the requested rectangle");
    }
    const PF_LRect out = udn::outputMaxRect(p, dsX, dsY, q);
    if (isEmpty(q)) {
        check(out.left == 0 && out.top == 0 && out.right == 0 && out.bottom == 0, "empty maximum not zeroed");
    } else if (withinLimit(q)) {
        check(contains(out, q) && withinLimit(out), "output maximum loses the layer");
        const std::int64_t w = std::int64_t{q.right} - q.left;
        const std::int64_t ow = std::int64_t{out.right} - out.left;
        const std::int64_t h = std::int64_t{q.bottom} - q.top;
        const std::int64_t oh = std::int64_t{out.bottom} - out.top;
        check((ow == w || ow <= 30000) && (oh == h || oh <= 30000), "output grows past the largest size");
    }
    // Rectangles that do not overlap meet in the empty rectangle, which need not lie inside either; a
    // rectangle beyond the coordinate limit can miss its output maximum, which is clamped at the limit.
    const PF_LRect meet = udn::rectIntersect(q, out);
    check(isEmpty(meet) || (contains(q, meet) && contains(out, meet)), "intersection outside its operands");
    check(!isEmpty(meet) || (meet.left == 0 && meet.top == 0 && meet.right == 0 && meet.bottom == 0),
          "empty intersection not zeroed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const udn::WarpParams raw = takeParams(in);
    const udn::WarpParams sanitised = udn::sanitizeWarpParams(raw);
    checkSanitised(sanitised);
    check(sameParams(udn::sanitizeWarpParams(sanitised), sanitised), "sanitising is not idempotent");

    udn::RenderGeometry g;
    std::memset(&g, 0, sizeof g);
    g.downsampleX = in.real();
    g.downsampleY = in.real();
    g.time = in.real();
    g.lowQuality = in.byte() & 1;
    // The rectangle rules take any host rectangle, also beyond the coordinate limit.
    checkRectangleRules(raw, g.downsampleX, g.downsampleY, anyRect(in));

    g.layerBounds.left = coordinate(in);
    g.layerBounds.top = coordinate(in);
    g.layerBounds.right = coordinate(in);
    g.layerBounds.bottom = coordinate(in);
    const int srcW = in.below(MAX_SIDE + 1);
    const int srcH = in.below(MAX_SIDE + 1);
    const int dstW = in.below(MAX_SIDE + 1);
    const int dstH = in.below(MAX_SIDE + 1);
    g.srcRect.left = coordinate(in);
    g.srcRect.top = coordinate(in);
    g.srcRect.right = g.srcRect.left + srcW;
    g.srcRect.bottom = g.srcRect.top + srcH;
    // Near the source most of the time, so that samples land in it; anywhere otherwise.
    const bool nearSource = (in.byte() & 3) != 0;
    g.dstRect.left = nearSource ? g.srcRect.left + in.below(2 * MAX_SIDE + 1) - MAX_SIDE : coordinate(in);
    g.dstRect.top = nearSource ? g.srcRect.top + in.below(2 * MAX_SIDE + 1) - MAX_SIDE : coordinate(in);
    g.dstRect.right = g.dstRect.left + dstW;
    g.dstRect.bottom = g.dstRect.top + dstH;
    g.srcPitch = srcW + in.below(4);
    g.dstPitch = dstW + in.below(4);
    checkRectangleRules(raw, g.downsampleX, g.downsampleY, g.layerBounds);

    UDNFrame frame;
    std::memset(&frame, 0xA5, sizeof frame);  // buildFrame must write every field
    udn::buildFrame(raw, g, frame);
    checkFrame(frame);
    check(frame.srcW == srcW && frame.srcH == srcH && frame.dstW == dstW && frame.dstH == dstH, "buffer sizes");

    // Pixels of any bits (0 once the input is used up); at least one pixel, so that the buffer exists.
    std::vector<udn_f4> src(static_cast<std::size_t>(srcH > 0 ? srcH : 1) * (g.srcPitch > 0 ? g.srcPitch : 1));
    for (udn_f4& px : src) {
        px.x = in.real32();
        px.y = in.real32();
        px.z = in.real32();
        px.w = in.real32();
    }
    std::vector<udn_f4> dst(static_cast<std::size_t>(dstH) * g.dstPitch + 1);
    for (int y = 0; y < dstH; ++y) udn::computeRow(&frame, src.data(), y, dst.data() + static_cast<std::size_t>(y) * g.dstPitch);

    // The CPU renderer's row evaluator must write the engine's bits, in every build this processor runs.
    std::vector<udn_f4> row(static_cast<std::size_t>(dstW) + 1);
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        if (!udn::rowKernelAvailable(kernel)) continue;
        for (int y = 0; y < dstH; ++y) {
            udn::evaluateRowSpanWith(kernel, &frame, src.data(), y, 0, dstW, row.data());
            check(samePixels(row.data(), dst.data() + static_cast<std::size_t>(y) * g.dstPitch, dstW),
                  "the row evaluator differs from computeRow");
        }
    }
    return 0;
}
