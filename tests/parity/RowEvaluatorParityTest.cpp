// The CPU renderer's fast row evaluation against the plain device source, udn_compute_pixel pixel by pixel: the
// same bytes over every wave shape, pinning mode, curve, edge rule, sample count, filter, overlay, downsample,
// tile position and row pitch, including taps near and beyond the buffer's edges and unusual pixel values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cpu/CpuRender.h"
#include "cpu/RowEvaluator.h"
#include "engine/UDNDevice.h"
#include "setup/FrameBuilder.h"
#include "setup/WarpParams.h"

namespace {

constexpr int LAYER_W = 83;
constexpr int LAYER_H = 41;

// A layer with colour in every channel, fully and partly transparent areas (a transparent area keeps a
// colour), values above 1 and below 0, and negative zeros.
std::vector<udn_f4> makeLayer(int width, int height, int pitch)
{
    std::vector<udn_f4> layer(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
    std::uint32_t state = 0x2545F491u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < pitch; ++x) {
            udn_f4& p = layer[static_cast<std::size_t>(y) * pitch + x];
            // A smooth part (where the spread test can take one sample) and a noisy part.
            const bool smooth = x < width / 2;
            p.x = smooth ? static_cast<float>(x) / static_cast<float>(width) : next();
            p.y = smooth ? static_cast<float>(y) / static_cast<float>(height) : next() * 1.5f;
            p.z = smooth ? 0.25f : next() - 0.125f;
            const float a = next();
            p.w = a < 0.15f ? 0.0f : (a > 0.7f ? 1.0f : a);
            if ((x + 3 * y) % 17 == 0) p.x = -0.0f;
            if ((2 * x + y) % 23 == 0) p.w = -0.0f;
        }
    }
    return layer;
}

// The controls' defaults: a sine wave, no pinning, Transparent edges.
udn::WarpParams baseParams()
{
    udn::WarpParams p;
    std::memset(&p, 0, sizeof p);
    p.waveType = UDN_WAVE_SINE;
    p.height = 6.0;
    p.width = 17.0;
    p.direction = 30.0;
    p.speed = 1.0;
    p.phase = 0.3;
    p.startX = 31.0;
    p.startY = 17.0;
    p.falloffStart = 5.0;
    p.falloffLength = 18.0;
    p.pinStrength = 0.8;
    p.falloffDirection = 120.0;
    p.seed = 7;
    return p;
}

// Where the input and the output buffers lie in layer ds, and their row pitches.
struct Placement {
    const char* name;
    PF_LRect src;
    PF_LRect dst;
    int srcPadding;
    double ds;
};

const Placement WHOLE_LAYER = {"whole layer", {0, 0, LAYER_W, LAYER_H}, {0, 0, LAYER_W, LAYER_H}, 0, 1.0};

struct Rendered {
    UDNFrame frame;
    std::vector<udn_f4> input;
};

Rendered makeFrame(const udn::WarpParams& params, const Placement& placement, std::uint8_t lowQuality)
{
    udn::RenderGeometry g{};
    g.downsampleX = placement.ds;
    g.downsampleY = placement.ds;
    g.time = 0.75;
    g.lowQuality = lowQuality;
    g.layerBounds = PF_LRect{0, 0, LAYER_W, LAYER_H};
    g.srcRect = placement.src;
    g.dstRect = placement.dst;
    g.srcPitch = placement.src.right - placement.src.left + placement.srcPadding;
    g.dstPitch = placement.dst.right - placement.dst.left;
    Rendered r;
    udn::buildFrame(params, g, r.frame);
    r.input = makeLayer(r.frame.srcW, r.frame.srcH, r.frame.srcPitch);
    return r;
}

// Spans of a row, as the renderer's column tiles evaluate them; 37 pixels end inside the kernels' chunks.
constexpr int SPAN_PIXELS = 37;

// Rows of a band and pixels of a span in the walk that goes as the renderer does: bands that end inside the frame,
// spans of more than two of the kernels' chunks.
constexpr int BAND_ROWS = 5;
constexpr int BAND_SPAN_PIXELS = 150;

