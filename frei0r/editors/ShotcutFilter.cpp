// Shotcut's filter folder for the frei0r plug-in: meta.qml names the MLT service and the keyframable parameters,
// ui.qml is the controls' panel, written out control by control in the shape of Shotcut's own frei0r filters
// (properties named by frei0r parameter index, sliders that map their own units onto frei0r's 0 to 1, a
// keyframes button on each animated slider).
#include "frei0r/editors/EditorControls.h"

#include "frei0r/Frei0rParams.h"

namespace udn {

namespace {

// A JavaScript string literal in single quotes.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // A quote or backslash in the text would end or alter the literal: it's becomes 'it\'s'. A
        // line break goes through as it is, so the text must be a single line.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The property name is the index as a string, '3' and not 3, and it counts in frei0r's numbering,
// not by position in the list of controls.
std::string property(const EditorControl& c)
{
    return quoted(std::to_string(c.param));
}

// A QML id cannot start with a digit, hence the prefix. The index makes it unique, and row() and
// shotcutUi() must pass the same prefix for a control, because the handlers find the items by
// these ids.
std::string id(const char* prefix, const EditorControl& c)
{
    return prefix + std::to_string(c.param);
}

// The frei0r value of slider `slider`'s shown value, and the other way round.
std::string toFrei0r(const EditorControl& c, const std::string& shown)
{
    // This is JavaScript text, not a number: for a slider from -50 to 50 it reads "(value - -50) /
    // 100". The space after the minus matters, since "--50" would not parse. The ends must differ,
    // or the script divides by zero.
    return "(" + shown + " - " + editorNumber(c.sliderMin) + ") / " + editorNumber(c.sliderMax - c.sliderMin);
}

// The inverse of toFrei0r(): on a slider from -50 to 50, a value of 0.5 gives "-50 + 0.5 * 100",
// which is 0. The sum has no brackets, so use it only as a whole right-hand side.
std::string fromFrei0r(const EditorControl& c, const std::string& value)
{
    return editorNumber(c.sliderMin) + " + " + value + " * " + editorNumber(c.sliderMax - c.sliderMin);
}

// Items go in as they are, so strings must already be quoted. No items give "[]".
std::string listOf(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (const std::string& item : items) out += (out.size() > 1 ? ", " : "") + item;
    return out + "]";
}

// A choice's default is a word and needs quotes; a number or a checkbox's 0 or 1 is already valid
// JavaScript.
std::string defaultValue(const EditorControl& c)
{
    return c.kind == EditorControl::Kind::Choice ? quoted(c.dephault) : c.dephault;
}

// `text` is a QML expression, inserted unquoted, while the help is quoted here. The label fills
// the first cell of the control's grid row.
std::string label(const EditorControl& c, const std::string& text)
{
    return "        Label {\n            text: " + text + "\n            Layout.alignment: Qt.AlignRight\n"
           "            Shotcut.HoverTip {\n                text: qsTr(" + quoted(c.help) + ")\n            }\n"
           "        }\n";
}

// Each kind writes exactly four grid items, to match the four columns of the GridLayout in
// shotcutUi(). One item more or less would shift every later control into the wrong column.
std::string row(const EditorControl& c)
{
    const std::string prop = property(c);
    std::string out;
    switch (c.kind) {
        case EditorControl::Kind::Choice: {
            std::vector<std::string> texts;
            std::vector<std::string> words;
            // Position of the default among the words, for the undo button; it stays 0, the first
            // entry, if no word matches.
            int dephault = 0;
            for (std::size_t k = 0; k < c.words.size(); ++k) {
                // Only the menu text is translated. The word is what the filter stores, so it must
                // stay the same in every language.
                texts.push_back("qsTr(" + quoted(c.texts[k]) + ")");
                words.push_back(quoted(c.words[k]));
                if (c.words[k] == c.dephault) dephault = static_cast<int>(k);
            }
            out += label(c, "qsTr(" + quoted(c.name) + ")");
            // The words travel with the box as a property, so that the chosen index can be turned
            // into a word here and a stored word back into an index in setControls().
            out += "        Shotcut.ComboBox {\n            id: " + id("choice", c) + "\n            property var words: " +
                   listOf(words) + "\n            model: " + listOf(texts) +
                   "\n            onActivated: filter.set(" + prop + ", words[currentIndex])\n        }\n";
            // Undo writes the filter and moves the box separately, because setting currentIndex
            // from script does not run onActivated. The one-pixel Item fills the fourth column,
            // which a choice has no keyframes button for.
            out += "        Shotcut.UndoButton {\n            onClicked: {\n                filter.set(" + prop + ", " +
                   quoted(c.dephault) + ");\n                " + id("choice", c) + ".currentIndex = " +
                   std::to_string(dephault) + ";\n            }\n        }\n        Item {\n            width: 1\n"
                   "        }\n";
            break;
        }
        case EditorControl::Kind::Checkbox:
            // The check box carries its own text, so the label is an empty string literal that
            // keeps the first column filled.
            out += label(c, "''");
            out += "        CheckBox {\n            id: " + id("check", c) + "\n            text: qsTr(" + quoted(c.name) +
                   ")\n            onClicked: filter.set(" + prop + ", checked ? 1 : 0)\n        }\n";
            out += "        Shotcut.UndoButton {\n            onClicked: {\n                filter.set(" + prop + ", " +
                   c.dephault + ");\n                " + id("check", c) + ".checked = " +
                   (c.dephault == "1" ? "true" : "false") + ";\n            }\n        }\n        Item {\n"
                   "            width: 1\n        }\n";
            break;
        case EditorControl::Kind::Number: {
            const std::string slider = id("slider", c);
            const std::string keys = id("keys", c);
            out += label(c, "qsTr(" + quoted(c.name) + ")");
            // The step is one unit of the last digit shown: 1 for no decimals, 0.1 for one, 0.01
            // for two.
            out += "        Shotcut.SliderSpinner {\n            id: " + slider + "\n            minimumValue: " +
                   editorNumber(c.sliderMin) + "\n            maximumValue: " + editorNumber(c.sliderMax) +
                   "\n            decimals: " + std::to_string(c.decimals) + "\n            stepSize: " +
                   (c.decimals == 0 ? "1" : (c.decimals == 1 ? "0.1" : "0.01")) + "\n            onValueChanged: ";
            if (c.animated) {
                out += "updateFilter(" + prop + ", " + toFrei0r(c, "value") + ", " + keys + ", getPosition())\n";
            } else {
                // onValueChanged also runs when setControls() assigns the slider. This direct
                // write therefore tests blockUpdate, or showing a stored value would write it
                // back.
                out += "if (!blockUpdate) filter.set(" + prop + ", " + toFrei0r(c, "value") + ")\n";
            }
            // Undo only moves the slider; the change runs onValueChanged, which writes the filter.
            // A default of 0.25 on a slider from 0 to 360 becomes "0 + 0.25 * 360", which is 90.
            out += "        }\n        Shotcut.UndoButton {\n            onClicked: " + slider + ".value = " +
                   fromFrei0r(c, c.dephault) + "\n        }\n";
            // The slider's updateFilter() call names the keyframes button by id, so the button
            // must exist for exactly the animated sliders. The others get a filler in its column.
            if (c.animated) {
                out += "        Shotcut.KeyframesButton {\n            id: " + keys +
                       "\n            onToggled: {\n                enableControls(true);\n"
                       "                toggleKeyframes(checked, " + prop + ", " + toFrei0r(c, slider + ".value") +
                       ");\n            }\n        }\n";
            } else {
                out += "        Item {\n            width: 1\n        }\n";
            }
            break;
        }
    }
    return out;
}

}  // namespace

std::string shotcutMeta()
{
    std::string params;
    std::vector<std::string> simple;
    for (const EditorControl& c : editorControls()) {
        // The same test as for `animated` in shotcutUi(): the keyframable parameters declared here
        // and those the panel handles must be the same set.
        if (c.kind != EditorControl::Kind::Number || !c.animated) continue;
        simple.push_back(property(c));
        // The range is 0 to 1 for each parameter because the property holds frei0r's value, not
        // the slider's own units.
        params += std::string(params.empty() ? "" : ",\n") + "            Parameter {\n                name: qsTr(" +
                  quoted(c.name) + ")\n                property: " + property(c) +
                  "\n                isCurve: true\n                minimum: 0\n                maximum: 1\n"
                  "            }";
    }
    // The service is named as in kdenliveEffect(), and 'ui.qml' must match the file name that the
    // panel's text is written under.
    return "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n    type: Metadata.Filter\n"
           "    name: qsTr('Undulon')\n    keywords: qsTr('wave ripple travelling undulate', 'search keywords for "
           "the Undulon video filter') + ' undulon'\n    objectName: " + quoted(FREI0R_PLUGIN_NAME) +
           "\n    mlt_service: " + quoted(std::string("frei0r.") + FREI0R_PLUGIN_NAME) +
           "\n    qml: 'ui.qml'\n\n    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n"
           "        simpleProperties: " + listOf(simple) + "\n        parameters: [\n" + params +
           "\n        ]\n    }\n}\n";
}

// One pass over the controls collects a fragment for each QML function and list, and the long
// return puts them together. A new kind of control needs a case here as well as in row().
std::string shotcutUi()
{
    const std::vector<EditorControl> controls = editorControls();
    std::vector<std::string> all;
    std::vector<std::string> animated;
    std::vector<std::string> animatedDefaults;
    std::string set;     // controls from the filter's values
    std::string enable;  // keyframable controls on or off
    std::string simple;  // simple keyframes written again
    std::string defaults;
    std::string rows;
    for (const EditorControl& c : controls) {
        const std::string prop = property(c);
        // Presets cover all the controls; the keyframe lists below take only the animated ones.
        all.push_back(prop);
        defaults += "            filter.set(" + prop + ", " + defaultValue(c) + ");\n";
        rows += row(c);
        switch (c.kind) {
            case EditorControl::Kind::Choice:
                // indexOf gives -1 for a word that is not in the list, which Math.max turns into
                // the first entry.
                set += "        " + id("choice", c) + ".currentIndex = Math.max(0, " + id("choice", c) +
                       ".words.indexOf(filter.get(" + prop + ")));\n";
                break;
            case EditorControl::Kind::Checkbox:
                set += "        " + id("check", c) + ".checked = filter.getDouble(" + prop + ") >= 0.5;\n";
                break;
            case EditorControl::Kind::Number:
                if (c.animated) {
                    // These two lists pair by position: keyframableParameters against the start,
                    // middle and end values, which are all the default, in frei0r's units.
                    animated.push_back(prop);
                    animatedDefaults.push_back(c.dephault);
                    // The value is read at the current position so that the slider follows its
                    // keyframes. The button shows as checked only when keyframes exist and no
                    // simple animation is set at either end.
                    set += "        " + id("slider", c) + ".value = " +
                           fromFrei0r(c, "filter.getDouble(" + prop + ", position)") + ";\n        " + id("keys", c) +
                           ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(" +
                           prop + ") > 0;\n";
                    enable += "        " + id("slider", c) + ".enabled = enabled;\n";
                    // Takes the value from the slider and passes null for the position, unlike the
                    // slider's own handler, which passes getPosition().
                    simple += "        updateFilter(" + prop + ", " + toFrei0r(c, id("slider", c) + ".value") + ", " +
                              id("keys", c) + ", null);\n";
                } else {
                    // A whole-number slider has no keyframes, so its value is read without a
                    // position.
                    set += "        " + id("slider", c) + ".value = " +
                           fromFrei0r(c, "filter.getDouble(" + prop + ")") + ";\n";
                }
                break;
        }
    }
    // 34 pixels for each grid row plus 40 over; the extra row is the preset's. Nine controls give
    // 40 + 34 * 10 = 380.
    const std::string height = std::to_string(40 + 34 * static_cast<int>(controls.size() + 1));
    // In setControls() the assignments must stay between the two blockUpdate lines: a property
    // change calls setControls() again, so writing back from there could feed itself. On
    // completion, a new filter gets its defaults before savePreset() stores them, and
    // setControls() comes last to show the result. The thread setting stands outside the isNew
    // test, so existing filters get it too.
    return "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
           "import Shotcut.Controls 1.0 as Shotcut\n\n"
           "// Written at build time from the effect's controls; edit the controls' table, not this file.\n"
           "Shotcut.KeyframableFilter {\n"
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
