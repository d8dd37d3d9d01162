// The frei0r parameters: every effect control that means something on a frame of fixed size, taken from the
// control table, plus the unit of the host's time. Holds the values one instance has been given and turns them
// into the render's parameters. Knows nothing of pixels or of the plug-in's entry points.
#pragma once

#include <cstdint>

#include "setup/Controls.h"
#include "setup/WarpParams.h"

namespace udn {

// The plug-in's name, explanation and author as frei0r reports them.
extern const char* const FREI0R_PLUGIN_NAME;
extern const char* const FREI0R_PLUGIN_EXPLANATION;
extern const char* const FREI0R_PLUGIN_AUTHOR;

// What the host's time argument counts. Auto follows the host that calls: milliseconds for ffmpeg's frei0r
// filter, seconds (the frei0r rule) for every other.
enum class TimeUnit : std::int32_t { Auto = 1, Seconds = 2, Milliseconds = 3 };

// The choice words of the time-unit parameter, in TimeUnit order.
extern const char* const TIME_UNIT_WORDS;

// The values of one instance, each as the control holds it (popups their choice number, angles degrees,
// sliders their own value), except the Start Point, which stays relative to the frame.
struct Frei0rSettings {
    ControlValues controls;
    double startX;  // 0 left edge, 1 right edge
    double startY;  // 0 top edge, 1 bottom edge
    TimeUnit timeUnit;
    // The instance's copies of the words it last reported, one per parameter: frei0r hands the host a pointer
    // to the plug-in's own copy of a string value.
    char words[PARAM_COUNT + 1][32];
};

Frei0rSettings defaultFrei0rSettings();

// frei0r parameter types, with frei0r's numbering (F0R_PARAM_*).
enum Frei0rParamType : int { FREI0R_BOOL = 0, FREI0R_DOUBLE = 1, FREI0R_POSITION = 3, FREI0R_STRING = 4 };

// Parameters in order: the controls in panel order, then the time unit.
int frei0rParamCount();

// The control behind parameter `index`; null for the time unit and for an index outside the table.
const ControlDef* frei0rParamControl(int index);

// Name, type and one-line help of a parameter (the explanation hosts show adds how to give its value); false
// for an index outside the table.
bool frei0rParamInfo(int index, const char** name, int* type, const char** help);

// The words a string parameter takes, '|'-separated (CHOICE_SEPARATOR marks a menu separator, which is none); null for
// every other parameter.
const char* frei0rParamWords(int index);

// Sets parameter `index` from the value frei0r points to (a double, a position of two doubles, or a char*
// for strings, read by readHostWord, so GStreamer's form of a string is taken as well). A finite number beyond the valid range stops at its end, however large. Numbers that are not
// finite, unknown words, null pointers and indices outside the table leave
// every value as it was; the result says whether anything was taken.
bool setFrei0rParam(Frei0rSettings& settings, int index, const void* value);

// Sets string parameter `index` from its word; false (nothing changed) for a word it does not take, a null
// word and a parameter that is not a string.
bool setFrei0rWord(Frei0rSettings& settings, int index, const char* word);

// Writes parameter `index` where frei0r points, in frei0r's units. A string is written as a pointer to the
// parameter's word in settings, valid until the next get of that parameter. False (nothing written) for an
// index outside the table or a null pointer.
bool getFrei0rParam(Frei0rSettings& settings, int index, void* value);

// Lengths are pixels of a picture whose shorter side has this many, scaled to the frame: a host that hands the
// filter a smaller frame of the same picture (an editor's preview, MLT's preview scaling) gets the same warp made
// smaller, which pixels of the frame itself would not give. At 1080 lines (1920 x 1080, 1080 x 1920) a length is
// the frame's own pixels.
constexpr double FREI0R_REFERENCE_SHORT_SIDE = 1080.0;

// The render's parameters for a frame of width x height pixels, before sanitising: the Start Point placed in the
// frame, the lengths scaled from pixels of a 1080-line picture to the frame's shorter side.
WarpParams frei0rWarpParams(const Frei0rSettings& settings, double width, double height);

}  // namespace udn