// How the fast evaluation walks the frame: row by row with nothing kept between rows, or span by span through
// one RowSpanEvaluator, whose memo serves later rows, with the rows top to bottom or in an order that jumps back
// and forth, so that an entry kept for one row is looked up from rows far from it; the memo's shared source rows
// kept for the whole frame's rows. Or as the renderer walks: band by band, span by span within a band, the shared
// rows kept for the band's rows only, so that samples reaching beyond them take the columns' own rows; with spans
// of BAND_SPAN_PIXELS, or of the renderer's own column tiles (whose shared rows the kernels read at distances fixed
// when compiling).
enum class Walk { ROWS, SPANS_DOWNWARDS, SPANS_SCRAMBLED, BANDS, BAND_TILES };

const char* walkName(Walk walk)
{
    switch (walk) {
    case Walk::ROWS:
        return "row by row";
    case Walk::SPANS_DOWNWARDS:
        return "span memo, downwards";
    case Walk::SPANS_SCRAMBLED:
        return "span memo, scrambled rows";
    case Walk::BANDS:
        return "span memo, bands";
    case Walk::BAND_TILES:
        return "span memo, bands in the renderer's column tiles";
    }
    return "";
}

// Row i of the walk's order: downwards, or odd rows upwards followed by even rows downwards.
int walkRow(Walk walk, int i, int height)
{
    if (walk != Walk::SPANS_SCRAMBLED) return i;
    const int odd = height / 2;
    if (i < odd) return height - 1 - (height % 2 == 0 ? 0 : 1) - 2 * i;
    return 2 * (i - odd);
}

// The frame through the kernel, with a guard pixel past dstW on every row that neither evaluation may touch.
std::vector<udn_f4> evaluateFast(udn::RowKernel kernel, Walk walk, const UDNFrame& frame,
                                 const std::vector<udn_f4>& input, udn_f4 guard)
{
    const std::size_t stride = static_cast<std::size_t>(frame.dstW) + 1;
    std::vector<udn_f4> image(stride * static_cast<std::size_t>(frame.dstH), guard);
    if (walk == Walk::ROWS) {
        for (int y = 0; y < frame.dstH; ++y) {
            for (int x = 0; x < frame.dstW; x += SPAN_PIXELS) {
                const int end = x + SPAN_PIXELS < frame.dstW ? x + SPAN_PIXELS : frame.dstW;
                udn::evaluateRowSpanWith(kernel, &frame, input.data(), y, x, end, image.data() + y * stride);
            }
        }
        return image;
    }
    // One evaluator for every span, as a render band uses it.
    udn::RowSpanEvaluator evaluator(kernel);
    if (walk == Walk::BANDS || walk == Walk::BAND_TILES) {
        const int spanPixels = walk == Walk::BANDS ? BAND_SPAN_PIXELS : udn::ROW_TILE_PIXELS;
        for (int band = 0; band < frame.dstH; band += BAND_ROWS) {
            const int bandEnd = band + BAND_ROWS < frame.dstH ? band + BAND_ROWS : frame.dstH;
            for (int x = 0; x < frame.dstW; x += spanPixels) {
                const int end = x + spanPixels < frame.dstW ? x + spanPixels : frame.dstW;
                evaluator.begin(&frame, input.data(), x, end, band, bandEnd);
                for (int y = band; y < bandEnd; ++y) evaluator.evaluate(y, image.data() + y * stride);
            }
        }
        return image;
    }
    for (int x = 0; x < frame.dstW; x += SPAN_PIXELS) {
        const int end = x + SPAN_PIXELS < frame.dstW ? x + SPAN_PIXELS : frame.dstW;
        evaluator.begin(&frame, input.data(), x, end, 0, frame.dstH);
        for (int i = 0; i < frame.dstH; ++i) {
            const int y = walkRow(walk, i, frame.dstH);
            evaluator.evaluate(y, image.data() + y * stride);
        }
    }
    return image;
}

