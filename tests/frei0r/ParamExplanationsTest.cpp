// The explanations frei0r hosts show beside the parameters: the words a string takes, what a number's 0 to 1
// spans in the control's own units and how far beyond, turns for angles, the frame for the Start Point.
#include "frei0r/ParamExplanations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frei0r/Frei0rParams.h"
#include "tests/frei0r/Frei0rModule.h"

namespace udn {
namespace {

// Hand-worked from the controls' slider and valid ranges, units and words.
struct ExplanationRow {
    int index;
    const char* valueText;
};
const ExplanationRow ROWS[] = {
    {0, "One of: sine, square, triangle, sawtooth, circle, semicircle, uncircle, noise, smooth-noise"},
    {1, "0 to 1 is 0 to 100 pixels (of a picture 1080 pixels on its shorter side, scaled to the frame); beyond, it "
        "goes on to -10000 and 10000"},
    {2, "0 to 1 is 1 to 500 pixels (of a picture 1080 pixels on its shorter side, scaled to the frame); beyond 1, it "
        "goes on to 10000"},
    {3, "In turns: 1 is 360 degrees"},
    {4, "0 to 1 is -5 to 5 waves a second; beyond, it goes on to -100 and 100"},
    {5, "One of: none, all-edges, center, left-edge, top-edge, right-edge, bottom-edge, horizontal-edges, "
        "vertical-edges, start-line, start-line-both-sides, start-point"},
    {7, "One of: low, medium, high"},
    {8, "Relative to the frame: x 0 is the left edge and 1 the right, y 0 the top and 1 the bottom"},
    {10, "0 to 1 is 0 to 1000 pixels (of a picture 1080 pixels on its shorter side, scaled to the frame); beyond 1, "
         "it goes on to 30000"},
    {11, "One of: linear, smooth, ease-in, ease-out"},
    {12, "0 to 1 is 0 to 100 percent"},
    {13, ""},
    {17, "One of: transparent, repeat, mirror, wrap-around"},
    {18, "One of: bilinear, bicubic"},
    {19, "0 to 1 is 0 to 1000, rounded to a whole number; beyond 1, it goes on to 100000"},
    {20, "One of: auto, seconds, milliseconds"},
};

// What the plug-in reports through its entry point is the help line, then the value text.
TEST(Frei0rExplanations, SayHowEachValueIsGiven)
{
    const test::Frei0rModule& m = test::Frei0rModule::get();
    for (const ExplanationRow& row : ROWS) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(frei0rValueText(row.index), row.valueText);
        const char* name = nullptr;
        int type = 0;
        const char* help = nullptr;
        ASSERT_TRUE(frei0rParamInfo(row.index, &name, &type, &help));
        f0r_param_info_t info{nullptr, -1, nullptr};
        m.paramInfo(&info, row.index);
        ASSERT_NE(info.explanation, nullptr);
        const std::string expected =
            *row.valueText == '\0' ? std::string(help) : std::string(help) + ". " + row.valueText;
        EXPECT_EQ(info.explanation, expected);
    }
}

// Hosts keep the pointer they are given: asking again gives the same text at the same place.
TEST(Frei0rExplanations, StayInPlace)
{
    for (int i = 0; i < frei0rParamCount(); ++i) {
        const char* first = frei0rExplanation(i);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(frei0rExplanation(i), first);
    }
    EXPECT_EQ(frei0rExplanation(-1), nullptr);
    EXPECT_EQ(frei0rExplanation(frei0rParamCount()), nullptr);
    EXPECT_EQ(frei0rValueText(frei0rParamCount()), "");
}

}  // namespace
}  // namespace udn
