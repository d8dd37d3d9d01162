// The editors' view of the frei0r parameters, from the controls' table through the frei0r parameter table, and
// the controls' enable rule turned into tables of frei0r values.
#include "frei0r/editors/EditorControls.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frei0r/Frei0rParams.h"
#include "setup/EnableRules.h"

namespace udn {

const char* const EDITOR_START_POINT_NOTE =
    "The start point is the frame's centre here: the editor cannot place it (MLT passes no positions)";

const char* const EDITOR_FIXED_TEXT = "The frame's centre";

namespace {

// The unit a number is shown in. Angles are degrees and percent sliders percent by their kind; the others are
// named here.
struct NamedUnit {
    ParamIndex index;
    const char* unit;
};
constexpr NamedUnit NAMED_UNITS[] = {
    {PARAM_WAVE_HEIGHT, "px"},   {PARAM_WAVE_WIDTH, "px"},     {PARAM_WAVE_SPEED, "cycles/s"},
    {PARAM_FALLOFF_START, "px"}, {PARAM_FALLOFF_LENGTH, "px"},
};

std::string unitOf(const ControlDef& row)
{
    if (row.kind == ControlKind::Angle) return "°";
    if (row.percent) return "%";
    for (const NamedUnit& u : NAMED_UNITS) {
        if (u.index == row.index) return u.unit;
    }
    return "";
}

// The frei0r parameter of a control; -1 when frei0r does not offer it.
int frei0rIndexOf(ParamIndex index)
{
    for (int i = 0;; ++i) {
        const ControlDef* row = frei0rParamControl(i);
        if (row == nullptr) return -1;
        if (row->index == index) return i;
    }
}

// The controls the enable rule reads, in the order computeEnableRules takes them, with the values each can hold
// (choice numbers without the separators, or 0 and 1) and those values as frei0r writes them.
struct RuleInput {
    ParamIndex index;
    std::vector<int> values;
    std::vector<std::string> frei0rValues;
};

std::vector<RuleInput> ruleInputs()
{
    std::vector<RuleInput> inputs;
    for (ParamIndex index : {PARAM_PINNING, PARAM_CUSTOM_FALLOFF_DIRECTION, PARAM_WAVE_TYPE, PARAM_EDGE_PIXELS}) {
        const ControlDef& row = *controlAt(index);
        RuleInput in{index, {}, {}};
        if (row.kind == ControlKind::Checkbox) {
            in.values = {0, 1};
            in.frei0rValues = {"0", "1"};
        } else {
            for (int choice = 1; choice <= row.numChoices; ++choice) {
                char word[64];
                if (!choiceText(row.choiceWords, choice, word, sizeof word)) continue;  // a separator
                in.values.push_back(choice);
                in.frei0rValues.push_back(word);
            }
        }
        inputs.push_back(in);
    }
    return inputs;
}

// Whether `control` is enabled when the rule's inputs hold values[k] (positions into each input's values).
bool enabledAt(const std::vector<RuleInput>& inputs, const std::vector<std::size_t>& at, ParamIndex control)
{
    EnableRule rules[ENABLE_RULE_COUNT];
    computeEnableRules(inputs[0].values[at[0]], inputs[1].values[at[1]] != 0, inputs[2].values[at[2]],
                       inputs[3].values[at[3]], rules);
    for (const EnableRule& r : rules) {
        if (r.index == control) return r.enabled;
    }
    return true;
}

// Every combination of positions into the inputs' values, the first input slowest.
std::vector<std::vector<std::size_t>> combinations(const std::vector<RuleInput>& inputs)
{
    std::vector<std::vector<std::size_t>> all{{}};
    for (const RuleInput& in : inputs) {
        std::vector<std::vector<std::size_t>> longer;
        for (const std::vector<std::size_t>& head : all) {
            for (std::size_t v = 0; v < in.values.size(); ++v) {
                longer.push_back(head);
                longer.back().push_back(v);
            }
        }
        all.swap(longer);
    }
    return all;
}

// The rule of one control, over only the inputs that change it: an input counts when two combinations that
// differ in it alone give different answers. The others are held at their first value, which cannot matter.
EditorEnableRule enableRuleOf(ParamIndex control)
{
    const std::vector<RuleInput> inputs = ruleInputs();
    const std::vector<std::vector<std::size_t>> all = combinations(inputs);
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        bool matters = false;
        for (const std::vector<std::size_t>& at : all) {
            std::vector<std::size_t> other = at;
            for (std::size_t v = 0; v < inputs[k].values.size() && !matters; ++v) {
                other[k] = v;
                matters = enabledAt(inputs, at, control) != enabledAt(inputs, other, control);
            }
            if (matters) break;
        }
        if (matters) used.push_back(k);
    }
    EditorEnableRule rule;
    if (used.empty()) return rule;
    for (std::size_t k : used) rule.inputs.push_back(frei0rIndexOf(inputs[k].index));
    for (const std::vector<std::size_t>& at : all) {
        bool othersFirst = true;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            bool isUsed = false;
            for (std::size_t u : used) isUsed = isUsed || u == k;
            othersFirst = othersFirst && (isUsed || at[k] == 0);
        }
        if (!othersFirst) continue;
        std::vector<std::string> key;
        for (std::size_t k : used) key.push_back(inputs[k].frei0rValues[at[k]]);
        rule.cases.emplace_back(key, enabledAt(inputs, at, control));
    }
    return rule;
}

}  // namespace

