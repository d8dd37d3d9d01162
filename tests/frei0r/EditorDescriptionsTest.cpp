// The Kdenlive and Shotcut descriptions of the frei0r plug-in: written at build time from the controls' table,
// they name every parameter an editor can set with frei0r's own name or index, default, words and slider.
#include "frei0r/editors/EditorControls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "frei0r/Frei0rParams.h"
#include "tests/frei0r/Frei0rModule.h"

namespace udn {
namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of Kdenlive's <parameter> element named `name`; empty when there is none.
std::string kdenliveParameter(const std::string& xml, const std::string& name)
{
    const std::size_t at = xml.find("<parameter type=\"");
    for (std::size_t start = at; start != std::string::npos; start = xml.find("<parameter type=\"", start + 1)) {
        const std::size_t end = xml.find("</parameter>", start);
        const std::string element = xml.substr(start, end - start);
        if (element.find("name=\"" + name + "\"") != std::string::npos) return element;
    }
    return {};
}

std::string attribute(const std::string& element, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string::npos) return "<none>";
    const std::size_t begin = at + key.size();
    return element.substr(begin, element.find('"', begin) - begin);
}

TEST(EditorDescriptions, TheBuildWroteThemFromTheControlsTable)
{
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/kdenlive/frei0r_undulon.xml"), kdenliveEffect());
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/shotcut/undulon/meta.qml"), shotcutMeta());
    EXPECT_EQ(fileText(UDN_EDITOR_DIR "/shotcut/undulon/ui.qml"), shotcutUi());
}

// Each frei0r parameter as the plug-in itself reports it, against both descriptions.
TEST(EditorDescriptions, EveryParameterAnEditorCanSetIsDescribed)
{
    const std::string kdenlive = kdenliveEffect();
    const std::string meta = shotcutMeta();
    const std::string ui = shotcutUi();
    EXPECT_NE(kdenlive.find("tag=\"frei0r.undulon\" id=\"frei0r.undulon\""), std::string::npos);
    EXPECT_NE(meta.find("mlt_service: 'frei0r.undulon'"), std::string::npos);
    EXPECT_NE(ui.find("filter.set('threads', 1);"), std::string::npos) << "MLT's slices would each be warped alone";
    const test::Frei0rModule& m = test::Frei0rModule::get();
    test::Frei0rInstance defaults(16, 16);
    for (int i = 0; i < frei0rParamCount(); ++i) {
        f0r_param_info_t info{nullptr, -1, nullptr};
        m.paramInfo(&info, i);
        SCOPED_TRACE(info.name);
        const std::string element = kdenliveParameter(kdenlive, info.name);
        const std::string property = "'" + std::to_string(i) + "'";
        if (info.type == F0R_PARAM_POSITION || frei0rParamControl(i) == nullptr) {
            // MLT never sets a position; the Time Unit needs no setting under MLT.
            EXPECT_TRUE(element.empty());
            EXPECT_EQ(ui.find("filter.set(" + property), std::string::npos);
            continue;
        }
        ASSERT_FALSE(element.empty());
        // The help line; frei0r's explanation goes on with what 0 to 1 spans, which the editors' sliders show
        // in the control's own units instead.
        EXPECT_NE(element.find("<comment>" + std::string(frei0rParamControl(i)->help)), std::string::npos) << element;
        std::string dephault;
        switch (info.type) {
            case F0R_PARAM_STRING: {
                dephault = defaults.getString(i);
                std::string words;
                for (const char* w = frei0rParamWords(i); *w != '\0';) {
                    const std::size_t n = std::strcspn(w, "|");
                    if (std::string(w, n) != "(-") words += (words.empty() ? "" : ";") + std::string(w, n);
                    w += n + (w[n] == '|' ? 1 : 0);
                }
                EXPECT_EQ(attribute(element, "type"), "list");
                EXPECT_EQ(attribute(element, "paramlist"), words);
                EXPECT_NE(ui.find("filter.set(" + property + ", '" + dephault + "');"), std::string::npos);
                break;
            }
            case F0R_PARAM_BOOL:
                dephault = editorNumber(defaults.getDouble(i));
                EXPECT_EQ(attribute(element, "type"), "bool");
                EXPECT_NE(ui.find("filter.set(" + property + ", " + dephault + ");"), std::string::npos);
                break;
            default: {
                dephault = editorNumber(defaults.getDouble(i));
                // Kdenlive shows frei0r's value times the factor: the control's own value where the slider
                // starts at 0.
                const ControlDef& row = *frei0rParamControl(i);
                const double factor = std::stod(attribute(element, "factor"));
                const double shown = defaults.getDouble(i) * factor;
                if (row.kind == ControlKind::Angle) {
                    EXPECT_EQ(shown, row.dephault);
                } else if (row.sliderMin == 0) {
                    EXPECT_EQ(shown, row.dephault);
                    EXPECT_EQ(factor, row.sliderMax);
                }
                EXPECT_NE(ui.find("filter.set(" + property + ", " + dephault + ");"), std::string::npos);
                if (row.kind != ControlKind::IntSlider) {
                    EXPECT_EQ(attribute(element, "type"), "animated");
                    EXPECT_NE(meta.find("property: " + property), std::string::npos) << "keyframes in Shotcut";
                }
                break;
            }
        }
        EXPECT_EQ(attribute(element, "default"), dephault);
    }
}

}  // namespace
}  // namespace udn
