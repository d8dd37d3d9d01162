// Shotcut's filter folder for the frei0r plug-in: meta.qml names the MLT service and the keyframable parameters,
// ui.qml is the controls' panel, written out control by control in the shape of Shotcut's own frei0r filters
// (properties named by frei0r parameter index, sliders that map their own units onto frei0r's 0 to 1, a
// keyframes button on each animated slider, controls greyed out where the enable rule says they do nothing).
#include "frei0r/editors/EditorControls.h"

#include "frei0r/Frei0rParams.h"

namespace udn {

namespace {

// A JavaScript string literal in single quotes.
std::string quoted(const std::string& text)
{
    // Only the single quote and the backslash are escaped, so "it's" becomes 'it\'s'. Everything
    // else passes through as it is, so the text must hold no line break: a JavaScript literal in
    // single quotes cannot run over two lines.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Takes plain text and does the quoting itself. Text that has been through quoted() already would
// show its quotes in the panel.
std::string tr(const std::string& text)
{
    return "qsTr(" + quoted(text) + ")";
}

// The property name as a string literal: parameter 3 gives '3', quotes included. The panel finds a
// parameter's place with keyframableParameters.indexOf, which compares strictly, so a bare number
// 3 in one place and '3' in another would not match.
std::string property(const EditorControl& c)
{
    return quoted(std::to_string(c.param));
}

// A QML id cannot begin with a digit, so the prefix is required: "slider" and parameter 4 give
// slider4. The index keeps the ids of two controls of one kind apart.
std::string id(const char* prefix, const EditorControl& c)
{
    return prefix + std::to_string(c.param);
}

// The frei0r value of a shown value and the shown value of a frei0r value, through the panel's two helpers
// (see shotcutUi).
std::string toFrei0r(const EditorControl& c, const std::string& shown)
{
    // `shown` is JavaScript source, such as "value" or "slider4.value", and is worked out when the
    // panel runs; origin and span are written in as numbers. With origin -180 and span 360, a
    // shown 90 becomes (90 + 180) / 360 = 0.75.
    return "toFrei0r(" + shown + ", " + editorNumber(c.origin) + ", " + editorNumber(c.span) + ")";
}

// The way back also takes the number of decimals, because the result is rounded to what the panel
// shows: 0.0781563126252505 with origin 0, span 500 and one decimal is 39.078..., shown as 39.1.
std::string fromFrei0r(const EditorControl& c, const std::string& value)
{
    return "fromFrei0r(" + value + ", " + editorNumber(c.origin) + ", " + editorNumber(c.span) + ", " +
           std::to_string(c.decimals) + ")";
}

// The same sum as the panel's toFrei0r, done here while the text is written, for the curve limits
// in meta.qml. It divides by the span, so it is meant for Number controls, whose span must not be
// 0.
double frei0rOf(const EditorControl& c, double shown)
{
    return (shown - c.origin) / c.span;
}

// The items are source text already and are joined unchanged: a caller wanting strings quotes them
// first, while the defaults of animated sliders go in bare and become numbers. No items give "[]".
std::string listOf(const std::vector<std::string>& items)
{
    std::string out = "[";
    // The opening bracket is one character, so a length above 1 means an item has been written and
    // a comma is due.
    for (const std::string& item : items) out += (out.size() > 1 ? ", " : "") + item;
    return out + "]";
}

// What filter.set is given: a word or a number as a string, which MLT keeps as it is (a double it would write
// with six digits, and 40 pixels would come back as 39.9); a checkbox 0 or 1.
std::string defaultValue(const EditorControl& c)
{
    return c.kind == EditorControl::Kind::Checkbox ? c.dephault : quoted(c.dephault);
}

// The result starts with the indent and ends with a line break, so it has to be placed right after
// a line break. The text is plain; it is quoted and marked for translation here.
std::string hoverTip(const std::string& text, const char* indent)
{
    return std::string(indent) + "Shotcut.HoverTip {\n" + indent + "    text: " + tr(text) + "\n" + indent + "}\n";
}

// The two arguments differ in kind: `text` is a QML expression, already through tr() or the
// literal '', while `tip` is plain text that hoverTip quotes. An empty tip leaves the hover tip
// out.
std::string label(const std::string& text, const std::string& tip)
{
    return "        Label {\n            text: " + text + "\n            Layout.alignment: Qt.AlignRight\n" +
           (tip.empty() ? "" : hoverTip(tip, "            ")) + "        }\n";
}

// Begins with a line break and ends without one, so that it can be appended straight after the
// stepSize value; a control without a unit then adds nothing at all.
std::string suffix(const EditorControl& c)
{
    if (c.unit.empty()) return "";
    const std::string text = tr(" " + c.unit);
    // The second argument of qsTr is a note that tells translators what the bare sign means.
    return "\n            suffix: " + (c.unit == "°" ? "qsTr(' °', 'degrees')" : text);
}

// Takes the fourth column of the panel's grid in rows that have no keyframes button.
const char* const EMPTY_CELL = "        Item {\n            width: 1\n        }\n";

// The panel is a GridLayout of four columns filled in the order the items are written, so every
// kind must fill exactly four cells: label, control, undo button, and keyframes button or
// EMPTY_CELL. The Fixed row does it with a label and a text spanning three. One cell more or less
// would shift all the rows below.
std::string row(const EditorControl& c)
{
    const std::string prop = property(c);
    std::string out;
    switch (c.kind) {
        case EditorControl::Kind::Fixed:
            // The control's own help is used here instead of panelHelp, since the note about the
            // Start Point is the hover tip of the text beside it.
            out += label(tr(c.name), c.help);
            out += "        Label {\n            text: " + tr(EDITOR_FIXED_TEXT) +
                   "\n            Layout.columnSpan: 3\n" + hoverTip(EDITOR_START_POINT_NOTE, "            ") +
                   "        }\n";
            break;
        case EditorControl::Kind::Choice: {
            std::vector<std::string> texts;
            std::vector<std::string> words;
            int dephault = 0;
            // Words and texts are read at the same position, so there must be a text for every
            // word. A default that is not among the words leaves the index at 0, the first entry.
            for (std::size_t k = 0; k < c.words.size(); ++k) {
                texts.push_back(tr(c.texts[k]));
                words.push_back(quoted(c.words[k]));
                if (c.words[k] == c.dephault) dephault = static_cast<int>(k);
            }
            out += label(tr(c.name), panelHelp(c));
            // Filling the column gives the menu the slider's width, wide enough for its longest entry.
            out += "        Shotcut.ComboBox {\n            id: " + id("choice", c) + "\n            property var words: " +
                   listOf(words) + "\n            model: " + listOf(texts) +
                   "\n            Layout.fillWidth: true\n            onActivated: filter.set(" + prop +
                   ", words[currentIndex])\n        }\n";
            // Setting currentIndex from code does not raise onActivated, which answers only to the
            // user, so the undo button has to store the word and move the menu itself.
            out += "        Shotcut.UndoButton {\n            onClicked: {\n                filter.set(" + prop + ", " +
                   quoted(c.dephault) + ");\n                " + id("choice", c) + ".currentIndex = " +
                   std::to_string(dephault) + ";\n            }\n        }\n" + EMPTY_CELL;
            break;
        }
        case EditorControl::Kind::Checkbox:
            // The name stands beside the box as its own text, so the label column gets an empty
            // label to keep the grid in step.
            out += label("''", "");
            // onClicked answers to the user's click alone, so setControls can tick the box without
            // the value being stored again.
            out += "        CheckBox {\n            id: " + id("check", c) + "\n            text: " + tr(c.name) +
                   "\n            onClicked: filter.set(" + prop + ", checked ? 1 : 0)\n" +
                   hoverTip(panelHelp(c), "            ") + "        }\n";
            out += "        Shotcut.UndoButton {\n            onClicked: {\n                filter.set(" + prop + ", " +
                   c.dephault + ");\n                " + id("check", c) + ".checked = " +
                   (c.dephault == "1" ? "true" : "false") + ";\n            }\n        }\n" + EMPTY_CELL;
            break;
        case EditorControl::Kind::Number: {
            const std::string slider = id("slider", c);
            const std::string keys = id("keys", c);
            out += label(tr(c.name), panelHelp(c));
            // The step follows the decimals: 1 for none, 0.1 for one, and 0.01 for two or more.
            out += "        Shotcut.SliderSpinner {\n            id: " + slider + "\n            minimumValue: " +
                   editorNumber(c.panelMin) + "\n            maximumValue: " + editorNumber(c.panelMax) +
                   "\n            decimals: " + std::to_string(c.decimals) + "\n            stepSize: " +
                   (c.decimals == 0 ? "1" : (c.decimals == 1 ? "0.1" : "0.01")) + suffix(c) +
                   "\n            onValueChanged: ";
            // A slider raises onValueChanged also when setControls moves it. The plain branch
            // therefore tests blockUpdate itself, or merely showing a value would store its
            // rounded form; updateValue makes the same test before it stores its string.
            if (c.animated) {
                out += "updateValue(" + prop + ", " + toFrei0r(c, "value") + ", " + keys + ", getPosition())\n";
            } else {
                out += "if (!blockUpdate) filter.set(" + prop + ", String(" + toFrei0r(c, "value") + "))\n";
            }
            // Moving the slider is enough here, unlike for the menu and the checkbox: the change
            // raises onValueChanged, which stores the value.
            out += "        }\n        Shotcut.UndoButton {\n            onClicked: " + slider + ".value = " +
                   fromFrei0r(c, c.dephault) + "\n        }\n";
            if (c.animated) {
                // When the button is switched off, the slider's value is stored once more after
                // toggleKeyframes, as a string, for the reason given at updateValue.
                out += "        Shotcut.KeyframesButton {\n            id: " + keys +
                       "\n            onToggled: {\n                enableControls(true);\n"
                       "                toggleKeyframes(checked, " + prop + ", " + toFrei0r(c, slider + ".value") +
                       ");\n                if (!checked)\n                    filter.set(" + prop + ", String(" +
                       toFrei0r(c, slider + ".value") + "));\n            }\n        }\n";
            } else {
                out += EMPTY_CELL;
            }
            break;
        }
    }
    return out;
}

// The id of the control a rule enables or disables.
std::string controlId(const EditorControl& c)
{
    // A Fixed control has no id in the panel, so none may be asked for; shotcutUi passes over such
    // controls before it gets here.
    switch (c.kind) {
        case EditorControl::Kind::Choice: return id("choice", c);
        case EditorControl::Kind::Checkbox: return id("check", c);
        default: return id("slider", c);
    }
}

// The expression that says whether the rule enables control `c` now: the inputs' current values, joined by
// spaces, looked up in the rule's table.
std::string ruleAllows(const EditorControl& c, const std::vector<EditorControl>& controls)
{
    // The outer loop runs over the inputs, not the controls, because the key must list the values
    // in the order the table's cases do. A word x and a ticked checkbox give 'x 1'.
    std::string key;
    for (int input : c.enableRule.inputs) {
        for (const EditorControl& in : controls) {
            if (in.param != input) continue;
            const std::string prop = property(in);
            // The outer parentheses are needed: + binds tighter than ?: and ||, so without them
            // the joined parts of the key would be drawn into the condition. A checkbox is reduced
            // to '1' or '0' to match the table however its number is stored, and a choice not yet
            // set counts as its default word.
            const std::string value = in.kind == EditorControl::Kind::Checkbox
                                          ? "(filter.getDouble(" + prop + ") >= 0.5 ? '1' : '0')"
                                          : "(filter.get(" + prop + ") || " + quoted(in.dephault) + ")";
            key += (key.empty() ? "" : " + ' ' + ") + value;
        }
    }
    std::string table;
    for (const auto& entry : c.enableRule.cases) {
        std::string words;
        // Joined by a single space, exactly as the key is above; the two must stay alike, since a
        // key that is not found leaves the control enabled.
        for (const std::string& w : entry.first) words += (words.empty() ? "" : " ") + w;
        table += std::string(table.empty() ? "" : ", ") + quoted(words) + ": " + (entry.second ? "true" : "false");
    }
    return "ruleAllows({" + table + "}, " + key + ")";
}

}  // namespace

std::string shotcutMeta()
{
    std::string params;
    std::vector<std::string> simple;
    for (const EditorControl& c : editorControls()) {
        // The same test decides which parameters ui.qml lists in keyframableParameters, and both
        // follow the order of editorControls(), so the two files name the same parameters.
        if (c.kind != EditorControl::Kind::Number || !c.animated) continue;
        simple.push_back(property(c));
        // The limits are in frei0r's units, because the keyframes hold the property's values and
        // not the shown ones. A panel that offers 0 to 500 with origin 0 and span 2000 gets the
        // limits 0 and 0.25.
        params += std::string(params.empty() ? "" : ",\n") + "            Parameter {\n                name: " +
                  tr(c.name) + "\n                property: " + property(c) +
                  "\n                isCurve: true\n                minimum: " + editorNumber(frei0rOf(c, c.panelMin)) +
                  "\n                maximum: " + editorNumber(frei0rOf(c, c.panelMax)) + "\n            }";
    }
    return "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n    type: Metadata.Filter\n"
           "    name: qsTr('Undulon')\n    keywords: qsTr('wave ripple travelling undulate', 'search keywords for "
           "the Undulon video filter') + ' undulon'\n    objectName: " + quoted(FREI0R_PLUGIN_NAME) +
           "\n    mlt_service: " + quoted(std::string("frei0r.") + FREI0R_PLUGIN_NAME) +
           "\n    qml: 'ui.qml'\n\n    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n"
           "        simpleProperties: " + listOf(simple) + "\n        parameters: [\n" + params +
           "\n        ]\n    }\n}\n";
}

std::string shotcutUi()
{
    // Kept as a whole list, since a rule may depend on a control that comes later and ruleAllows
    // has to find it.
    const std::vector<EditorControl> controls = editorControls();
    std::vector<std::string> all;
    // These two grow together: the panel looks up a parameter's position in the first and uses it
    // as the index into the value lists made from the second.
    std::vector<std::string> animated;
    std::vector<std::string> animatedDefaults;
    std::string set;     // controls from the filter's values
    std::string enable;  // controls on or off: keyframes and the enable rule
    std::string simple;  // simple keyframes written again
    std::string defaults;
    std::string rows;
    for (const EditorControl& c : controls) {
        rows += row(c);
        // A Fixed control has its row, added just before, but no property: it must stay out of the
        // defaults, the preset's parameters and the code that reads the filter.
        if (c.kind == EditorControl::Kind::Fixed) continue;
        const std::string prop = property(c);
        all.push_back(prop);
        defaults += "            filter.set(" + prop + ", " + defaultValue(c) + ");\n";
        const std::string rule = c.enableRule.inputs.empty() ? "" : ruleAllows(c, controls);
        switch (c.kind) {
            // indexOf gives -1 for a word the menu does not have, or for none; Math.max turns that
            // into the first entry.
            case EditorControl::Kind::Choice:
                set += "        " + id("choice", c) + ".currentIndex = Math.max(0, " + id("choice", c) +
                       ".words.indexOf(filter.get(" + prop + ")));\n";
                break;
            case EditorControl::Kind::Checkbox:
                set += "        " + id("check", c) + ".checked = filter.getDouble(" + prop + ") >= 0.5;\n";
                break;
            default:
                if (c.animated) {
                    animated.push_back(prop);
                    animatedDefaults.push_back(c.dephault);
                    // The value is read at the playhead's position, so the slider follows the
                    // curve. The button is ticked only when there are keyframes and neither
                    // animate-in nor animate-out is in use, as simple keyframes would otherwise
                    // count too.
                    set += "        " + id("slider", c) + ".value = " +
                           fromFrei0r(c, "filter.getDouble(" + prop + ", position)") + ";\n        " + id("keys", c) +
                           ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(" +
                           prop + ") > 0;\n";
                    // Passes null where a slider's edit passes getPosition(): this runs when the
                    // filter's ends or its animate-in or animate-out change, not when a value is
                    // edited at a frame.
                    simple += "        updateValue(" + prop + ", " + toFrei0r(c, id("slider", c) + ".value") + ", " +
                              id("keys", c) + ", null);\n";
                } else {
                    set += "        " + id("slider", c) + ".value = " +
                           fromFrei0r(c, "filter.getDouble(" + prop + ")") + ";\n";
                }
                break;
        }
        // An animated slider needs both the `enabled` argument and its rule, if it has one. Other
        // controls follow their rule alone, and those without a rule get no line and stay enabled.
        if (c.kind == EditorControl::Kind::Number && c.animated) {
            enable += "        " + controlId(c) + ".enabled = enabled" + (rule.empty() ? "" : " && " + rule) + ";\n";
        } else if (!rule.empty()) {
            enable += "        " + controlId(c) + ".enabled = " + rule + ";\n";
        }
    }
    // One row more than there are controls, for the preset row: 20 controls give 40 + 34 * 21 =
    // 754.
    const std::string height = std::to_string(40 + 34 * static_cast<int>(controls.size() + 1));
    // The order inside the written functions matters. setControls raises blockUpdate before it
    // moves any slider and lowers it after the last, so that showing values, also from
    // onPropertyChanged, does not store them again. On completion a new filter gets its defaults
    // first, then these are saved as the preset, and only then are the controls read from the
    // filter; a filter that is not new keeps its values. The start, middle and end values all
    // begin as the defaults, in frei0r's units.
    return "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
           "import Shotcut.Controls 1.0 as Shotcut\n\n"
           "// Written at build time from the effect's controls; edit the controls' table, not this file.\n"
           "Shotcut.KeyframableFilter {\n"
           "    // frei0r's value of the shown value `shown` (origin + value * span).\n"
           "    function toFrei0r(shown, origin, span) {\n        return (shown - origin) / span;\n    }\n\n"
           "    // The shown value of frei0r's `value`, to the digits the panel shows, so that what was set shows\n"
           "    // again as it was (the spin box cuts off the digits it does not show).\n"
           "    function fromFrei0r(value, origin, span, decimals) {\n"
           "        var scale = Math.pow(10, decimals);\n"
           "        return Math.round((origin + value * span) * scale) / scale;\n    }\n\n"
           "    // Whether a control is enabled, from its rule's table of the values it depends on; a value the\n"
           "    // table does not know leaves it enabled.\n"
           "    function ruleAllows(table, key) {\n        return table[key] !== false;\n    }\n\n"
           "    // Shotcut's updateFilter, and then a value without keyframes stored again as a string: MLT keeps a\n"
           "    // string whole but writes a double with six digits, so 40 pixels would be saved as 39.99999. Keyframes\n"
           "    // stay numbers, since MLT makes every keyframe set as a string a step.\n"
           "    function updateValue(parameter, value, button, position) {\n"
           "        updateFilter(parameter, value, button, position);\n"
           "        if (!blockUpdate && !button.checked && filter.animateIn <= 0 && filter.animateOut <= 0)\n"
           "            filter.set(parameter, String(middleValues[keyframableParameters.indexOf(parameter)]));\n"
           "    }\n\n"
           "    function setControls() {\n        var position = getPosition();\n        blockUpdate = true;\n" +
           set + "        blockUpdate = false;\n        enableControls(isSimpleKeyframesActive());\n    }\n\n"
           "    function enableControls(enabled) {\n" + enable + "    }\n\n"
           "    function updateSimpleKeyframes() {\n" + simple + "    }\n\n"
           "    keyframableParameters: " + listOf(animated) + "\n    startValues: " + listOf(animatedDefaults) +
           "\n    middleValues: " + listOf(animatedDefaults) + "\n    endValues: " + listOf(animatedDefaults) +
           "\n    width: 400\n    height: " + height + "\n"
           "    Component.onCompleted: {\n"
           "        // One frame is one picture to the wave: with threads 0 MLT would cut it into a slice per\n"
           "        // processor and have each warped alone; 1 keeps it whole.\n"
           "        filter.set('threads', 1);\n        if (filter.isNew) {\n" + defaults +
           "            filter.savePreset(preset.parameters);\n        }\n        setControls();\n    }\n\n"
           "    GridLayout {\n        anchors.fill: parent\n        anchors.margins: 8\n        columns: 4\n\n"
           "        Label {\n            text: qsTr('Preset')\n            Layout.alignment: Qt.AlignRight\n        }\n"
           "        Shotcut.Preset {\n            id: preset\n            parameters: " + listOf(all) +
           "\n            Layout.columnSpan: 3\n            onBeforePresetLoaded: resetSimpleKeyframes()\n"
           "            onPresetSelected: {\n                setControls();\n                initializeSimpleKeyframes();\n"
           "            }\n        }\n" + rows +
           "        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n"
           "    Connections {\n        function onChanged() {\n            setControls();\n        }\n"
           "        function onInChanged() {\n            updateSimpleKeyframes();\n        }\n"
           "        function onOutChanged() {\n            updateSimpleKeyframes();\n        }\n"
           "        function onAnimateInChanged() {\n            updateSimpleKeyframes();\n        }\n"
           "        function onAnimateOutChanged() {\n            updateSimpleKeyframes();\n        }\n"
           "        function onPropertyChanged(name) {\n            setControls();\n        }\n"
           "        target: filter\n    }\n\n"
           "    Connections {\n        function onPositionChanged() {\n            setControls();\n        }\n"
           "        target: producer\n    }\n}\n";
}

}  // namespace udn