// Tries more and more significant digits: 500 prints as "5e+02" at one and two digits and is taken
// at three. Seventeen digits identify any double, so what leaves the loop needs an exponent, as
// 1e-7 does, or is NaN.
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

std::string panelHelp(const EditorControl& c)
{
    std::string help;
    for (char ch : c.help) help += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool startPoint = c.kind == EditorControl::Kind::Fixed || help.find("start point") != std::string::npos ||
                            help.find("start line") != std::string::npos;
    return startPoint ? c.help + ". " + EDITOR_START_POINT_NOTE : c.help;
}

std::vector<EditorControl> editorControls()
{
    std::vector<EditorControl> controls;
    Frei0rSettings defaults = defaultFrei0rSettings();
    for (int i = 0;; ++i) {
        const ControlDef* row = frei0rParamControl(i);
        if (row == nullptr) break;  // the Time Unit, after the controls
        EditorControl c;
        c.param = i;
        c.name = row->name;
        c.help = row->help;
        c.enableRule = enableRuleOf(row->index);
        switch (row->kind) {
            case ControlKind::Point:
                c.kind = EditorControl::Kind::Fixed;
                break;
            case ControlKind::Popup: {
                c.kind = EditorControl::Kind::Choice;
                char* word = nullptr;
                getFrei0rParam(defaults, i, &word);
                c.dephault = word;
                const std::vector<std::string> words = choiceEntries(row->choiceWords);
                const std::vector<std::string> texts = choiceEntries(row->choices);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    if (words[k] == CHOICE_SEPARATOR) continue;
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
                // frei0r's 0 and 1, read back as control values, give the mapping (an angle is in turns).
                Frei0rSettings probe = defaultFrei0rSettings();
                const double zero = 0;
                const double one = 1;
                setFrei0rParam(probe, i, &zero);
                c.origin = probe.controls.value[row->index];
                setFrei0rParam(probe, i, &one);
                c.span = probe.controls.value[row->index] - c.origin;
                const bool angle = row->kind == ControlKind::Angle;
                c.panelMin = angle ? 0 : row->sliderMin;
                c.panelMax = angle ? 360 : row->sliderMax;
                // A slider that starts at 0 while the control takes negatives (a wave turned over) reaches as
                // far below 0 as above.
                if (!angle && row->validMin < 0 && row->sliderMin >= 0) {
                    c.panelMin = row->validMin > -row->sliderMax ? row->validMin : -row->sliderMax;
                }
                // A short slider (Wave Speed's 10 cycles a second) shows hundredths, a long one tenths.
                c.decimals = row->kind == ControlKind::IntSlider ? 0 : (c.panelMax - c.panelMin <= 10 ? 2 : 1);
                c.unit = unitOf(*row);
                c.animated = row->kind != ControlKind::IntSlider;
                break;
            }
        }
        controls.push_back(c);
    }
    return controls;
}

}  // namespace udn
