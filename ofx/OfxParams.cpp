// Parameters are defined and read by script name; the table's index order is the panel order.
#include "ofx/OfxParams.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "setup/EnableRules.h"

namespace udn {

const char* const OFX_FRAME_RATE_PARAM = "frame_rate";

namespace {

// Size of the stack arrays that hold a popup's entries. Describing and reading pass the same
// bound, so a menu that is cut off at it is cut off alike in both and the indices still agree.
constexpr int MAX_CHOICES = 32;
constexpr const char* FRAME_RATE_HINT =
    "Frames a second of the clip, for hosts that do not tell the plug-in (MLT, Kdenlive, Shotcut): Wave Speed "
    "counts cycles a second at this rate";
// These limits are told to the host and also applied again when the value is read, so a host that
// ignores them cannot push the rate outside.
constexpr double FRAME_RATE_MIN = 0.001;
constexpr double FRAME_RATE_MAX = 1000.0;

// The end of a group has no OpenFX counterpart and gives null, which callers take as the sign to
// skip that entry.
const char* kindType(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Popup: return kOfxParamTypeChoice;
    case ControlKind::FloatSlider:
    case ControlKind::Angle: return kOfxParamTypeDouble;
    case ControlKind::Point: return kOfxParamTypeDouble2D;
    case ControlKind::Checkbox: return kOfxParamTypeBoolean;
    case ControlKind::IntSlider: return kOfxParamTypeInteger;
    case ControlKind::GroupStart: return kOfxParamTypeGroup;
    case ControlKind::GroupEnd: break;
    }
    return nullptr;
}

// The Start Point's default as OpenFX's normalised position: x from the left, y from the bottom.
OfxPointD normalisedStartDefault()
{
    // Control indices count from 1, hence the minus one. The table holds a percentage.
    const double fraction = CONTROLS[PARAM_START_POINT - 1].dephault / 100.0;
    // The one default serves both axes: 50 gives (0.5, 0.5), while 25 would give (0.25, 0.75),
    // because the engine measures y from the top.
    return OfxPointD{fraction, 1.0 - fraction};
}

// Carries the suites through the definitions and remembers the first failure, so one refused
// parameter does not stop those after it from being defined.
struct Definer {
    const OfxSuites& s;
    OfxStatus first = kOfxStatOK;

