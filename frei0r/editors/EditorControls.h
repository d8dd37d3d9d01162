// The frei0r parameters as the free editors (Kdenlive, Shotcut) show them, taken from the controls' table: one
// row per parameter an editor panel offers, with the facts both editors' descriptions are written from.
#pragma once

#include <string>
#include <vector>

namespace udn {

struct EditorControl {
    enum class Kind { Choice, Number, Checkbox };
    Kind kind;
    int param;            // the frei0r parameter index (Shotcut's property name)
    std::string name;     // the frei0r parameter name (Kdenlive's property name)
    std::string help;     // one line
    std::string dephault; // in frei0r's units: a word, a number from 0 to 1 across the slider, or 0 / 1
    // Numbers: the slider's ends in the control's own units (degrees for angles); frei0r's 0 to 1 spans them.
    double sliderMin = 0;
    double sliderMax = 0;
    int decimals = 0;      // digits after the point the slider shows
    bool animated = false; // keyframes make sense (not for a whole number such as a seed)
    // Choices: the words frei0r takes and the menu texts, at the same positions, separators left out.
    std::vector<std::string> words;
    std::vector<std::string> texts;
};

// Every parameter an editor panel offers, in frei0r's order. Left out: the Start Point, which MLT (under both
// editors) never sets, and the Time Unit, which MLT's seconds make unneeded.
std::vector<EditorControl> editorControls();

// A number written the shortest way without an exponent that reads back as the same double ("0.1", "500",
// "0.0781563126252505").
std::string editorNumber(double v);

// The descriptions themselves.
std::string kdenliveEffect();  // Kdenlive's effect description (frei0r_undulon.xml)
std::string shotcutMeta();     // Shotcut's filter folder: meta.qml
std::string shotcutUi();       // and ui.qml, the controls' panel

}  // namespace udn
