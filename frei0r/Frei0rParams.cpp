// The frei0r parameter table over the control table, and the mapping between frei0r's values and the controls'.
#include "frei0r/Frei0rParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frei0r/HostWord.h"

namespace udn {

const char* const FREI0R_PLUGIN_NAME = "undulon";
const char* const FREI0R_PLUGIN_EXPLANATION = "Displaces the picture along a travelling wave";
const char* const FREI0R_PLUGIN_AUTHOR = "Halvane";
// setTimeUnit casts a word's number straight to TimeUnit, so the order of these words must follow
// the values of that enum.
const char* const TIME_UNIT_WORDS = "auto|seconds|milliseconds";

namespace {

constexpr const char* TIME_UNIT_NAME = "Time Unit";
constexpr const char* TIME_UNIT_HELP =
    "What the host's time counts: auto takes ffmpeg's for milliseconds and every other host's for seconds; "
    "choose milliseconds for an ffmpeg built another way whose wave stands still";

// frei0r frames keep their size, so the output cannot grow beyond the layer; every other control applies.
bool offeredToFrei0r(const ControlDef& row)
{
    // This filter also fixes the parameter numbering: frei0rParamControl counts the rows that
    // pass, in table order. Letting another row through or dropping one shifts the index of each
    // later parameter, Time Unit included.
    return row.option != nullptr && row.kind != ControlKind::GroupStart && row.kind != ControlKind::GroupEnd &&
           row.index != PARAM_EXPAND_LAYER_BOUNDS;
}

// The result doubles as the index of Time Unit, which has no row in CONTROLS and follows the last
// offered control.
int offeredControlCount()
{
    int count = 0;
    for (const ControlDef& row : CONTROLS) {
        count += offeredToFrei0r(row) ? 1 : 0;
    }
    return count;
}

// The type promised here must agree with how setControl and getControl use the value pointer: a
// string is a pointer to a char pointer, a position two doubles, and the rest, checkboxes
// included, one double.
int paramType(const ControlDef& row)
{
    switch (row.kind) {
        case ControlKind::Popup:
            return FREI0R_STRING;
        case ControlKind::Point:
            return FREI0R_POSITION;
        case ControlKind::Checkbox:
            return FREI0R_BOOL;
        default:
            return FREI0R_DOUBLE;
    }
}

// A NaN fails both comparisons and comes back unchanged, so callers test host values with isfinite
// first.
double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A Start Point this far outside the frame is already beyond every pinning the sanitiser lets through; the
// bound keeps the position times the frame size finite.
constexpr double START_POINT_LIMIT = 1e6;


// The most turns whose degrees are still a finite double.
constexpr double ANGLE_TURN_LIMIT = std::numeric_limits<double>::max() / 360.0;

bool setWord(Frei0rSettings& settings, const ControlDef& row, const char* word)
{
    // A choice of 0 means the word is not in the list; the setting then keeps its previous value.
    const std::int32_t choice = choiceNumber(row.choiceWords, word);
    if (choice == 0) return false;
    settings.controls.value[row.index] = choice;
    return true;
}

bool setTimeUnit(Frei0rSettings& settings, const char* word)
{
    const std::int32_t choice = choiceNumber(TIME_UNIT_WORDS, word);
    if (choice == 0) return false;
    settings.timeUnit = static_cast<TimeUnit>(choice);
    return true;
}

// Returns false before anything is written when the value is unusable, so a rejected value leaves
// the previous one in place. A Point goes to the settings' own startX and startY, not into the
// control table.
bool setControl(Frei0rSettings& settings, const ControlDef& row, const void* value)
{
    double& control = settings.controls.value[row.index];
    switch (row.kind) {
        case ControlKind::Popup: {
            const HostWord word = readHostWord(value, row.choiceWords);
            return word.given && setWord(settings, row, word.text.c_str());
        }
        case ControlKind::Point: {
            const double* xy = static_cast<const double*>(value);
            if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) return false;
            // Kept as a fraction of the frame, and values outside 0 to 1 are allowed: they put the
            // point outside the picture.
            settings.startX = clamp(xy[0], -START_POINT_LIMIT, START_POINT_LIMIT);
            settings.startY = clamp(xy[1], -START_POINT_LIMIT, START_POINT_LIMIT);
            return true;
        }
        case ControlKind::Checkbox: {
            const double v = *static_cast<const double*>(value);
            if (!std::isfinite(v)) return false;
            control = v >= 0.5 ? 1.0 : 0.0;  // frei0r: [0, 0.5) is false, [0.5, 1] true
            return true;
        }
        case ControlKind::Angle: {
            // Turns, unbounded like the angle itself, but never so many that the degrees overflow.
            const double turns = *static_cast<const double*>(value);
            if (!std::isfinite(turns)) return false;
            // The limit applies before the multiplication, which could otherwise reach infinity.
            // 0.25 turns become 90 degrees.
            control = clamp(turns, -ANGLE_TURN_LIMIT, ANGLE_TURN_LIMIT) * 360.0;
            return true;
        }
        case ControlKind::FloatSlider:
        case ControlKind::IntSlider: {
            // [0, 1] spans the slider; beyond it the line goes on up to the valid range. The value is first
            // held to the part of the line that reaches the valid range, so no finite value overflows.
            const double v = *static_cast<const double*>(value);
            if (!std::isfinite(v)) return false;
            // Needs sliderMax above sliderMin. With a slider of 0 to 100 and a valid range of
            // -1000 to 1000, v is held to -10 to 10: 0.5 gives 50, 2.5 gives 250, and 12 is held
            // to 10 and gives 1000.
            const double span = row.sliderMax - row.sliderMin;
            const double held = clamp(v, (row.validMin - row.sliderMin) / span, (row.validMax - row.sliderMin) / span);
            // Clamped a second time because rounding in held * span can land just outside the
            // valid range.
            const double mapped = clamp(row.sliderMin + held * span, row.validMin, row.validMax);
            control = row.kind == ControlKind::IntSlider ? std::round(mapped) : mapped;
            return true;
        }
        default:
            return false;
    }
}

// The inverse of setControl. For a popup the host receives a pointer to word, so that buffer must
// live in the settings and not on the stack; its size comes from settings.words[0] because word
// itself is only a pointer.
void getControl(Frei0rSettings& settings, const ControlDef& row, char* word, void* value)
{
    const double control = settings.controls.value[row.index];
    switch (row.kind) {
        case ControlKind::Popup:
            choiceText(row.choiceWords, static_cast<std::int32_t>(control), word, sizeof(settings.words[0]));
            *static_cast<char**>(value) = word;
            return;
        case ControlKind::Point: {
            double* xy = static_cast<double*>(value);
            xy[0] = settings.startX;
            xy[1] = settings.startY;
            return;
        }
        case ControlKind::Angle:
            *static_cast<double*>(value) = control / 360.0;
            return;
        case ControlKind::FloatSlider:
        // Not limited to 0 to 1: on a slider of 0 to 100, a control at 250 reads back as 2.5,
        // which setControl maps to 250 again. An IntSlider reads back the position of its rounded
        // value.
        case ControlKind::IntSlider:
            *static_cast<double*>(value) = (control - row.sliderMin) / (row.sliderMax - row.sliderMin);
            return;
        default:
            *static_cast<double*>(value) = control;
            return;
    }
}

}  // namespace

