// Kdenlive's effect description of the frei0r plug-in: an <effect> naming the MLT service, and a <parameter> per
// control by its frei0r name. Numbers are "animated" (keyframable) sliders that show frei0r's value times
// `factor`: the control's own value, with its unit, where frei0r's 0 is the control's 0.
#include "frei0r/editors/EditorControls.h"

#include <string>

#include "frei0r/Frei0rParams.h"

namespace udn {

namespace {

// Where the property of a shown but fixed parameter is named, apart from the plug-in's own names.
constexpr const char* KDENLIVE_FIXED_PREFIX = "undulon.fixed.";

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

// A number with its unit: a word stands apart from the number, a sign (degrees, percent) follows it.
std::string unitAfter(const EditorControl& c, const std::string& number)
{
    if (c.unit.empty()) return number;
    return number + (c.unit == "°" || c.unit == "%" ? "" : " ") + c.unit;
}

std::string parameter(const EditorControl& c)
{
    const std::string name = escaped(c.name);
    std::string head = "    <parameter type=\"";
    std::string body;
    std::string comment = panelHelp(c);
    switch (c.kind) {
        case EditorControl::Kind::Fixed:
            // A menu of one entry says where the point is. Its property is none of the plug-in's, so MLT hands it
            // to no one (a frei0r position, were it named so, MLT would not set either).
            return "    <parameter type=\"list\" name=\"" + std::string(KDENLIVE_FIXED_PREFIX) + name +
                   "\" default=\"centre\" paramlist=\"centre\">\n        <paramlistdisplay>" +
                   escaped(EDITOR_FIXED_TEXT) + "</paramlistdisplay>\n        <name>" + name +
                   "</name>\n        <comment>" + escaped(comment) +
                   "</comment>\n    </parameter>\n";
        case EditorControl::Kind::Choice:
            head += "list\" name=\"" + name + "\" default=\"" + c.dephault + "\" paramlist=\"" + joined(c.words, ";") +
                    "\">\n";
            body = "        <paramlistdisplay>" + escaped(joined(c.texts, ",")) + "</paramlistdisplay>\n";
            break;
        case EditorControl::Kind::Checkbox:
            head += "bool\" name=\"" + name + "\" default=\"" + c.dephault + "\">\n";
            break;
        case EditorControl::Kind::Number: {
            // Kdenlive 22.12 reads the `offset` its documentation names but never applies it: a slider whose
            // frei0r 0 is not the control's 0 is shown counted from its start, and its tooltip says so.
            const bool counted = c.origin != 0;
            head += std::string(c.animated ? "animated" : "constant") + "\" name=\"" + name + "\" default=\"" +
                    c.dephault + "\" min=\"" + editorNumber(c.panelMin - c.origin) + "\" max=\"" +
                    editorNumber(c.panelMax - c.origin) + "\" factor=\"" + editorNumber(c.span) + "\" decimals=\"" +
                    std::to_string(c.decimals) + "\"";
            if (!c.unit.empty() && !counted) head += " suffix=\"" + escaped(unitAfter(c, "")) + "\"";
            head += ">\n";
            if (counted) {
                const double shown = std::stod(c.dephault) * c.span;
                comment += ". Kdenlive cannot shift a slider, so it counts this one from " +
                           unitAfter(c, editorNumber(c.origin)) + ": " + editorNumber(shown) + " here is " +
                           unitAfter(c, editorNumber(c.origin + shown));
                if (c.panelMin < 0 && c.panelMax > 0) comment += ", " + editorNumber(-c.origin) + " is " + unitAfter(c, "0");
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
