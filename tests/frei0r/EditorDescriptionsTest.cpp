// The Kdenlive and Shotcut descriptions of the frei0r plug-in: written at build time from the controls' table,
// they name every parameter an editor can set with frei0r's own name or index, default, words and slider. Kdenlive's
// XML is read with libxml2 as an XML reader reads it; Shotcut's QML goes through qmllint where Qt's tools are there.
#include "frei0r/editors/EditorControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/Frei0rParams.h"
#include "setup/EnableRules.h"
#include "tests/frei0r/Frei0rModule.h"

#if UDN_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace udn {
namespace {

// Binary mode keeps line endings as written, so the comparison is byte for byte. A file that
// cannot be opened yields an empty string and shows up as a mismatch.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One <parameter> of Kdenlive's description as the XML reader sees it: its attributes and the text of its
// <name>, <comment> and <paramlistdisplay>.
struct KdenliveParameter {
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> children;
    std::string attribute(const std::string& name) const
    {
        auto it = attributes.find(name);
        return it == attributes.end() ? "<none>" : it->second;
    }
};

struct KdenliveEffect {
    std::map<std::string, std::string> attributes;  // of <effect>
    std::vector<KdenliveParameter> parameters;
    const KdenliveParameter* find(const std::string& name) const
    {
        for (const KdenliveParameter& p : parameters) {
            if (p.attribute("name") == name) return &p;
        }
        return nullptr;
    }
};

#if UDN_HAVE_LIBXML2
std::map<std::string, std::string> attributesOf(xmlNode* node)
{
    std::map<std::string, std::string> out;
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        out[reinterpret_cast<const char*>(a->name)] = v != nullptr ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    return out;
}

std::string textOf(xmlNode* node)
{
    xmlChar* v = xmlNodeGetContent(node);
    std::string out = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}
#endif

// Parses the description; false, with libxml2's message in `error`, when it is not well-formed XML or its root
// is not an <effect>.
bool parseKdenlive(const std::string& xml, KdenliveEffect& effect, std::string& error)
{
#if UDN_HAVE_LIBXML2
    struct Errors {
        static void collect(void* into, const char* format, ...)
        {
            char line[512];
            va_list args;
            va_start(args, format);
            std::vsnprintf(line, sizeof line, format, args);
            va_end(args);
            *static_cast<std::string*>(into) += line;
        }
    };
    error.clear();
    xmlSetGenericErrorFunc(&error, &Errors::collect);
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "frei0r_undulon.xml", nullptr,
                                XML_PARSE_NONET);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    if (doc == nullptr) return false;
    xmlNode* root = xmlDocGetRootElement(doc);
    const bool isEffect = root != nullptr && std::strcmp(reinterpret_cast<const char*>(root->name), "effect") == 0;
    if (isEffect) {
        effect.attributes = attributesOf(root);
        for (xmlNode* n = root->children; n != nullptr; n = n->next) {
            if (n->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(n->name), "parameter") != 0) {
                continue;
            }
            KdenliveParameter p;
            p.attributes = attributesOf(n);
            for (xmlNode* c = n->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE) p.children[reinterpret_cast<const char*>(c->name)] = textOf(c);
            }
            effect.parameters.push_back(p);
        }
    } else {
        error = "the root element is not <effect>";
    }
    xmlFreeDoc(doc);
    return isEffect;
#else
    (void)xml;
    (void)effect;
    error = "built without libxml2";
    return false;
#endif
}

// A description as the build wrote it, which is what the install copies (and, by the first test, what the
// generator gives).
std::string installed(const char* name)
{
    return fileText(std::string(UDN_EDITOR_DIR) + "/" + name);
}

// The Kdenlive description, parsed.
KdenliveEffect kdenlive()
{
    KdenliveEffect effect;
    std::string error;
    EXPECT_TRUE(parseKdenlive(installed("kdenlive/frei0r_undulon.xml"), effect, error)) << error;
    return effect;
}