    void keep(OfxStatus status)
    {
        if (first == kOfxStatOK && status != kOfxStatOK) first = status;
    }
};

// Defines one parameter and then fills in its properties. Only the status of the definition is
// kept; what the property setters meet is not recorded.
void describeControl(Definer& d, OfxParamSetHandle paramSet, const ControlDef& c, const std::string& parent)
{
    const char* type = kindType(c.kind);
    if (type == nullptr) return;
    const std::string name = ofxScriptName(c);
    OfxPropertySetHandle p = nullptr;
    const OfxStatus defined = d.s.params->paramDefine(paramSet, type, name.c_str(), &p);
    d.keep(defined);
    // Without a property set there is nothing to fill in, even if the host reported success.
    if (defined != kOfxStatOK || p == nullptr) return;
    const OfxSuites& s = d.s;
    setString(s, p, kOfxPropLabel, 0, c.name);
    setString(s, p, kOfxParamPropScriptName, 0, name.c_str());
    if (c.help != nullptr && c.help[0] != '\0') setString(s, p, kOfxParamPropHint, 0, c.help);
    if (!parent.empty()) setString(s, p, kOfxParamPropParent, 0, parent.c_str());
    switch (c.kind) {
    case ControlKind::Popup: {
        std::int32_t numbers[MAX_CHOICES];
        std::string texts[MAX_CHOICES];
        const int count = ofxChoiceOptions(c, numbers, texts, MAX_CHOICES);
        // The host wants a position in the menu, the table gives a choice number. If choice 3 is a
        // separator, the numbers are 1, 2, 4 and a default of 4 becomes index 2. A default that
        // matches no entry leaves index 0.
        int dephault = 0;
        for (int i = 0; i < count; ++i) {
            setString(s, p, kOfxParamPropChoiceOption, i, texts[i].c_str());
            if (numbers[i] == static_cast<std::int32_t>(c.dephault)) dephault = i;
        }
        setInt(s, p, kOfxParamPropDefault, 0, dephault);
        break;
    }
    case ControlKind::FloatSlider:
        setString(s, p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
        setDouble(s, p, kOfxParamPropDefault, 0, c.dephault);
        setDouble(s, p, kOfxParamPropMin, 0, c.validMin);
        setDouble(s, p, kOfxParamPropMax, 0, c.validMax);
        setDouble(s, p, kOfxParamPropDisplayMin, 0, c.sliderMin);
        setDouble(s, p, kOfxParamPropDisplayMax, 0, c.sliderMax);
        break;
    // No range is set for an angle, unlike the sliders.
    case ControlKind::Angle:
        setString(s, p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeAngle);
        setDouble(s, p, kOfxParamPropDefault, 0, c.dephault);
        break;
    case ControlKind::Point: {
        // Normalised to the layer: a host that passes the default unconverted (MLT) still puts it at the centre.
        const OfxPointD dephault = normalisedStartDefault();
        setString(s, p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeNormalisedXYAbsolute);
        setString(s, p, kOfxParamPropDefaultCoordinateSystem, 0, kOfxParamCoordinatesNormalised);
        setDouble(s, p, kOfxParamPropDefault, 0, dephault.x);
        setDouble(s, p, kOfxParamPropDefault, 1, dephault.y);
        break;
    }
    case ControlKind::Checkbox:
        setInt(s, p, kOfxParamPropDefault, 0, c.dephault != 0.0 ? 1 : 0);
        break;
    case ControlKind::IntSlider:
        setInt(s, p, kOfxParamPropDefault, 0, static_cast<int>(c.dephault));
        setInt(s, p, kOfxParamPropMin, 0, static_cast<int>(c.validMin));
        setInt(s, p, kOfxParamPropMax, 0, static_cast<int>(c.validMax));
        setInt(s, p, kOfxParamPropDisplayMin, 0, static_cast<int>(c.sliderMin));
        setInt(s, p, kOfxParamPropDisplayMax, 0, static_cast<int>(c.sliderMax));
        break;
    case ControlKind::GroupStart:
        // The table flags the collapsed state and OpenFX asks for the open one, so the flag is
        // inverted.
        setInt(s, p, kOfxParamPropGroupOpen, 0, (c.flags & CONTROL_START_COLLAPSED) != 0 ? 0 : 1);
        break;
    case ControlKind::GroupEnd: break;
    }
}

// This parameter has no entry in CONTROLS, so it is described by hand here and read separately at
// the end of readOfxControls.
void describeFrameRate(Definer& d, OfxParamSetHandle paramSet, const std::string& parent)
{
    OfxPropertySetHandle p = nullptr;
    const OfxStatus defined = d.s.params->paramDefine(paramSet, kOfxParamTypeDouble, OFX_FRAME_RATE_PARAM, &p);
    d.keep(defined);
    if (defined != kOfxStatOK || p == nullptr) return;
    const OfxSuites& s = d.s;
    setString(s, p, kOfxPropLabel, 0, "Frame Rate");
    setString(s, p, kOfxParamPropScriptName, 0, OFX_FRAME_RATE_PARAM);
    setString(s, p, kOfxParamPropHint, 0, FRAME_RATE_HINT);
    setString(s, p, kOfxParamPropParent, 0, parent.c_str());
    setString(s, p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
    setDouble(s, p, kOfxParamPropDefault, 0, OFX_DEFAULT_FRAME_RATE);
    setDouble(s, p, kOfxParamPropMin, 0, FRAME_RATE_MIN);
    setDouble(s, p, kOfxParamPropMax, 0, FRAME_RATE_MAX);
    // The slider shows only the usual rates; values typed outside it are still valid up to the
    // limits above.
    setDouble(s, p, kOfxParamPropDisplayMin, 0, 1.0);
    setDouble(s, p, kOfxParamPropDisplayMax, 0, 120.0);
    // The wave's clock is the frame time divided by this rate, so a rate that changed along the
    // clip would make the clock run unevenly.
    setInt(s, p, kOfxParamPropAnimates, 0, 0);
}

// Null stands for both a host without the function and a name it does not know, so callers need a
// single test.
OfxParamHandle handleOf(const OfxSuites& s, OfxParamSetHandle paramSet, const char* name)
{
    OfxParamHandle handle = nullptr;
    if (s.params->paramGetHandle == nullptr ||
        s.params->paramGetHandle(paramSet, name, &handle, nullptr) != kOfxStatOK) {
        return nullptr;
    }
    return handle;
}

// The current value of a choice or checkbox as the table counts it (choices from 1); the default when the host
// cannot say.
std::int32_t currentChoice(const OfxSuites& s, OfxParamSetHandle paramSet, const ControlDef& c)
{
    const OfxParamHandle handle = handleOf(s, paramSet, ofxScriptName(c).c_str());
    int value = 0;
    if (handle == nullptr || s.params->paramGetValue == nullptr ||
        s.params->paramGetValue(handle, &value) != kOfxStatOK) {
        return static_cast<std::int32_t>(c.dephault);
    }
    // A checkbox value needs no translation; a popup's index does.
    if (c.kind != ControlKind::Popup) return value;
    std::int32_t numbers[MAX_CHOICES];
    const int count = ofxChoiceOptions(c, numbers, nullptr, MAX_CHOICES);
    // The index is checked before it is used, since it comes from the host and numbers is filled
    // only up to count.
    return value >= 0 && value < count ? numbers[value] : static_cast<std::int32_t>(c.dephault);
}

}  // namespace

// Letters and digits are lowered and each run of other characters becomes one underscore. None is
// put at the start, but one at the end stays: "Wave (Hz)" gives "wave_hz_". Defining and looking
// up both go through here, so a change to the rule changes the names that saved projects hold.
std::string ofxScriptName(const ControlDef& control)
{
    std::string name;
    const char* source = control.option != nullptr ? control.option : control.name;
    for (const char* c = source; *c != '\0'; ++c) {
        // std::isalnum is undefined for negative values, which a plain char can have.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u)) {
            name += static_cast<char>(std::tolower(u));
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

// A separator uses up a choice number but no position, so an entry's index and its number drift
// apart after the first one. The order of numbers is the order in which the host was given the
// options.
int ofxChoiceOptions(const ControlDef& control, std::int32_t* numbers, std::string* texts, int max)
{
    int count = 0;
    char text[128];
    for (std::int32_t choice = 1; choice <= control.numChoices && count < max; ++choice) {
        if (!choiceText(control.choices, choice, text, sizeof text)) continue;  // a separator line
        numbers[count] = choice;
        if (texts != nullptr) texts[count] = text;
        ++count;
    }
    return count;
}

// Walks the table once, with parent holding the script name of the group that is open. A failed
// definition does not end the walk.
OfxStatus describeOfxParams(const OfxSuites& s, OfxParamSetHandle paramSet)
{
    if (s.params->paramDefine == nullptr) return kOfxStatErrMissingHostFeature;
    Definer d{s};
    std::string parent;
    std::string advanced;
    for (const ControlDef& c : CONTROLS) {
        if (c.kind == ControlKind::GroupEnd) {
            // Must come before parent is cleared, so that the frame rate lands inside the group
            // that is just closing.
            if (c.index == PARAM_ADVANCED_GROUP_END) describeFrameRate(d, paramSet, parent);
            // Closing a group returns to the top level, not to an outer group, so the table's
            // groups cannot be nested.
            parent.clear();
            continue;
        }
        describeControl(d, paramSet, c, parent);
        // Set only after the group itself is described, or the group would be named as its own
        // parent.
        if (c.kind == ControlKind::GroupStart) parent = ofxScriptName(c);
    }
    return d.first;
}

OfxControlReading readOfxControls(const OfxSuites& s, OfxParamSetHandle paramSet, double time, double layerWidth,
                                  double layerHeight)
{
    // Everything starts at its default, so a read that fails needs no repair and only raises the
    // count.
    OfxControlReading r{defaultControlValues(layerWidth, layerHeight), OFX_DEFAULT_FRAME_RATE, 0};
    // The call is variadic and the compiler cannot check the pointers passed to it: choices,
    // checkboxes and integers need an int, doubles a double, and a point two doubles.
    const auto get = s.params->paramGetValueAtTime;
    for (const ControlDef& c : CONTROLS) {
        // Groups carry no value, so they are passed over without counting as missing.
        if (kindType(c.kind) == nullptr || c.kind == ControlKind::GroupStart) continue;
        const OfxParamHandle h = get != nullptr ? handleOf(s, paramSet, ofxScriptName(c).c_str()) : nullptr;
        bool read = false;
        if (h != nullptr) {
            switch (c.kind) {
            case ControlKind::Popup: {
                int index = -1;
                std::int32_t numbers[MAX_CHOICES];
                const int count = ofxChoiceOptions(c, numbers, nullptr, MAX_CHOICES);
                // An index outside the menu counts as a failed read, and the default stays.
                read = get(h, time, &index) == kOfxStatOK && index >= 0 && index < count;
                // Values are stored under the control's own index, without the minus one that
                // CONTROLS needs.
                if (read) r.values.value[c.index] = numbers[index];
                break;
            }
            case ControlKind::Checkbox:
            case ControlKind::IntSlider: {
                int v = 0;
                read = get(h, time, &v) == kOfxStatOK;
                if (read) r.values.value[c.index] = v;
                break;
            }
            case ControlKind::FloatSlider:
            case ControlKind::Angle: {
                double v = 0.0;
                read = get(h, time, &v) == kOfxStatOK;
                if (read) r.values.value[c.index] = v;
                break;
            }
            case ControlKind::Point: {
                double x = 0.0;
                double y = 0.0;
                read = get(h, time, &x, &y) == kOfxStatOK;
                if (read) {
                    // Turns the normalised position, y up, into layer units with y down: (0.25,
                    // 0.75) on a 1920 by 1080 layer gives (480, 270).
                    r.values.startX = x * layerWidth;
                    r.values.startY = (1.0 - y) * layerHeight;
                }
                break;
            }
            case ControlKind::GroupStart:
            case ControlKind::GroupEnd: break;
            }
        }
        if (!read) ++r.missing;
    }
    const OfxParamHandle rate = get != nullptr ? handleOf(s, paramSet, OFX_FRAME_RATE_PARAM) : nullptr;
    double fps = 0.0;
    // Zero, negative, infinite and NaN rates are refused rather than clamped, because the rate is
    // used as a divisor. They leave the default of 25 and count as missing.
    if (rate != nullptr && get(rate, time, &fps) == kOfxStatOK && std::isfinite(fps) && fps > 0.0) {
        // A usable rate is brought into range, so 5000 is read as 1000.
        r.frameRate = fps < FRAME_RATE_MIN ? FRAME_RATE_MIN : (fps > FRAME_RATE_MAX ? FRAME_RATE_MAX : fps);
    } else {
        ++r.missing;
    }
    return r;
}

void applyOfxEnableRules(const OfxSuites& s, OfxParamSetHandle paramSet)
{
    if (paramSet == nullptr || s.params->paramGetPropertySet == nullptr) return;
    EnableRule rules[ENABLE_RULE_COUNT];
    // All four deciding values are read before any control is changed. They are the current
    // values, not those at a frame's time.
    computeEnableRules(currentChoice(s, paramSet, CONTROLS[PARAM_PINNING - 1]),
                       currentChoice(s, paramSet, CONTROLS[PARAM_CUSTOM_FALLOFF_DIRECTION - 1]) != 0,
                       currentChoice(s, paramSet, CONTROLS[PARAM_WAVE_TYPE - 1]),
                       currentChoice(s, paramSet, CONTROLS[PARAM_EDGE_PIXELS - 1]), rules);
    for (const EnableRule& rule : rules) {
        const OfxParamHandle handle = handleOf(s, paramSet, ofxScriptName(CONTROLS[rule.index - 1]).c_str());
        OfxPropertySetHandle props = nullptr;
        // A parameter the host will not give is skipped, and the remaining rules are still
        // applied.
        if (handle == nullptr || s.params->paramGetPropertySet(handle, &props) != kOfxStatOK) continue;
        setInt(s, props, kOfxParamPropEnabled, 0, rule.enabled ? 1 : 0);
    }
}

}  // namespace udn