// Every row of the frame through the kernel, each walk, against udn_compute_pixel pixel by pixel.
void expectSameRowsWith(udn::RowKernel kernel, const UDNFrame& frame, const std::vector<udn_f4>& input)
{
    const udn_f4 guard = {-7.0f, -7.0f, -7.0f, -7.0f};
    const std::size_t stride = static_cast<std::size_t>(frame.dstW) + 1;
    std::vector<udn_f4> plain(stride * static_cast<std::size_t>(frame.dstH), guard);
    for (int y = 0; y < frame.dstH; ++y) {
        for (int x = 0; x < frame.dstW; ++x) {
            const UDNPx p = udn_compute_pixel(input.data(), &frame, x, y);
            plain[y * stride + x] = udn_f4{p.b, p.g, p.r, p.a};
        }
    }
    for (const Walk walk : {Walk::ROWS, Walk::SPANS_DOWNWARDS, Walk::SPANS_SCRAMBLED, Walk::BANDS, Walk::BAND_TILES}) {
        SCOPED_TRACE(walkName(walk));
        const std::vector<udn_f4> fast = evaluateFast(kernel, walk, frame, input, guard);
        int mismatchedRows = 0;
        for (int y = 0; y < frame.dstH && mismatchedRows < 3; ++y) {
            const udn_f4* want = plain.data() + y * stride;
            const udn_f4* got = fast.data() + y * stride;
            if (std::memcmp(want, got, stride * sizeof(udn_f4)) == 0) continue;
            ++mismatchedRows;
            for (std::size_t x = 0; x < stride; ++x) {
                if (std::memcmp(&want[x], &got[x], sizeof(udn_f4)) != 0) {
                    ADD_FAILURE() << "row " << y << " differs first at x " << x << ": plain (" << want[x].x << ", "
                                  << want[x].y << ", " << want[x].z << ", " << want[x].w << "), fast (" << got[x].x
                                  << ", " << got[x].y << ", " << got[x].z << ", " << got[x].w << ")";
                    break;
                }
            }
        }
    }
}

// Every kernel of the table but the plain loop, which is the reference itself.
std::vector<udn::RowKernel> vectorKernels()
{
    std::vector<udn::RowKernel> kernels;
    for (const udn::RowKernel kernel : udn::rowKernels()) {
        if (kernel != udn::RowKernel::PLAIN) kernels.push_back(kernel);
    }
    return kernels;
}

// Every vector kernel against the device source; a kernel that this build or processor cannot run is skipped
// with the reason.
class RowEvaluatorParity : public ::testing::TestWithParam<udn::RowKernel> {
protected:
    void SetUp() override
    {
        const char* missing = udn::rowKernelMissing(GetParam());
        if (missing != nullptr) GTEST_SKIP() << udn::rowKernelName(GetParam()) << " kernel not run: " << missing;
    }

