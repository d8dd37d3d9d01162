// The editors' view of the frei0r parameters, from the controls' table through the frei0r parameter table.
#include "frei0r/editors/EditorControls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frei0r/Frei0rParams.h"

namespace udn {

std::string editorNumber(double v)
{
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strchr(text, 'e') == nullptr && std::strtod(text, nullptr) == v) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::vector<EditorControl> editorControls()
{
    std::vector<EditorControl> controls;
    Frei0rSettings defaults = defaultFrei0rSettings();
    for (int i = 0;; ++i) {
        const ControlDef* row = frei0rParamControl(i);
        if (row == nullptr) break;  // the Time Unit, after the controls
        if (row->kind == ControlKind::Point) continue;
        EditorControl c;
        c.param = i;
        c.name = row->name;
        c.help = row->help;
        switch (row->kind) {
            case ControlKind::Popup: {
                c.kind = EditorControl::Kind::Choice;
                char* word = nullptr;
                getFrei0rParam(defaults, i, &word);
                c.dephault = word;
                const std::vector<std::string> words = choiceEntries(row->choiceWords);
                const std::vector<std::string> texts = choiceEntries(row->choices);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    if (words[k] == "(-") continue;
                    c.words.push_back(words[k]);
                    c.texts.push_back(texts[k]);
                }
                break;
            }
            case ControlKind::Checkbox: {
                c.kind = EditorControl::Kind::Checkbox;
                double on = 0;
                getFrei0rParam(defaults, i, &on);
                c.dephault = on >= 0.5 ? "1" : "0";
                break;
            }
            default: {
                c.kind = EditorControl::Kind::Number;
                double v = 0;
                getFrei0rParam(defaults, i, &v);
                c.dephault = editorNumber(v);
                const bool angle = row->kind == ControlKind::Angle;
                c.sliderMin = angle ? 0 : row->sliderMin;
                c.sliderMax = angle ? 360 : row->sliderMax;
                // A short slider (Wave Speed's 10 cycles a second) shows hundredths, a long one tenths.
                c.decimals = row->kind == ControlKind::IntSlider ? 0 : (c.sliderMax - c.sliderMin <= 10 ? 2 : 1);
                c.animated = row->kind != ControlKind::IntSlider;
                break;
            }
        }
        controls.push_back(c);
    }
    return controls;
}

}  // namespace udn
