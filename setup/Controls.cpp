// The control table and the conversion of control values to render parameters.
#include "setup/Controls.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/UDNTypes.h"

namespace udn {

namespace {
// These aliases are local to this file and let a table row name its kind and flags in one short
// word.
constexpr ControlKind POPUP = ControlKind::Popup;
constexpr ControlKind FLOAT = ControlKind::FloatSlider;
constexpr ControlKind ANGLE = ControlKind::Angle;
constexpr ControlKind POINT = ControlKind::Point;
constexpr ControlKind CHECK = ControlKind::Checkbox;
constexpr ControlKind INT = ControlKind::IntSlider;
constexpr ControlKind GROUP = ControlKind::GroupStart;
constexpr ControlKind END = ControlKind::GroupEnd;
constexpr std::int32_t SUPERVISE = CONTROL_SUPERVISE;
constexpr std::int32_t COLLAPSE = CONTROL_COLLAPSE;
}  // namespace

// clang-format off
const ControlDef CONTROLS[PARAM_COUNT - 1] = {
    // index, id, kind, name, option, flags, default, valid min, valid max, slider min, slider max,
    // choice count, choices, choice words, percent, unit, help
    {PARAM_WAVE_TYPE, 1, POPUP, "Wave Type", "wave-type", SUPERVISE, 1, 0, 0, 0, 0,
     9, "Sine|Square|Triangle|Sawtooth|Circle|Semicircle|Uncircle|Noise|Smooth Noise",
     "sine|square|triangle|sawtooth|circle|semicircle|uncircle|noise|smooth-noise", false, nullptr,
     "The wave's shape: smooth, hard-edged, pointed, arched or random"},
    {PARAM_WAVE_HEIGHT, 2, FLOAT, "Wave Height", "wave-height", COLLAPSE, 10, -10000, 10000, 0, 100,
     0, nullptr, nullptr, false, "pixels",
     "How far the wave moves pixels, in pixels; negative turns the wave over"},
    {PARAM_WAVE_WIDTH, 3, FLOAT, "Wave Width", "wave-width", COLLAPSE, 40, 1, 10000, 1, 500,
     0, nullptr, nullptr, false, "pixels",
     "The length of one wave, crest to crest, in pixels"},
    {PARAM_DIRECTION, 4, ANGLE, "Direction", "direction", 0, 90, 0, 0, 0, 0, 0, nullptr, nullptr, false, "degrees",
     "The way the wave travels, in degrees clockwise from up; pixels move across it"},
    {PARAM_WAVE_SPEED, 5, FLOAT, "Wave Speed", "wave-speed", COLLAPSE, 1, -100, 100, -5, 5,
     0, nullptr, nullptr, false, "waves a second",
     "Waves passing a point each second; negative travels backwards, 0 stands still"},
    {PARAM_PINNING, 6, POPUP, "Pinning", "pinning", SUPERVISE, 1, 0, 0, 0, 0,
     15, "None|All Edges|Center|(-|Left Edge|Top Edge|Right Edge|Bottom Edge|(-|Horizontal Edges|"
         "Vertical Edges|(-|Start Line|Start Line (Both Sides)|Start Point",
     "none|all-edges|center|(-|left-edge|top-edge|right-edge|bottom-edge|(-|horizontal-edges|"
         "vertical-edges|(-|start-line|start-line-both-sides|start-point", false, nullptr,
     "What stays in place: the edges, the centre, or what lies behind the start line or point"},
    {PARAM_PHASE, 7, ANGLE, "Phase", "phase", 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, false, "degrees",
     "Where in its cycle the wave starts, in degrees"},
    {PARAM_ANTIALIASING, 8, POPUP, "Antialiasing (Best Quality)", "antialiasing", 0, 2, 0, 0, 0, 0,
     3, "Low|Medium|High", "low|medium|high", false, nullptr,
     "How many samples smooth the wave's tears and folds; higher is slower"},
    {PARAM_FALLOFF_GROUP_START, 20, GROUP, "Start Point and Falloff", nullptr, 0, 0, 0, 0, 0, 0,
     0, nullptr, nullptr, false, nullptr,
     "Where the wave starts and how pinned areas blend into moving ones"},
    {PARAM_START_POINT, 21, POINT, "Start Point", "start-point", 0, 50, 0, 0, 0, 0, 0, nullptr, nullptr, false, nullptr,
     "The wave's origin, and the point or line the start pinnings measure from"},
    {PARAM_FALLOFF_START, 22, FLOAT, "Falloff Start", "falloff-start", COLLAPSE, 0, 0, 30000, 0, 500,
     0, nullptr, nullptr, false, "pixels",
     "Distance from the start point that stays pinned, in pixels"},
    {PARAM_FALLOFF_LENGTH, 23, FLOAT, "Falloff Length", "falloff-length", COLLAPSE, 200, 0, 30000, 0, 1000,
     0, nullptr, nullptr, false, "pixels",
     "Distance over which the pinning fades into the full wave, in pixels; 0 is a hard step"},
    {PARAM_FALLOFF_CURVE, 24, POPUP, "Falloff Curve", "falloff-curve", 0, 1, 0, 0, 0, 0,
     4, "Linear|Smooth|Ease In|Ease Out", "linear|smooth|ease-in|ease-out", false, nullptr,
     "How the pinning fades over the falloff length"},
    {PARAM_PIN_STRENGTH, 25, FLOAT, "Pin Strength", "pin-strength", COLLAPSE, 100, 0, 100, 0, 100,
     0, nullptr, nullptr, true, "percent",
     "How firmly pinned areas hold, in percent; 0 lets the whole picture move"},
    {PARAM_INVERT_FALLOFF, 26, CHECK, "Invert Falloff", "invert-falloff", 0, 0, 0, 0, 0, 0,
     0, nullptr, nullptr, false, nullptr,
     "Pins what moved and moves what was pinned"},
    {PARAM_CUSTOM_FALLOFF_DIRECTION, 27, CHECK, "Custom Falloff Direction", "custom-falloff-direction",
     SUPERVISE, 0, 0, 0, 0, 0, 0, nullptr, nullptr, false, nullptr,
     "Measures the start line's falloff along its own direction, not the wave's"},
    {PARAM_FALLOFF_DIRECTION, 28, ANGLE, "Falloff Direction", "falloff-direction", COLLAPSE, 90, 0, 0, 0, 0,
     0, nullptr, nullptr, false, "degrees",
     "The start line's falloff direction, in degrees clockwise from up"},
    {PARAM_SHOW_FALLOFF, 29, CHECK, "Show Falloff", "show-falloff", 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, false,
     nullptr,
     "Draws the pinning's falloff over the picture, to place it"},
    {PARAM_FALLOFF_GROUP_END, 30, END, "", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, false, nullptr,
     ""},
    {PARAM_ADVANCED_GROUP_START, 40, GROUP, "Advanced", nullptr, CONTROL_START_COLLAPSED, 0, 0, 0, 0, 0,
     0, nullptr, nullptr, false, nullptr,
     "Edges, output size, sampling and the noise seed"},
    {PARAM_EDGE_PIXELS, 41, POPUP, "Edge Pixels", "edge-pixels", SUPERVISE, 1, 0, 0, 0, 0,
     4, "Transparent|Repeat Edge Pixels|Mirror|Wrap Around", "transparent|repeat|mirror|wrap-around", false, nullptr,
     "What is seen where the wave pulls in pixels from beyond the picture's edge"},
    {PARAM_EXPAND_LAYER_BOUNDS, 42, CHECK, "Expand Layer Bounds", "expand-layer-bounds", 0, 1, 0, 0, 0, 0,
     0, nullptr, nullptr, false, nullptr,
     "Lets the output grow beyond the layer as far as the wave reaches"},
    {PARAM_SAMPLING, 43, POPUP, "Sampling", "sampling", 0, 2, 0, 0, 0, 0, 2, "Bilinear|Bicubic",
     "bilinear|bicubic", false, nullptr,
     "How pixels between the picture's pixels are read: bicubic is sharper, bilinear softer"},
    {PARAM_RANDOM_SEED, 44, INT, "Random Seed", "random-seed", COLLAPSE, 0, 0, 100000, 0, 1000,
     0, nullptr, nullptr, false, nullptr,
     "Picks another random pattern for the Noise and Smooth Noise waves"},
    {PARAM_ADVANCED_GROUP_END, 50, END, "", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, false, nullptr,
     ""},
};
// clang-format on

const ControlDef* controlAt(std::int32_t index)
{
    // Index 0 has no row, so the row for index i sits at i - 1 and the last valid index is
    // PARAM_COUNT - 1. The lookup trusts the position and does not compare the row's own index, so
    // the rows must stay in index order without gaps.
    if (index < 1 || index >= PARAM_COUNT) {
        return nullptr;
    }
    return &CONTROLS[index - 1];
}

// Finds a row by its exact, case-sensitive option word with a linear search. The result points
// into the static table, so the caller must not free it; an unknown or null word gives null.
const ControlDef* controlByOption(const char* option)
{
    if (option == nullptr) {
        return nullptr;
    }
    for (const ControlDef& row : CONTROLS) {
        // Group rows carry a null option, which strcmp must not be given.
        if (row.option != nullptr && std::strcmp(row.option, option) == 0) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

// Walks a '|'-separated menu one choice at a time.
struct ChoiceCursor {
    // Both pointers look into the caller's string, which must outlive the cursor. The current
    // entry is the half-open range from begin to end, where end rests on a '|' or on the
    // terminating null.
    const char* begin;
    const char* end;

    // The cursor starts on the first entry, so an empty list still has one entry, of length zero.
    explicit ChoiceCursor(const char* list) : begin(list), end(list + std::strcspn(list, "|")) {}
    // Length and text must both match, so an entry that merely begins with the separator's
    // characters still counts as a real choice.
    bool separator() const
    {
        const std::size_t length = std::strlen(CHOICE_SEPARATOR);
        return static_cast<std::size_t>(end - begin) == length && std::strncmp(begin, CHOICE_SEPARATOR, length) == 0;
    }
    // Returns false on the last entry and leaves the cursor there. A list ending in '|' yields one
    // more, empty entry.
    bool next()
    {
        if (*end == '\0') {
            return false;
        }
        begin = end + 1;
        end = begin + std::strcspn(begin, "|");
        return true;
    }
};

}  // namespace

// Copies the text of a 1-based choice into out. Separators take up a number but have no text to
// give: in the Pinning menu choice 3 is "Center", choice 4 fails and choice 5 is "Left Edge".
bool choiceText(const char* list, std::int32_t choice, char* out, std::size_t size)
{
    if (out == nullptr || size == 0) {
        return false;
    }
    // Emptied before the remaining checks, so each later failure leaves a valid empty string. The
    // failure above leaves out untouched.
    out[0] = '\0';
    if (list == nullptr || choice < 1) {
        return false;
    }
    ChoiceCursor at(list);
    // The cursor already stands on choice 1, so choice n takes n - 1 steps; running out of entries
    // means the number lies past the menu's end.
    for (std::int32_t n = 1; n < choice; ++n) {
        if (!at.next()) {
            return false;
        }
    }
    if (at.separator()) {
        return false;
    }
    // Text that does not fit is cut and still counts as success: "Medium" with a size of 4 gives
    // "Med". Since size is at least 1 here, size - 1 cannot wrap round, and one byte is always
    // left for the null.
    std::size_t length = static_cast<std::size_t>(at.end - at.begin);
    if (length > size - 1) {
        length = size - 1;
    }
    std::memcpy(out, at.begin, length);
    out[length] = '\0';
    return true;
}

// The reverse of choiceText, with the same numbering: separators are counted but never matched, so
// "start-point" in the Pinning words gives 15. Returns 0 when nothing matches, which is free
// because choices start at 1.
std::int32_t choiceNumber(const char* list, const char* word)
{
    if (list == nullptr || word == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(word);
    ChoiceCursor at(list);
    for (std::int32_t n = 1;; ++n) {
        // Comparing lengths first keeps "start-line" from matching "start-line-both-sides", and
        // keeps memcmp inside the entry.
        if (!at.separator() && static_cast<std::size_t>(at.end - at.begin) == length &&
            std::memcmp(at.begin, word, length) == 0) {
            return n;
        }
        if (!at.next()) {
            return 0;
        }
    }
}

// Separators stay in the result, so element i is always choice i + 1.
std::vector<std::string> choiceEntries(const char* list)
{
    std::vector<std::string> entries;
    if (list == nullptr) {
        return entries;
    }
    ChoiceCursor at(list);
    // The body runs before the first step because the cursor begins on an entry. An empty list
    // therefore gives one empty string, while a null list gives none.
    do {
        entries.emplace_back(at.begin, at.end);
    } while (at.next());
    return entries;
}

// Indexed directly by the Pinning choice, so separators need slots of their own. Adding or moving
// an entry in that menu means changing this table, its size and the bound in pinModeFromPinning
// together.
const int PINNING_TO_PIN_MODE[16] = {
    UDN_PIN_NONE,          // unused: choices start at 1
    UDN_PIN_NONE,          // None
    UDN_PIN_ALL_EDGES,     // All Edges
    UDN_PIN_CENTER,        // Center
    UDN_PIN_NONE,          // separator
    UDN_PIN_LEFT,          // Left Edge
    UDN_PIN_TOP,           // Top Edge
    UDN_PIN_RIGHT,         // Right Edge
    UDN_PIN_BOTTOM,        // Bottom Edge
    UDN_PIN_NONE,          // separator
    UDN_PIN_HORIZONTAL,    // Horizontal Edges
    UDN_PIN_VERTICAL,      // Vertical Edges
    UDN_PIN_NONE,          // separator
    UDN_PIN_START_LINE,    // Start Line
    UDN_PIN_START_BOTH,    // Start Line (Both Sides)
    UDN_PIN_START_RADIAL,  // Start Point
};

int pinModeFromPinning(std::int32_t choice)
{
    // Keeps the index inside the table; a number outside the menu pins nothing, as the separators
    // do.
    if (choice < 1 || choice > 15) {
        return UDN_PIN_NONE;
    }
    return PINNING_TO_PIN_MODE[choice];
}

ControlValues defaultControlValues(double layerWidth, double layerHeight)
{
    ControlValues values{};
    for (const ControlDef& row : CONTROLS) {
        values.value[row.index] = row.dephault;
    }
    // The Start Point's table default is a percentage of the layer, not a position: 50 on a 1920
    // by 1080 layer gives (960, 540). The loop has also stored the bare 50 in the value array, but
    // warpParamsFromControls reads only startX and startY.
    const double percent = CONTROLS[PARAM_START_POINT - 1].dephault;
    values.startX = layerWidth * percent / 100.0;
    values.startY = layerHeight * percent / 100.0;
    return values;
}

namespace {

// Integer part of a control value, toward zero, kept inside 32 bits (NaN gives 0). Popup and slider values
// arrive as integers already; the bound only matters for a host that sends nonsense.
std::int64_t truncated(double value)
{
    // NaN is the one value unequal to itself. It must be caught first, since both range
    // comparisons below are false for it and it would reach the integer cast, which is undefined
    // for NaN.
    if (!(value == value)) {
        return 0;
    }
    const double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // Clamping before the cast keeps it defined for huge and infinite values: 1e12 gives
    // 2147483647, and -2.7 gives -2.
    return static_cast<std::int64_t>(std::trunc(value < lo ? lo : (value > hi ? hi : value)));
}

// A popup's choice (1-based) as a 0-based engine value; the sanitiser clamps what lies outside the menu.
std::int32_t choiceIndex(double value)
{
    // The subtraction is done in 64 bits because the smallest 32-bit value minus 1 would overflow.
    // Only the lower bound needs restoring, as subtracting cannot pass the upper one. Choice 1
    // gives 0, and an invalid choice 0 gives -1.
    const std::int64_t v = truncated(value) - 1;
    const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v < lo ? lo : v);
}

// Any nonzero value counts as set, including 0.5, negatives and NaN; negative zero counts as
// clear.
std::uint8_t flag(double value)
{
    return value != 0.0 ? 1 : 0;
}

}  // namespace

// Only units and numbering change here. Slider and angle values pass through without being held to
// the table's valid ranges.
WarpParams warpParamsFromControls(const ControlValues& values)
{
    const double* v = values.value;
    WarpParams p;
    std::memset(&p, 0, sizeof(p));  // padding too, so records compare and hash by their bytes
    p.waveType = choiceIndex(v[PARAM_WAVE_TYPE]);
    p.height = v[PARAM_WAVE_HEIGHT];
    p.width = v[PARAM_WAVE_WIDTH];
    p.direction = v[PARAM_DIRECTION];
    p.speed = v[PARAM_WAVE_SPEED];
    // Pinning goes through a table because its separators leave gaps in the numbering, so
    // subtracting 1, as for the other popups, would give wrong modes.
    p.pinMode = pinModeFromPinning(static_cast<std::int32_t>(truncated(v[PARAM_PINNING])));
    p.phase = v[PARAM_PHASE];
    p.antialiasing = choiceIndex(v[PARAM_ANTIALIASING]);
    p.startX = values.startX;
    p.startY = values.startY;
    p.falloffStart = v[PARAM_FALLOFF_START];
    p.falloffLength = v[PARAM_FALLOFF_LENGTH];
    p.falloffCurve = choiceIndex(v[PARAM_FALLOFF_CURVE]);
    // Percent becomes a fraction, so the default of 100 gives 1.0.
    p.pinStrength = v[PARAM_PIN_STRENGTH] / 100.0;
    p.invertFalloff = flag(v[PARAM_INVERT_FALLOFF]);
    p.customFalloffDirection = flag(v[PARAM_CUSTOM_FALLOFF_DIRECTION]);
    p.falloffDirection = v[PARAM_FALLOFF_DIRECTION];
    p.showFalloff = flag(v[PARAM_SHOW_FALLOFF]);
    p.edgeMode = choiceIndex(v[PARAM_EDGE_PIXELS]);
    p.expandLayerBounds = flag(v[PARAM_EXPAND_LAYER_BOUNDS]);
    // Choice 2 is Bicubic; every other value, even one outside the menu, falls back to bilinear.
    p.bicubic = truncated(v[PARAM_SAMPLING]) == 2 ? 1 : 0;
    p.seed = static_cast<std::int32_t>(truncated(v[PARAM_RANDOM_SEED]));
    return p;
}

}  // namespace udn