    void expectSameRows(const UDNFrame& frame, const std::vector<udn_f4>& input) const
    {
        expectSameRowsWith(GetParam(), frame, input);
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, RowEvaluatorParity,
                         ::testing::ValuesIn(vectorKernels()),
                         [](const ::testing::TestParamInfo<udn::RowKernel>& info) {
                             std::string name = udn::rowKernelName(info.param);
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

const char* const WAVE_NAMES[] = {"sine",       "square",   "triangle", "sawtooth",    "circle",
                                  "semicircle", "uncircle", "noise",    "smooth noise"};
const char* const PIN_NAMES[] = {"none",   "all edges",  "centre",     "left",       "top",        "right",
                                 "bottom", "horizontal", "vertical",   "start line", "start both", "start point"};

const double DIRECTIONS[] = {30.0, 90.0, 0.0, 270.0};

// Every wave shape with every pinning mode, at each antialiasing level and with both filters; direction, curve, edge rule,
// inversion and overlay rotate through their values along the way.
TEST_P(RowEvaluatorParity, EveryWaveShapeWithEveryPinningMode)
{
    int index = 0;
    for (int wave = 0; wave < UDN_WAVE_TYPES_COUNT; ++wave) {
        for (int pin = 0; pin < UDN_PIN_MODES_COUNT; ++pin) {
            for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
                for (int bicubic = 0; bicubic < 2; ++bicubic) {
                    udn::WarpParams p = baseParams();
                    p.waveType = wave;
                    p.pinMode = pin;
                    p.antialiasing = antialiasing;
                    p.bicubic = static_cast<std::uint8_t>(bicubic);
                    p.falloffCurve = index % UDN_CURVES_COUNT;
                    p.edgeMode = (index / 3) % UDN_EDGES_COUNT;
                    p.invertFalloff = static_cast<std::uint8_t>((index / 5) % 2);
                    p.showFalloff = static_cast<std::uint8_t>((index / 7) % 2);
                    p.customFalloffDirection = static_cast<std::uint8_t>((index / 2) % 2);
                    // Multiples of 90 degrees give exactly horizontal or vertical displacements.
                    p.direction = DIRECTIONS[(index / 2) % 4];
                    ++index;
                    const Rendered r = makeFrame(p, WHOLE_LAYER, 0);
                    SCOPED_TRACE(std::string(WAVE_NAMES[wave]) + ", pin " + PIN_NAMES[pin] + ", antialiasing " +
                                 std::to_string(antialiasing) + (bicubic ? ", bicubic" : ", bilinear"));
                    expectSameRows(r.frame, r.input);
                }
            }
        }
    }
}

// Every edge rule with every curve, overlay on and off, at every sample count and filter, under the Start Point
// pinning whose overlay draws both lines.
TEST_P(RowEvaluatorParity, EveryEdgeRuleCurveAndOverlay)
{
    for (int edge = 0; edge < UDN_EDGES_COUNT; ++edge) {
        for (int curve = 0; curve < UDN_CURVES_COUNT; ++curve) {
            for (int overlay = 0; overlay < 2; ++overlay) {
                for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
                    for (int bicubic = 0; bicubic < 2; ++bicubic) {
                        udn::WarpParams p = baseParams();
                        p.pinMode = curve % 2 ? UDN_PIN_START_RADIAL : UDN_PIN_START_BOTH;
                        p.height = 11.0;
                        p.direction = DIRECTIONS[(curve + antialiasing) % 4];
                        p.edgeMode = edge;
                        p.falloffCurve = curve;
                        p.showFalloff = static_cast<std::uint8_t>(overlay);
                        p.antialiasing = antialiasing;
                        p.bicubic = static_cast<std::uint8_t>(bicubic);
                        const Rendered r = makeFrame(p, WHOLE_LAYER, 0);
                        SCOPED_TRACE("edge " + std::to_string(edge) + ", curve " + std::to_string(curve) +
                                     (overlay ? ", overlay" : "") + ", antialiasing " + std::to_string(antialiasing) +
                                     (bicubic ? ", bicubic" : ", bilinear"));
                        expectSameRows(r.frame, r.input);
                    }
                }
            }
        }
    }
}

// Tiles of the layer at full and reduced resolution, with input buffers that do not cover every tap, padded
// input rows, outputs wider than one chunk of the row evaluator and widths that are not multiples of four.
TEST_P(RowEvaluatorParity, TilesDownsamplesAndPitches)
{
    const Placement PLACEMENTS[] = {
        WHOLE_LAYER,
        {"inner tile, padded input rows", {10, 5, 70, 36}, {20, 9, 59, 30}, 3, 1.0},
        {"tile at the corner, input smaller than the taps", {0, 0, 30, 20}, {0, 0, 29, 19}, 1, 1.0},
        {"output beyond the layer", {0, 0, LAYER_W, LAYER_H}, {-9, -6, LAYER_W + 8, LAYER_H + 5}, 0, 1.0},
        {"one column", {0, 0, LAYER_W, LAYER_H}, {40, 0, 41, LAYER_H}, 5, 1.0},
        {"one row, wider than a chunk", {-40, 0, 120, LAYER_H}, {-40, 20, 119, 21}, 0, 1.0},
        {"half resolution", {0, 0, 42, 21}, {0, 0, 42, 21}, 2, 0.5},
        {"odd downsample, tile", {3, 2, 30, 15}, {5, 4, 26, 13}, 1, 0.37},
    };
    for (const Placement& placement : PLACEMENTS) {
        for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
            for (int edge = 0; edge < UDN_EDGES_COUNT; ++edge) {
                udn::WarpParams p = baseParams();
                p.waveType = antialiasing == 1 ? UDN_WAVE_SQUARE : UDN_WAVE_SINE;
                p.pinMode = UDN_PIN_ALL_EDGES;
                p.antialiasing = antialiasing;
                p.bicubic = static_cast<std::uint8_t>(edge % 2);
                p.edgeMode = edge;
                p.direction = DIRECTIONS[edge];
                const Rendered r = makeFrame(p, placement, 0);
                SCOPED_TRACE(std::string(placement.name) + ", antialiasing " + std::to_string(antialiasing) +
                             ", edge " + std::to_string(edge));
                expectSameRows(r.frame, r.input);
            }
        }
    }
}