// qmllint's verdict on a QML text: 0 when it parses, its exit status and output otherwise.
int qmllint(const std::string& qml, const std::string& name, std::string& output)
{
    const std::string path = testing::TempDir() + "undulon_" + name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << qml;
    }
    const std::string command = std::string("'") + UDN_QMLLINT + "' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    std::remove(path.c_str());
    return status;
}

// Text as it stands inside a single-quoted JavaScript string.
std::string jsEscaped(const std::string& text)
{
    return std::regex_replace(text, std::regex("'"), "\\'");
}

// The control value frei0r's value `f` stands for, through the plug-in's own parameter table.
double controlValueOf(int param, double f)
{
    Frei0rSettings s = defaultFrei0rSettings();
    setFrei0rParam(s, param, &f);
    return s.controls.value[frei0rParamControl(param)->index];
}

#define SKIP_WITHOUT_LIBXML2() \
    if (!UDN_HAVE_LIBXML2) GTEST_SKIP() << "built without libxml2 (Debian: libxml2-dev), which reads Kdenlive's XML"

// The build output is compared with what the same functions return now, so a stale or hand-edited
// file fails.
TEST(EditorDescriptions, TheBuildWroteThemFromTheControlsTable)
{
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/kdenlive/frei0r_undulon.xml"), kdenliveEffect());
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/shotcut/undulon/meta.qml"), shotcutMeta());
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/shotcut/undulon/ui.qml"), shotcutUi());
}

TEST(EditorDescriptions, KdenliveReadsWellFormedXmlAndShotcutQmlThatParses)
{
    SKIP_WITHOUT_LIBXML2();
    KdenliveEffect effect;
    std::string error;
    EXPECT_TRUE(parseKdenlive(installed("kdenlive/frei0r_undulon.xml"), effect, error)) << error;
    EXPECT_EQ(effect.attributes["tag"], "frei0r.undulon");
    EXPECT_EQ(effect.attributes["LC_NUMERIC"], "C") << "the numbers are written with a point";
    if (std::strlen(UDN_QMLLINT) == 0) GTEST_SKIP() << "qmllint not found (Debian: qtdeclarative5-dev-tools)";
    std::string output;
    EXPECT_EQ(qmllint(installed("shotcut/undulon/meta.qml"), "meta.qml", output), 0) << output;
    EXPECT_EQ(qmllint(installed("shotcut/undulon/ui.qml"), "ui.qml", output), 0) << output;
}

// The checks above are worth something only if they fail on a broken description.
TEST(EditorDescriptions, TheParsersRejectABrokenDescription)
{
    SKIP_WITHOUT_LIBXML2();
    std::string xml = installed("kdenlive/frei0r_undulon.xml");
    xml.replace(xml.find("<comment>") + 9, 0, "edges & centre ");
    KdenliveEffect effect;
    std::string error;
    EXPECT_FALSE(parseKdenlive(xml, effect, error));
    EXPECT_NE(error.find("EntityRef"), std::string::npos) << error;
    if (std::strlen(UDN_QMLLINT) == 0) GTEST_SKIP() << "qmllint not found (Debian: qtdeclarative5-dev-tools)";
    std::string qml = installed("shotcut/undulon/ui.qml");
    qml.replace(qml.find("qsTr('") + 6, 0, "it's ");
    std::string output;
    EXPECT_NE(qmllint(qml, "broken.qml", output), 0) << "an unescaped quote ends the string early";
}

