// The parameters' explanations, from the control table's words, ranges and units and the frei0r mapping.
#include "frei0r/ParamExplanations.h"

#include <cstdio>
#include <vector>

#include "frei0r/Frei0rParams.h"

namespace udn {

namespace {

// Fifteen significant digits are few enough to hide binary rounding, so 0.1 prints as "0.1", and
// %g drops trailing zeros, so 1080.0 prints as "1080".
std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string withUnit(const std::string& amount, const char* unit)
{
    return unit != nullptr ? amount + " " + unit : amount;
}

// frei0r's 0 to 1 spans the slider; the line goes on beyond it to the valid range (setFrei0rParam's mapping).
std::string sliderText(const ControlDef& row)
{
    std::string text = "0 to 1 is " + number(row.sliderMin) + " to " + withUnit(number(row.sliderMax), row.unit);
    // The null test has to come first: a std::string cannot be built from a null pointer.
    if (row.unit != nullptr && std::string(row.unit) == "pixels") {
        text += " (of a picture " + number(FREI0R_REFERENCE_SHORT_SIDE) +
                " pixels on its shorter side, scaled to the frame)";
    }
    if (row.kind == ControlKind::IntSlider) text += ", rounded to a whole number";
    // Equal ends add nothing. With a slider of 0 to 100 and a valid range of 0 to 500, only
    // `above` holds and the text ends "; beyond 1, it goes on to 500".
    const bool below = row.validMin < row.sliderMin;
    const bool above = row.validMax > row.sliderMax;
    if (below && above) {
        text += "; beyond, it goes on to " + number(row.validMin) + " and " + number(row.validMax);
    } else if (above) {
        text += "; beyond 1, it goes on to " + number(row.validMax);
    } else if (below) {
        text += "; below 0, it goes on to " + number(row.validMin);
    }
    return text;
}

std::string valueText(const ControlDef& row)
{
    switch (row.kind) {
        case ControlKind::Popup:
            return "One of: " + wordsInProse(row.choiceWords);
        case ControlKind::FloatSlider:
        case ControlKind::IntSlider:
            return sliderText(row);
        case ControlKind::Angle:
            return "In turns: 1 is " + withUnit("360", row.unit);
        case ControlKind::Point:
            return "Relative to the frame: x 0 is the left edge and 1 the right, y 0 the top and 1 the bottom";
        default:
            return std::string();
    }
}

// Texts are pushed in parameter order, so a text's position is its parameter index;
// frei0rExplanation relies on this.
std::vector<std::string> buildExplanations()
{
    std::vector<std::string> texts;
    for (int i = 0; i < frei0rParamCount(); ++i) {
        const char* name = nullptr;
        int type = 0;
        const char* help = nullptr;
        frei0rParamInfo(i, &name, &type, &help);
        const std::string value = frei0rValueText(i);
        // An empty value text leaves the help line without the joining full stop.
        texts.push_back(value.empty() ? std::string(help) : std::string(help) + ". " + value);
    }
    return texts;
}

}  // namespace

std::string wordsInProse(const char* list)
{
    std::string words;
    for (const std::string& word : choiceEntries(list)) {
        // The comma depends on what has been written so far, not on the position in the list, so a
        // skipped separator never leaves a stray one.
        if (word != CHOICE_SEPARATOR) words += (words.empty() ? "" : ", ") + word;
    }
    return words;
}

std::string frei0rValueText(int index)
{
    const ControlDef* row = frei0rParamControl(index);
    // A null row means either the time unit or a bad index; the word lookup below tells them
    // apart.
    if (row != nullptr) return valueText(*row);
    const char* words = frei0rParamWords(index);
    return words != nullptr ? "One of: " + wordsInProse(words) : std::string();
}

const char* frei0rExplanation(int index)
{
    const char* name = nullptr;
    int type = 0;
    const char* help = nullptr;
    // This range check must precede the unchecked indexing below.
    if (!frei0rParamInfo(index, &name, &type, &help)) return nullptr;
    try {
        // Built on the first call and never changed afterwards, so the returned pointers stay
        // valid. If building throws, the static stays uninitialised and the next call tries again.
        static const std::vector<std::string> texts = buildExplanations();
        return texts[static_cast<std::size_t>(index)].c_str();
    } catch (...) {
        return help;
    }
}

}  // namespace udn