Frei0rSettings defaultFrei0rSettings()
{
    Frei0rSettings settings;
    // Clears the word buffers as well. This is valid only while Frei0rSettings stays plain data,
    // without members that have constructors of their own.
    std::memset(&settings, 0, sizeof(settings));
    // The layer size only scales the Start Point, which is kept relative here: a 1 x 1 layer gives the
    // default as a fraction of the frame.
    settings.controls = defaultControlValues(1.0, 1.0);
    // From here on the settings' own pair holds the Start Point; frei0rWarpParams overwrites the
    // pair in its copy of the controls for each call.
    settings.startX = settings.controls.startX;
    settings.startY = settings.controls.startY;
    // Since offeredToFrei0r hides this control, no parameter can switch it on again.
    settings.controls.value[PARAM_EXPAND_LAYER_BOUNDS] = 0.0;
    settings.timeUnit = TimeUnit::Auto;
    return settings;
}

int frei0rParamCount()
{
    return offeredControlCount() + 1;
}

// Null covers a negative index, one past the end and that of Time Unit; callers recognise the last
// by comparing with offeredControlCount().
const ControlDef* frei0rParamControl(int index)
{
    if (index < 0) return nullptr;
    int n = 0;
    for (const ControlDef& row : CONTROLS) {
        // n advances only on offered rows, because && skips the increment for the others: index 2
        // finds the third offered row, however many hidden ones lie between.
        if (offeredToFrei0r(row) && n++ == index) return &row;
    }
    return nullptr;
}