// Settings at the edges of what the engine meets: no displacement (exact copies), whole-pixel displacements,
// a wave much shorter than a pixel, a far phase, draft quality, zero falloff length and full pin strength.
TEST_P(RowEvaluatorParity, UnusualSettings)
{
    struct Row {
        const char* name;
        void (*adjust)(udn::WarpParams&);
        std::uint8_t lowQuality;
    };
    const Row ROWS[] = {
        {"height 0", [](udn::WarpParams& p) { p.height = 0.0; }, 0},
        {"whole-pixel displacement", [](udn::WarpParams& p) { p.waveType = UDN_WAVE_SQUARE; p.height = 2.0;
             p.direction = 0.0; }, 0},
        {"wave shorter than a pixel", [](udn::WarpParams& p) { p.width = 0.3; }, 0},
        {"far phase, noise", [](udn::WarpParams& p) { p.waveType = UDN_WAVE_NOISE; p.phase = 123456.7; }, 0},
        {"draft quality", [](udn::WarpParams& p) { p.antialiasing = 2; p.bicubic = 1; }, 1},
        {"hard step", [](udn::WarpParams& p) { p.pinMode = UDN_PIN_START_LINE; p.falloffLength = 0.0;
             p.showFalloff = 1; }, 0},
        {"full strength, inverted", [](udn::WarpParams& p) { p.pinMode = UDN_PIN_CENTER; p.pinStrength = 1.0;
             p.invertFalloff = 1; }, 0},
        {"negative height, large", [](udn::WarpParams& p) { p.height = -45.0; p.edgeMode = UDN_EDGE_WRAP; }, 0},
        // A horizontal displacement that every sample of a pixel shares, changing whole pixels and fraction from
        // row to row: what a column keeps for one row must not serve the next.
        {"square wave, horizontal fractional displacement", [](udn::WarpParams& p) {
             p.waveType = UDN_WAVE_SQUARE; p.height = 2.3; p.width = 7.0; p.direction = 0.0; }, 0},
        // Vertical displacement whose samples in one pixel lie many rows apart.
        {"steep vertical wave", [](udn::WarpParams& p) { p.direction = 90.0; p.height = 40.0; p.width = 5.0;
             p.edgeMode = UDN_EDGE_MIRROR; }, 0},
    };
    for (const Row& row : ROWS) {
        for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
            for (int bicubic = 0; bicubic < 2; ++bicubic) {
                udn::WarpParams p = baseParams();
                p.antialiasing = antialiasing;
                p.bicubic = static_cast<std::uint8_t>(bicubic);
                row.adjust(p);
                const Rendered r = makeFrame(p, WHOLE_LAYER, row.lowQuality);
                SCOPED_TRACE(std::string(row.name) + ", antialiasing " + std::to_string(p.antialiasing) +
                             (p.bicubic ? ", bicubic" : ", bilinear"));
                expectSameRows(r.frame, r.input);
            }
        }
    }
}