// Each frei0r parameter as the plug-in itself reports it, against both descriptions.
TEST(EditorDescriptions, EveryParameterAnEditorCanSetIsDescribed)
{
    SKIP_WITHOUT_LIBXML2();
    const KdenliveEffect effect = kdenlive();
    const std::string meta = installed("shotcut/undulon/meta.qml");
    const std::string ui = installed("shotcut/undulon/ui.qml");
    EXPECT_NE(meta.find("mlt_service: 'frei0r.undulon'"), std::string::npos);
    EXPECT_NE(ui.find("filter.set('threads', 1);"), std::string::npos) << "MLT's slices would each be warped alone";
    const test::Frei0rModule& m = test::Frei0rModule::get();
    test::Frei0rInstance defaults(16, 16);
    for (int i = 0; i < frei0rParamCount(); ++i) {
        f0r_param_info_t info{nullptr, -1, nullptr};
        m.paramInfo(&info, i);
        SCOPED_TRACE(info.name);
        const KdenliveParameter* element = effect.find(info.name);
        const std::string property = "'" + std::to_string(i) + "'";
        if (info.type == F0R_PARAM_POSITION || frei0rParamControl(i) == nullptr) {
            // MLT never sets a position; the Time Unit needs no setting under MLT.
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(ui.find("filter.set(" + property), std::string::npos);
            continue;
        }
        ASSERT_NE(element, nullptr);
        // The help line; frei0r's explanation goes on with what 0 to 1 spans, which the editors' sliders show
        // in the control's own units instead.
        const std::string help = frei0rParamControl(i)->help;
        EXPECT_EQ(element->children.at("comment").rfind(help, 0), 0u) << element->children.at("comment");
        std::string dephault;
        switch (info.type) {
            case F0R_PARAM_STRING: {
                dephault = defaults.getString(i);
                std::vector<std::string> words;
                for (const std::string& w : choiceEntries(frei0rParamWords(i))) {
                    if (w != "(-") words.push_back(w);
                }
                std::string list;
                for (const std::string& w : words) list += (list.empty() ? "" : ";") + w;
                EXPECT_EQ(element->attribute("type"), "list");
                EXPECT_EQ(element->attribute("paramlist"), list);
                // Kdenlive splits the display texts at commas: one text per word.
                const std::string display = element->children.at("paramlistdisplay");
                EXPECT_EQ(static_cast<std::size_t>(std::count(display.begin(), display.end(), ',')) + 1, words.size());
                EXPECT_NE(ui.find("filter.set(" + property + ", '" + dephault + "');"), std::string::npos);
                break;
            }
            case F0R_PARAM_BOOL:
                dephault = editorNumber(defaults.getDouble(i));
                EXPECT_EQ(element->attribute("type"), "bool");
                EXPECT_NE(ui.find("filter.set(" + property + ", " + dephault + ");"), std::string::npos);
                break;
            default: {
                dephault = editorNumber(defaults.getDouble(i));
                // MLT writes a number it holds as a double with six digits, which would not read back as the
                // default: Shotcut gives it as a string, which MLT keeps whole.
                EXPECT_NE(ui.find("filter.set(" + property + ", '" + dephault + "');"), std::string::npos);
                EXPECT_EQ(std::strtod(dephault.c_str(), nullptr), defaults.getDouble(i));
                if (frei0rParamControl(i)->kind != ControlKind::IntSlider) {
                    EXPECT_EQ(element->attribute("type"), "animated");
                    EXPECT_NE(meta.find("property: " + property), std::string::npos) << "keyframes in Shotcut";
                }
                break;
            }
        }
        EXPECT_EQ(element->attribute("default"), dephault);
    }
}

// Kdenlive 22.12 shows frei0r's value times `factor` and ignores `offset`: where frei0r's 0 is the control's 0
// it shows the control's own value with its unit; elsewhere the tooltip says where it counts from and gives the
// default as an example, both read here from the plug-in's own parameter table.
TEST(EditorDescriptions, KdenliveShowsEachNumberInItsUnitsOrSaysHowToReadIt)
{
    SKIP_WITHOUT_LIBXML2();
    const KdenliveEffect effect = kdenlive();
    for (int i = 0; i < frei0rParamCount(); ++i) {
        const ControlDef* row = frei0rParamControl(i);
        if (row == nullptr || row->kind == ControlKind::Popup || row->kind == ControlKind::Checkbox ||
            row->kind == ControlKind::Point) {
            continue;
        }
        SCOPED_TRACE(row->name);
        const KdenliveParameter& p = *effect.find(row->name);
        EXPECT_EQ(p.attribute("offset"), "<none>") << "a later Kdenlive that applies it would shift the slider twice";
        const double factor = std::stod(p.attribute("factor"));
        const double origin = controlValueOf(i, 0);
        const double span = controlValueOf(i, 1) - origin;
        EXPECT_EQ(factor, span) << "one step on the slider is one unit of the control";
        const double shown = std::stod(p.attribute("default")) * factor;
        const std::string comment = p.children.at("comment");
        if (origin == 0) {
            EXPECT_NEAR(shown, row->dephault, 1e-9);
        } else {
            EXPECT_NEAR(shown + origin, row->dephault, 1e-9);
            EXPECT_NE(comment.find("counts this one from " + editorNumber(origin)), std::string::npos) << comment;
            EXPECT_NE(comment.find(editorNumber(shown) + " here is " + editorNumber(row->dephault)),
                      std::string::npos)
                << comment;
            EXPECT_EQ(p.attribute("suffix"), "<none>") << "the shown number is not in the control's units";
        }
        // What the help promises can be reached: a wave turned over, a wave travelling backwards.
        const double lowest = origin + std::stod(p.attribute("min")) / factor * span;
        EXPECT_LE(lowest, row->sliderMin);
        if (row->validMin < 0) {
            EXPECT_LT(lowest, 0);
        }
        EXPECT_GE(origin + std::stod(p.attribute("max")) / factor * span, row->sliderMax);
    }
}