bool frei0rParamInfo(int index, const char** name, int* type, const char** help)
{
    const ControlDef* row = frei0rParamControl(index);
    if (row != nullptr) {
        *name = row->name;
        *type = paramType(*row);
        *help = row->help;
        return true;
    }
    if (index == offeredControlCount()) {
        *name = TIME_UNIT_NAME;
        *type = FREI0R_STRING;
        *help = TIME_UNIT_HELP;
        return true;
    }
    return false;
}

// Null also for a control that takes no words, which is how Frei0rInstance::setParam knows that a
// rejected value calls for no message.
const char* frei0rParamWords(int index)
{
    const ControlDef* row = frei0rParamControl(index);
    if (row != nullptr) return row->kind == ControlKind::Popup ? row->choiceWords : nullptr;
    return index == offeredControlCount() ? TIME_UNIT_WORDS : nullptr;
}

bool setFrei0rParam(Frei0rSettings& settings, int index, const void* value)
{
    if (value == nullptr) return false;
    const ControlDef* row = frei0rParamControl(index);
    if (row != nullptr) return setControl(settings, *row, value);
    if (index != offeredControlCount()) return false;
    const HostWord word = readHostWord(value, TIME_UNIT_WORDS);
    return word.given && setTimeUnit(settings, word.text.c_str());
}

// Takes the word itself, where setFrei0rParam takes the host's value pointer and reads the word
// through readHostWord.
bool setFrei0rWord(Frei0rSettings& settings, int index, const char* word)
{
    if (word == nullptr) return false;
    const ControlDef* row = frei0rParamControl(index);
    if (row != nullptr) return row->kind == ControlKind::Popup && setWord(settings, *row, word);
    return index == offeredControlCount() && setTimeUnit(settings, word);
}

bool getFrei0rParam(Frei0rSettings& settings, int index, void* value)
{
    // The range check must come before words is indexed. Each parameter has its own buffer there,
    // so reading one does not overwrite the text handed out for another; words therefore needs at
    // least frei0rParamCount() entries.
    if (value == nullptr || index < 0 || index >= frei0rParamCount()) return false;
    char* word = settings.words[index];
    const ControlDef* row = frei0rParamControl(index);
    if (row != nullptr) {
        getControl(settings, *row, word, value);
        return true;
    }
    choiceText(TIME_UNIT_WORDS, static_cast<std::int32_t>(settings.timeUnit), word, sizeof(settings.words[0]));
    *static_cast<char**>(value) = word;
    return true;
}

WarpParams frei0rWarpParams(const Frei0rSettings& settings, double width, double height)
{
    // Works on a copy, so the stored Start Point stays relative: 0.5, 0.5 becomes 960, 540 in a
    // 1920 x 1080 frame.
    ControlValues values = settings.controls;
    values.startX = settings.startX * width;
    values.startY = settings.startY * height;
    // The factor follows the shorter side: a frame whose shorter side is twice
    // FREI0R_REFERENCE_SHORT_SIDE passes 2 to scaledLengths.
    return scaledLengths(warpParamsFromControls(values), std::min(width, height) / FREI0R_REFERENCE_SHORT_SIDE);
}

}  // namespace udn
