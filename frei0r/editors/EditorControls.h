// The frei0r parameters as the free editors (Kdenlive, Shotcut) show them, taken from the controls' table: one
// row per parameter an editor panel offers, with the facts both editors' descriptions are written from.
#pragma once

#include <string>
#include <vector>

namespace udn {

// When a control means something, as the controls' enable rule decides it from other parameters: the frei0r
// parameters it depends on and, for every combination of their values (each a word, or 0 / 1 for a checkbox,
// in the order of `inputs`), whether the control is enabled. Empty when the control is always enabled.
struct EditorEnableRule {
    std::vector<int> inputs;
    std::vector<std::pair<std::vector<std::string>, bool>> cases;
};

struct EditorControl {
    // Fixed: a parameter the editors cannot set (the Start Point: MLT passes no positions), shown for what it is.
    enum class Kind { Choice, Number, Checkbox, Fixed };
    Kind kind;
    int param;            // the frei0r parameter index (Shotcut's property name)
    std::string name;     // the frei0r parameter name (Kdenlive's property name)
    std::string help;     // one line
    std::string dephault; // in frei0r's units: a word, a number from 0 to 1 across the slider, or 0 / 1
    // Numbers: frei0r's value f is the control value origin + f * span, in the control's own units (degrees for
    // angles). The panel offers panelMin to panelMax in those units.
    double origin = 0;
    double span = 0;
    double panelMin = 0;
    double panelMax = 0;
    int decimals = 0;      // digits after the point the panel shows
    std::string unit;      // after the number: "px", "°", "%", "cycles/s"; empty for a plain count
    bool animated = false; // keyframes make sense (not for a whole number such as a seed)
    // Choices: the words frei0r takes and the menu texts, at the same positions, separators left out.
    std::vector<std::string> words;
    std::vector<std::string> texts;
    EditorEnableRule enableRule;
};

// Every parameter an editor panel shows, in frei0r's order. The Start Point is Fixed; left out is the Time Unit,
// which MLT's seconds make unneeded.
std::vector<EditorControl> editorControls();

// Said in both editors' panels, since they cannot place the Start Point: where it is under them.
extern const char* const EDITOR_START_POINT_NOTE;

// What both panels show for the Start Point.
extern const char* const EDITOR_FIXED_TEXT;

// The help a panel shows for a control: its own, followed by the note where it speaks of the Start Point or the
// line through it (or is the Start Point).
std::string panelHelp(const EditorControl& c);

// A number written the shortest way without an exponent that reads back as the same double ("0.1", "500",
// "0.0781563126252505").
std::string editorNumber(double v);

// The descriptions themselves.
std::string kdenliveEffect();  // Kdenlive's effect description (frei0r_undulon.xml)
std::string shotcutMeta();     // Shotcut's filter folder: meta.qml
std::string shotcutUi();       // and ui.qml, the controls' panel

}  // namespace udn