// The unit each editor shows after a number agrees with what its help says it is in.
TEST(EditorDescriptions, EveryNumberCarriesTheUnitItsHelpNames)
{
    SKIP_WITHOUT_LIBXML2();
    const KdenliveEffect effect = kdenlive();
    const std::string ui = installed("shotcut/undulon/ui.qml");
    struct Unit {
        const char* inHelp;
        const char* kdenlive;
        const char* shotcut;
    };
    const Unit units[] = {
        {"in pixels", " px", "suffix: qsTr(' px')"},
        {"in degrees", "°", "suffix: qsTr(' °', 'degrees')"},
        {"in percent", "%", "suffix: qsTr(' %')"},
        {"each second", " cycles/s", "suffix: qsTr(' cycles/s')"},
    };
    for (const EditorControl& c : editorControls()) {
        if (c.kind != EditorControl::Kind::Number) continue;
        SCOPED_TRACE(c.name);
        const std::size_t at = ui.find("id: slider" + std::to_string(c.param) + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string slider = ui.substr(at, ui.find("        }\n", at) - at);
        const Unit* unit = nullptr;
        for (const Unit& u : units) {
            if (c.help.find(u.inHelp) != std::string::npos) unit = &u;
        }
        const KdenliveParameter& p = *effect.find(c.name);
        if (unit == nullptr) {
            EXPECT_EQ(slider.find("suffix:"), std::string::npos) << slider;
            EXPECT_EQ(p.attribute("suffix"), "<none>");
            continue;
        }
        EXPECT_NE(slider.find(unit->shotcut), std::string::npos) << slider;
        if (controlValueOf(c.param, 0) == 0) {
            EXPECT_EQ(p.attribute("suffix"), unit->kdenlive);
        }
    }
}

// Shotcut's panel: the range the help promises can be typed, a value comes back as it was set, every help text
// can be hovered, a menu is as wide as its column.
TEST(EditorDescriptions, ShotcutOffersTheWholeRangeAndShowsWhatWasSet)
{
    const std::string ui = installed("shotcut/undulon/ui.qml");
    for (const EditorControl& c : editorControls()) {
        SCOPED_TRACE(c.name);
        const std::string param = std::to_string(c.param);
        const ControlDef& row = *frei0rParamControl(c.param);
        switch (c.kind) {
            case EditorControl::Kind::Number: {
                const std::size_t at = ui.find("id: slider" + param + "\n");
                ASSERT_NE(at, std::string::npos);
                std::smatch range;
                const std::string slider = ui.substr(at, 400);
                ASSERT_TRUE(std::regex_search(slider, range, std::regex("minimumValue: (\\S+)\\s+maximumValue: (\\S+)")));
                const double lowest = std::stod(range[1]);
                EXPECT_LE(lowest, row.kind == ControlKind::Angle ? 0 : row.sliderMin);
                if (row.validMin < 0) {
                    EXPECT_LT(lowest, 0) << "the help promises negative values";
                }
                // Read back rounded to the digits shown: the spin box cuts off the rest, and 39.99999 is 39.9.
                EXPECT_NE(ui.find("slider" + param + ".value = fromFrei0r(filter.getDouble('" + param + "'"),
                          std::string::npos);
                break;
            }
            case EditorControl::Kind::Checkbox: {
                const std::size_t at = ui.find("CheckBox {\n            id: check" + param + "\n");
                ASSERT_NE(at, std::string::npos);
                const std::string box = ui.substr(at, ui.find("\n        }\n", at) - at);
                EXPECT_NE(box.find("Shotcut.HoverTip {\n                text: qsTr('" + jsEscaped(c.help).substr(0, 20)),
                          std::string::npos)
                    << "the help hangs on the checkbox itself, not on an empty label: " << box;
                break;
            }
            case EditorControl::Kind::Choice: {
                const std::size_t at = ui.find("id: choice" + param + "\n");
                ASSERT_NE(at, std::string::npos);
                const std::string menu = ui.substr(at, ui.find("\n        }\n", at) - at);
                EXPECT_NE(menu.find("Layout.fillWidth: true"), std::string::npos) << "or \"Horizontal Ed...\"";
                break;
            }
            case EditorControl::Kind::Fixed:
                // The Start Point: MLT passes no positions, so the plug-in's default, the centre, is where it is.
                EXPECT_NE(ui.find("text: qsTr('The frame\\'s centre')"), std::string::npos);
                break;
        }
    }
    test::Frei0rInstance defaults(16, 16);
    f0r_param_position_t start{-1, -1};
    const int startParam = [] {
        for (const EditorControl& c : editorControls()) {
            if (c.kind == EditorControl::Kind::Fixed) return c.param;
        }
        return -1;
    }();
    ASSERT_GE(startParam, 0);
    test::Frei0rModule::get().getParam(defaults.get(), &start, startParam);
    EXPECT_EQ(start.x, 0.5);
    EXPECT_EQ(start.y, 0.5);
}

// Both editors' notes: wherever a help text speaks of the start point or line, it says where the point is.
TEST(EditorDescriptions, HelpAboutTheStartPointSaysWhereItIs)
{
    SKIP_WITHOUT_LIBXML2();
    const KdenliveEffect effect = kdenlive();
    const std::string ui = installed("shotcut/undulon/ui.qml");
    int mentioning = 0;
    for (const EditorControl& c : editorControls()) {
        if (c.kind == EditorControl::Kind::Fixed || !std::regex_search(c.help, std::regex("start (point|line)"))) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ++mentioning;
        EXPECT_NE(effect.find(c.name)->children.at("comment").find(EDITOR_START_POINT_NOTE), std::string::npos);
        EXPECT_NE(ui.find("qsTr('" + jsEscaped(c.help + ". " + EDITOR_START_POINT_NOTE) + "')"), std::string::npos);
    }
    EXPECT_GT(mentioning, 0) << "the Pinning and the falloff controls speak of the start point";
    // Kdenlive shows the Start Point as a menu of one entry, under a property no frei0r parameter has, so MLT
    // sets nothing with it.
    const KdenliveParameter* start = nullptr;
    for (const KdenliveParameter& p : effect.parameters) {
        if (p.children.count("name") == 1 && p.children.at("name") == "Start Point") start = &p;
    }
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->children.at("paramlistdisplay"), "The frame's centre");
    for (int i = 0; i < frei0rParamCount(); ++i) {
        const char* name = nullptr;
        int type = 0;
        const char* explanation = nullptr;
        ASSERT_TRUE(frei0rParamInfo(i, &name, &type, &explanation));
        EXPECT_NE(start->attribute("name"), name);
        EXPECT_NE(start->attribute("name"), std::to_string(i));
    }
}