// Frames the frame builder does not make: three samples per axis, a layer extent larger than the buffer (taps
// remapped outside it read transparent black) and an edge mode outside the enumeration (treated as Transparent).
TEST_P(RowEvaluatorParity, HandMadeFrames)
{
    udn::WarpParams p = baseParams();
    p.antialiasing = 2;
    p.bicubic = 1;
    p.edgeMode = UDN_EDGE_MIRROR;
    Rendered r = makeFrame(p, WHOLE_LAYER, 0);
    struct Row {
        const char* name;
        void (*adjust)(UDNFrame&);
    };
    const Row ROWS[] = {
        {"three samples per axis", [](UDNFrame& f) { f.samplesPerAxis = 3; }},
        {"extent beyond the buffer", [](UDNFrame& f) { f.domX0 = -5; f.domX1 = f.srcW + 7; f.domY1 = f.srcH + 3; }},
        {"unknown edge mode", [](UDNFrame& f) { f.edgeMode = 9; }},
        {"wrap over a one-pixel extent", [](UDNFrame& f) { f.edgeMode = UDN_EDGE_WRAP; f.domX0 = 4; f.domX1 = 5; }},
        // Samples of one pixel clamped to opposite ends of the position range: their rows lie 2^31 apart, more
        // than a signed difference of ints holds.
        {"vertical displacement beyond the position limits", [](UDNFrame& f) { f.dirX = 1.0f; f.dirY = 0.0f;
             f.nrmX = 0.0f; f.nrmY = 1.0f; f.height = 3e10f; f.pinMode = UDN_PIN_NONE; }},
        // A diagonal wave that moves pixels vertically and a hair sideways: the samples of a pixel round to the
        // same column and fraction, which change from row to row (some 450 times here), so the source rows a
        // column keeps for one must not serve another.
        {"vertical displacement, a hair sideways", [](UDNFrame& f) { f.dirX = 0.8f; f.dirY = 0.6f; f.nrmX = 1e-6f;
             f.nrmY = 1.0f; f.pinMode = UDN_PIN_NONE; }},
    };
    for (const Row& row : ROWS) {
        for (int bicubic = 0; bicubic < 2; ++bicubic) {
            UDNFrame frame = r.frame;
            frame.bicubic = bicubic;
            row.adjust(frame);
            SCOPED_TRACE(std::string(row.name) + (bicubic ? ", bicubic" : ", bilinear"));
            expectSameRows(frame, r.input);
        }
    }
}

// Infinities and NaN in the input travel through the filters the same way in both evaluations.
TEST_P(RowEvaluatorParity, NonFiniteInputPixels)
{
    for (int antialiasing = 0; antialiasing < 3; ++antialiasing) {
        for (int bicubic = 0; bicubic < 2; ++bicubic) {
            udn::WarpParams p = baseParams();
            p.antialiasing = antialiasing;
            p.bicubic = static_cast<std::uint8_t>(bicubic);
            Rendered r = makeFrame(p, WHOLE_LAYER, 0);
            for (std::size_t i = 0; i < r.input.size(); i += 37) r.input[i].y = std::numeric_limits<float>::infinity();
            for (std::size_t i = 5; i < r.input.size(); i += 53) r.input[i].w = -std::numeric_limits<float>::infinity();
            for (std::size_t i = 11; i < r.input.size(); i += 61) r.input[i].z = std::numeric_limits<float>::quiet_NaN();
            SCOPED_TRACE("antialiasing " + std::to_string(antialiasing) + (bicubic ? ", bicubic" : ", bilinear"));
            expectSameRows(r.frame, r.input);
        }
    }
}

// The float-buffer render writes every row through the fast evaluation at the output pitch and leaves the
// padding between dstW and dstPitch alone.
TEST(CpuBufferRender, MatchesThePlainEvaluation)
{
    udn::WarpParams p = baseParams();
    p.antialiasing = 1;
    p.bicubic = 1;
    p.pinMode = UDN_PIN_START_RADIAL;
    Placement placement = {"padded output", {0, 0, LAYER_W, LAYER_H}, {2, 1, 75, 40}, 2, 1.0};
    Rendered r = makeFrame(p, placement, 0);
    UDNFrame frame = r.frame;
    frame.dstPitch = frame.dstW + 3;
    const udn_f4 fill = {-1.0f, -2.0f, -3.0f, -4.0f};
    std::vector<udn_f4> expected(static_cast<std::size_t>(frame.dstPitch) * frame.dstH, fill);
    for (int y = 0; y < frame.dstH; ++y) {
        for (int x = 0; x < frame.dstW; ++x) {
            const UDNPx px = udn_compute_pixel(r.input.data(), &frame, x, y);
            expected[static_cast<std::size_t>(y) * frame.dstPitch + x] = udn_f4{px.b, px.g, px.r, px.a};
        }
    }
    std::vector<udn_f4> rendered(expected.size(), fill);
    udn::renderBuffersOnCpu(frame, r.input.data(), rendered.data(), nullptr, nullptr);
    EXPECT_EQ(std::memcmp(expected.data(), rendered.data(), expected.size() * sizeof(udn_f4)), 0);
}

}  // namespace
