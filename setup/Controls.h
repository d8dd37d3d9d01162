// The effect's controls as facts that hold in every host: their order, names, defaults, ranges and choices,
// and the one conversion from control values to the render's parameters. The host adapter declares these
// controls to its host, the command-line renderer and the frei0r plug-in build their options from them, so
// adding or changing a control touches one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/WarpParams.h"

namespace udn {

// Positions in the host's parameter array; 0 is the input layer, which the host provides.
enum ParamIndex : std::int32_t {
    PARAM_INPUT = 0,
    PARAM_WAVE_TYPE = 1,
    PARAM_WAVE_HEIGHT = 2,
    PARAM_WAVE_WIDTH = 3,
    PARAM_DIRECTION = 4,
    PARAM_WAVE_SPEED = 5,
    PARAM_PINNING = 6,
    PARAM_PHASE = 7,
    PARAM_ANTIALIASING = 8,
    PARAM_FALLOFF_GROUP_START = 9,
    PARAM_START_POINT = 10,
    PARAM_FALLOFF_START = 11,
    PARAM_FALLOFF_LENGTH = 12,
    PARAM_FALLOFF_CURVE = 13,
    PARAM_PIN_STRENGTH = 14,
    PARAM_INVERT_FALLOFF = 15,
    PARAM_CUSTOM_FALLOFF_DIRECTION = 16,
    PARAM_FALLOFF_DIRECTION = 17,
    PARAM_SHOW_FALLOFF = 18,
    PARAM_FALLOFF_GROUP_END = 19,
    PARAM_ADVANCED_GROUP_START = 20,
    PARAM_EDGE_PIXELS = 21,
    PARAM_EXPAND_LAYER_BOUNDS = 22,
    PARAM_SAMPLING = 23,
    PARAM_RANDOM_SEED = 24,
    PARAM_ADVANCED_GROUP_END = 25,
    PARAM_COUNT = 26,
};

// Popup choices the handlers test for (choice numbers start at 1).
constexpr std::int32_t EDGE_PIXELS_TRANSPARENT = 1;
constexpr std::int32_t WAVE_TYPE_NOISE = 8;
constexpr std::int32_t WAVE_TYPE_SMOOTH_NOISE = 9;

enum class ControlKind { Popup, FloatSlider, Angle, Point, Checkbox, IntSlider, GroupStart, GroupEnd };

// Panel behaviour a host may offer; a host without a panel ignores them.
enum ControlFlag : std::int32_t {
    CONTROL_SUPERVISE = 1,        // changing it changes which other controls are enabled
    CONTROL_COLLAPSE = 2,         // the slider starts folded under its name
    CONTROL_START_COLLAPSED = 4,  // a group that starts closed
};

// One control. Which value fields mean something depends on the kind: popups have choices and a default
// choice; float and integer sliders a default, a valid range (what a host enforces) and a slider range (what
// a panel shows); angles a default in degrees; the point a default in percent of the layer on both axes;
// checkboxes 0 or 1.
struct ControlDef {
    ParamIndex index;
    std::int32_t id;  // the host's persistent id; never reuse or renumber
    ControlKind kind;
    const char* name;
    const char* option;  // the control's name on command lines and in frei0r: lower case, hyphenated
    std::int32_t flags;  // ControlFlag bits
    double dephault;
    double validMin;
    double validMax;
    double sliderMin;
    double sliderMax;
    std::int32_t numChoices;
    // Menu texts separated by '|'. "(-" is a separator line, which takes a choice number of its own.
    const char* choices;
    // The same menu as option words, a word per choice at the same positions ("(-" again for separators).
    const char* choiceWords;
    bool percent;  // the slider shows its value as a percentage
    // What the numbers of a slider or an angle count, for texts that give its range ("pixels", "degrees");
    // null for a number that counts nothing and for every other kind.
    const char* unit;
    // What the control does, in one line of plain words for a panel's tooltip, frei0r's parameter
    // explanation and --help; empty for a group's end.
    const char* help;
};

// The controls in panel order: CONTROLS[i].index == i + 1.
extern const ControlDef CONTROLS[PARAM_COUNT - 1];

// The row of a control; null for PARAM_INPUT or an index outside the table.
const ControlDef* controlAt(std::int32_t index);

// The row whose option word is `option`; null when none is.
const ControlDef* controlByOption(const char* option);

// Choice `choice` (1-based) of a popup's '|'-separated list `list`, copied into out (cut to size - 1 bytes
// and terminated); false and an empty out when there is no such choice or it is a separator.
bool choiceText(const char* list, std::int32_t choice, char* out, std::size_t size);

// The choice number (1-based) of `word` in a '|'-separated list; 0 when absent. Separators never match.
std::int32_t choiceNumber(const char* list, const char* word);

// The entry that stands for a separator line in a '|'-separated menu: it takes a choice number but is no choice.
constexpr const char* CHOICE_SEPARATOR = "(-";

// Every entry of a '|'-separated list in order, separators (CHOICE_SEPARATOR) included, so that entry k is choice k + 1;
// none for a null list.
std::vector<std::string> choiceEntries(const char* list);

// Pinning popup choice (1 to 15) to engine pin mode; entry 0 is unused. The menu's separator lines take
// choice numbers of their own (4, 9, 12) and map to no pinning.
extern const int PINNING_TO_PIN_MODE[16];

// The pin mode of a Pinning choice; a choice outside 1 to 15 gives no pinning.
int pinModeFromPinning(std::int32_t choice);

// One number per control as a host reports it, indexed by ParamIndex: popups their choice number,
// checkboxes 0 or 1, angles degrees, sliders their value; groups and the input are ignored. The Start Point
// apart, in full-resolution layer pixels.
struct ControlValues {
    double value[PARAM_COUNT];
    double startX;
    double startY;
};

// Every control at its default; the Start Point, whose default depends on the layer, at the given layer
// size's default percentage.
ControlValues defaultControlValues(double layerWidth, double layerHeight);

// The render's parameters from the control values, before sanitising: choices become 0-based engine values,
// the pin strength a fraction, checkboxes flags. Any double is accepted; NaN counts as 0 where a whole
// number is needed, and whole numbers are cut to 32 bits.
WarpParams warpParamsFromControls(const ControlValues& values);

}  // namespace udn