// Shotcut greys out what does nothing, by the controls' one enable rule: each table in the panel, read back
// from the QML, agrees with the rule for every value of the controls it depends on.
TEST(EditorDescriptions, ShotcutFollowsTheEnableRule)
{
    const std::string ui = installed("shotcut/undulon/ui.qml");
    const std::vector<EditorControl> controls = editorControls();
    // The values each rule input takes in frei0r, and as the rule takes them.
    struct Input {
        ParamIndex index;
        int param;
        std::vector<std::string> words;
        std::vector<int> values;
    };
    std::vector<Input> inputs;
    for (ParamIndex index : {PARAM_PINNING, PARAM_CUSTOM_FALLOFF_DIRECTION, PARAM_WAVE_TYPE, PARAM_EDGE_PIXELS}) {
        Input in{index, -1, {}, {}};
        for (int i = 0; i < frei0rParamCount(); ++i) {
            if (frei0rParamControl(i) != nullptr && frei0rParamControl(i)->index == index) in.param = i;
        }
        const ControlDef& row = *controlAt(index);
        if (row.kind == ControlKind::Checkbox) {
            in.words = {"0", "1"};
            in.values = {0, 1};
        } else {
            const std::vector<std::string> words = choiceEntries(row.choiceWords);
            for (std::size_t k = 0; k < words.size(); ++k) {
                if (words[k] == "(-") continue;
                in.words.push_back(words[k]);
                in.values.push_back(static_cast<int>(k) + 1);
            }
        }
        inputs.push_back(in);
    }
    const std::regex line("        (\\w+?)(\\d+)\\.enabled = (?:enabled && )?ruleAllows\\(\\{([^}]*)\\}, (.*)\\);");
    const std::regex entry("'([^']*)': (true|false)");
    const std::regex keyPart("filter\\.get(?:Double)?\\('(\\d+)'\\)");
    int ruled = 0;
    for (std::sregex_iterator it(ui.begin(), ui.end(), line), end; it != end; ++it) {
        const int param = std::stoi((*it)[2]);
        const ParamIndex control = frei0rParamControl(param)->index;
        SCOPED_TRACE(frei0rParamControl(param)->name);
        ++ruled;
        std::map<std::string, bool> table;
        const std::string entries = (*it)[3];
        for (std::sregex_iterator e(entries.begin(), entries.end(), entry); e != end; ++e) {
            table[(*e)[1]] = (*e)[2] == "true";
        }
        std::vector<std::size_t> keyInputs;  // positions in `inputs`, in the key's order
        const std::string key = (*it)[4];
        for (std::sregex_iterator k(key.begin(), key.end(), keyPart); k != end; ++k) {
            for (std::size_t n = 0; n < inputs.size(); ++n) {
                if (inputs[n].param == std::stoi((*k)[1])) keyInputs.push_back(n);
            }
        }
        ASSERT_FALSE(keyInputs.empty()) << key;
        // Every combination of every input, against the rule itself.
        std::vector<std::size_t> at(inputs.size(), 0);
        for (;;) {
            EnableRule rules[ENABLE_RULE_COUNT];
            computeEnableRules(inputs[0].values[at[0]], inputs[1].values[at[1]] != 0, inputs[2].values[at[2]],
                               inputs[3].values[at[3]], rules);
            bool expected = true;
            for (const EnableRule& r : rules) {
                if (r.index == control) expected = r.enabled;
            }
            std::string lookup;
            for (std::size_t n : keyInputs) lookup += (lookup.empty() ? "" : " ") + inputs[n].words[at[n]];
            ASSERT_EQ(table.count(lookup), 1u) << lookup;
            EXPECT_EQ(table[lookup], expected) << lookup;
            std::size_t n = 0;
            while (n < at.size() && ++at[n] == inputs[n].values.size()) at[n++] = 0;
            if (n == at.size()) break;
        }
    }
    // Every control the rule governs that Shotcut shows (Expand Layer Bounds is not a frei0r parameter).
    EnableRule rules[ENABLE_RULE_COUNT];
    computeEnableRules(1, false, 1, 1, rules);
    int shown = 0;
    for (const EnableRule& r : rules) {
        for (const EditorControl& c : controls) shown += frei0rParamControl(c.param)->index == r.index ? 1 : 0;
    }
    EXPECT_EQ(ruled, shown);
}

}  // namespace
}  // namespace udn
