// The Pinning-to-pin-mode table and reading one parameter value through the host's checkout callbacks.
#include "host/SmartPreRender.h"

#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;

TEST(PinningToPinModeTest, EveryChoiceAndTheOutOfRangeOnes)
{
    // Menu separators use up choice numbers too, so 4, 9 and 12 are real inputs and must give mode
    // 0, the same as None.
    struct Row {
        A_long choice;
        int mode;
    };
    // Menu: None, All Edges, Center, -, Left, Top, Right, Bottom, -, Horizontal, Vertical, -, Start Line,
    // Start Line (Both Sides), Start Point.
    const Row rows[] = {{1, 0},  {2, 1},   {3, 2},  {4, 0},  {5, 3},   {6, 4},  {7, 5},          {8, 6},
                        {9, 0},  {10, 7},  {11, 8}, {12, 0}, {13, 9},  {14, 10}, {15, 11},       {0, 0},
                        {16, 0}, {-1, 0},  {1000, 0}, {-2147483647 - 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE("choice " + std::to_string(row.choice));
        EXPECT_EQ(pinModeFromPinning(row.choice), row.mode);
        // The array is indexed only for 1 to 15, so the zero, negative and oversized choices go
        // through the function alone.
        if (row.choice >= 1 && row.choice <= 15) {
            EXPECT_EQ(PINNING_TO_PIN_MODE[row.choice], row.mode);
        }
    }
}

class CheckoutParamValueTest : public HostFixture {
protected:
    void SetUp() override { setUpParams(); }
};

TEST_F(CheckoutParamValueTest, ReadsEachTypeAsANumber)
{
    struct Row {
        const char* name;
        A_long index;
        double set;
        double expected;
    };
    // The fractions used are exact in binary, so the doubles can be compared for equality without
    // a tolerance.
    const Row rows[] = {
        {"popup", 1, 8, 8},
        {"float slider, below the slider range", 2, -50.25, -50.25},
        {"angle in degrees", 4, 45.5, 45.5},
        {"negative angle", 7, -720.25, -720.25},
        {"checkbox on", 15, 1, 1},
        {"checkbox off", 22, 0, 0},
        {"integer slider", 24, 4321, 4321},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.params().setValue(row.index, row.set);
        // No row expects -99, so a call that returned success without writing the value would fail
        // here.
        double value = -99;
        EXPECT_EQ(checkoutParamValue(host.inData(), row.index, 0, value), PF_Err_NONE);
        EXPECT_EQ(value, row.expected);
    }
}

TEST_F(CheckoutParamValueTest, TypesWithoutANumberGiveZero)
{
    for (A_long index : {9, 10, 19, 20, 25}) {
        SCOPED_TRACE("index " + std::to_string(index));
        double value = -99;
        EXPECT_EQ(checkoutParamValue(host.inData(), index, 0, value), PF_Err_NONE);
        EXPECT_EQ(value, 0.0);
    }
}

TEST_F(CheckoutParamValueTest, ReadsAtTheGivenTimeWithTheInDataStepAndScale)
{
    host.setTime(0, 2, 100, 10);
    // The keys rise by 10 per second. Time 25 at scale 10 is 2.5 s and gives 25.0, while the
    // current time of 0 would give 0.
    host.params().animate(5, standin::linearKeys({{0.0, 0.0}, {10.0, 100.0}}));
    double value = 0;
    EXPECT_EQ(checkoutParamValue(host.inData(), 5, 25, value), PF_Err_NONE);  // 2.5 s
    EXPECT_EQ(value, 25.0);
    EXPECT_EQ(host.checkoutTimes(5), (std::vector<A_long>{25}));
}

TEST_F(CheckoutParamValueTest, FailedCheckoutGivesItsErrorAndNoCheckin)
{
    host.params().setValue(5, 3.0);
    Fault fault;
    // The host's code must come back unaltered, not mapped to a general error.
    fault.error = 0x5151;
    host.faults().inject(Callback::CheckoutParam, fault);
    double value = -99;
    EXPECT_EQ(checkoutParamValue(host.inData(), 5, 0, value), 0x5151);
    // A failed read overwrites the caller's variable with 0, so neither the old -99 nor the stored
    // 3.0 shows through.
    EXPECT_EQ(value, 0.0);
    // Nothing was checked out, so there is nothing to hand back.
    EXPECT_EQ(host.faults().calls(Callback::CheckinParam), 0);
}

TEST_F(CheckoutParamValueTest, FailedCheckinIsIgnored)
{
    host.params().setValue(5, 3.0);
    Fault fault;
    fault.error = 0x5252;
    host.faults().inject(Callback::CheckinParam, fault);
    double value = 0;
    EXPECT_EQ(checkoutParamValue(host.inData(), 5, 0, value), PF_Err_NONE);
    EXPECT_EQ(value, 3.0);
    // The checkin was attempted and failed, yet the value read before it stands and the result is
    // still success.
    EXPECT_EQ(host.faults().calls(Callback::CheckinParam), 1);
}

}  // namespace
}  // namespace udn::test
