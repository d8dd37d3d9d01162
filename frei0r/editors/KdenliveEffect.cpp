// Kdenlive's effect description of the frei0r plug-in: an <effect> naming the MLT service, and a <parameter> per
// control by its frei0r name. Numbers are "animated" (keyframable) sliders whose shown value is frei0r's times
// `factor`; a slider that does not start at 0 cannot be shown in its own units that way, so it shows per mille
// of its range and its comment gives the ends.
#include "frei0r/editors/EditorControls.h"

#include "frei0r/Frei0rParams.h"

namespace udn {

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, const char* sep)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

std::string parameter(const EditorControl& c)
{
    const std::string name = escaped(c.name);
    std::string head = "    <parameter type=\"";
    std::string body;
    std::string comment = c.help;
    switch (c.kind) {
        case EditorControl::Kind::Choice:
            head += "list\" name=\"" + name + "\" default=\"" + c.dephault + "\" paramlist=\"" + joined(c.words, ";") +
                    "\">\n";
            body = "        <paramlistdisplay>" + escaped(joined(c.texts, ",")) + "</paramlistdisplay>\n";
            break;
        case EditorControl::Kind::Checkbox:
            head += "bool\" name=\"" + name + "\" default=\"" + c.dephault + "\">\n";
            break;
        case EditorControl::Kind::Number: {
            const bool fromZero = c.sliderMin == 0;
            const double factor = fromZero ? c.sliderMax : 1000;
            head += std::string(c.animated ? "animated" : "constant") + "\" name=\"" + name + "\" default=\"" +
                    c.dephault + "\" min=\"0\" max=\"" + editorNumber(factor) + "\" factor=\"" +
                    editorNumber(factor) + "\">\n";
            if (!fromZero) {
                comment += " (shown per mille of the slider: 0 is " + editorNumber(c.sliderMin) + ", 1000 is " +
                           editorNumber(c.sliderMax) + ")";
            }
            break;
        }
    }
    return head + body + "        <name>" + name + "</name>\n        <comment>" + escaped(comment) +
           "</comment>\n    </parameter>\n";
}

}  // namespace

std::string kdenliveEffect()
{
    const std::string service = std::string("frei0r.") + FREI0R_PLUGIN_NAME;
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<effect LC_NUMERIC=\"C\" tag=\"" + service +
                      "\" id=\"" + service + "\">\n    <name>Undulon</name>\n    <description>" +
                      escaped(FREI0R_PLUGIN_EXPLANATION) + "</description>\n    <author>" +
                      escaped(FREI0R_PLUGIN_AUTHOR) + "</author>\n";
    for (const EditorControl& c : editorControls()) xml += parameter(c);
    return xml + "</effect>\n";
}

}  // namespace udn
