// Control enabling and the dynamic-flags answer, through the entry point.
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::Withhold;

constexpr A_long DISABLED = 0x20;

// Indices of the controls whose state the rules decide.
constexpr A_long FALLOFF_START = 11, FALLOFF_LENGTH = 12, FALLOFF_CURVE = 13, PIN_STRENGTH = 14,
                 INVERT_FALLOFF = 15, CUSTOM_DIRECTION = 16, FALLOFF_DIRECTION = 17, SHOW_FALLOFF = 18,
                 EXPAND_BOUNDS = 22, RANDOM_SEED = 24;
const A_long RULED[] = {FALLOFF_START,    FALLOFF_LENGTH,    FALLOFF_CURVE, PIN_STRENGTH,  INVERT_FALLOFF,
                        CUSTOM_DIRECTION, FALLOFF_DIRECTION, SHOW_FALLOFF,  EXPAND_BOUNDS, RANDOM_SEED};

class ParamUiTest : public HostFixture {
protected:
    void SetUp() override { setUpParams(); }

    // Sets the four inputs that the rule table varies, as raw popup choices counted from 1, not
    // engine values. The controls' flags follow when PF_Cmd_UPDATE_PARAMS_UI is sent afterwards.
    void choose(int pinning, bool customDirection, int waveType, int edgePixels)
    {
        host.params().setValue(6, pinning);
        host.params().setValue(16, customDirection ? 1 : 0);
        host.params().setValue(1, waveType);
        host.params().setValue(21, edgePixels);
    }

    std::set<A_long> disabledControls()
    {
        std::set<A_long> disabled;
        // Scans indices 1 to 25 and not just the ruled controls, so a control that the rules
        // should leave alone also shows up if it gets disabled.
        for (A_long index = 1; index < 26; ++index) {
            if (host.params().definition(index).ui_flags & DISABLED) {
                disabled.insert(index);
            }
        }
        return disabled;
    }
};

// One combination of inputs with the complete set of controls it disables. The set is compared for
// equality, so a control missing from it fails the row just as an extra one does.
struct RuleRow {
    const char* name;
    int pinning;
    bool customDirection;
    int waveType;
    int edgePixels;
    std::set<A_long> disabled;
};

// The rows share one host, so each update starts from the flags the row before left. That makes
// the table cover enabling as well: going from "choice outside the menu" to "all edges" must clear
// the bit on curve, pin strength, invert and show falloff again.
TEST_F(ParamUiTest, EnableRulesFollowPinningEdgePixelsAndWaveType)
{
    const std::set<A_long> allFalloff = {FALLOFF_START, FALLOFF_LENGTH,   FALLOFF_CURVE,     PIN_STRENGTH,
                                         INVERT_FALLOFF, CUSTOM_DIRECTION, FALLOFF_DIRECTION, SHOW_FALLOFF};
    // Takes the set by value, so the additions go into a copy and allFalloff stays the same for
    // the next row.
    auto with = [](std::set<A_long> set, std::initializer_list<A_long> more) {
        set.insert(more);
        return set;
    };
    // For example, pinning 13 with the checkbox off leaves the checkbox itself usable but disables
    // the falloff direction it governs, and wave type 1 keeps the seed disabled. Edge choices 2, 3
    // and 4 add Expand Bounds to the set, while wave types 8 and 9 remove the seed from it.
    const RuleRow rows[] = {
        {"pinning none, sine", 1, false, 1, 1, with(allFalloff, {RANDOM_SEED})},
        {"first separator acts as none", 4, false, 1, 1, with(allFalloff, {RANDOM_SEED})},
        {"third separator acts as none", 12, true, 1, 1, with(allFalloff, {RANDOM_SEED})},
        {"choice outside the menu acts as none", 16, false, 1, 1, with(allFalloff, {RANDOM_SEED})},
        {"all edges", 2, false, 1, 1,
         {FALLOFF_START, FALLOFF_LENGTH, CUSTOM_DIRECTION, FALLOFF_DIRECTION, RANDOM_SEED}},
        {"all edges, checkbox on changes nothing", 2, true, 1, 1,
         {FALLOFF_START, FALLOFF_LENGTH, CUSTOM_DIRECTION, FALLOFF_DIRECTION, RANDOM_SEED}},
        {"start point", 15, false, 1, 1, {CUSTOM_DIRECTION, FALLOFF_DIRECTION, RANDOM_SEED}},
        {"start point, checkbox on", 15, true, 1, 1, {CUSTOM_DIRECTION, FALLOFF_DIRECTION, RANDOM_SEED}},
        {"start line, checkbox off", 13, false, 1, 1, {FALLOFF_DIRECTION, RANDOM_SEED}},
        {"start line, checkbox on", 13, true, 1, 1, {RANDOM_SEED}},
        {"start line both sides, checkbox on", 14, true, 1, 1, {RANDOM_SEED}},
        {"mirror disables expand bounds", 13, true, 1, 3, {EXPAND_BOUNDS, RANDOM_SEED}},
        {"repeat edge pixels", 13, true, 1, 2, {EXPAND_BOUNDS, RANDOM_SEED}},
        {"wrap around", 13, true, 1, 4, {EXPAND_BOUNDS, RANDOM_SEED}},
        {"noise enables seed", 13, true, 8, 1, {}},
        {"smooth noise enables seed", 13, true, 9, 1, {}},
        {"uncircle", 13, true, 7, 1, {RANDOM_SEED}},
    };
    for (const RuleRow& row : rows) {
        SCOPED_TRACE(row.name);
        choose(row.pinning, row.customDirection, row.waveType, row.edgePixels);
        EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
        EXPECT_EQ(disabledControls(), row.disabled);
    }
}

TEST_F(ParamUiTest, OnlyChangedControlsAreSentAndOtherBitsKept)
{
    // A bit the effect does not own, on a ruled control and on an unruled one.
    host.params().setUiFlags(PIN_STRENGTH, 0x4);
    // Index 10 has no rule, so its flags must come through the update exactly as set here.
    host.params().setUiFlags(10, 0x4);
    choose(2, false, 1, 1);  // all edges: pin strength enabled, so unchanged
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);

    std::vector<A_long> sent;
    for (const standin::UiUpdate& update : host.uiUpdates()) {
        sent.push_back(update.index);
        // Setup leaves the controls enabled, so at this point a change can only be a move to
        // disabled; a sent definition without the bit would be a needless update.
        EXPECT_TRUE(update.def.ui_flags & DISABLED) << "index " << update.index;
    }
    // Rule order, and only what changed from the enabled state that setup left.
    EXPECT_EQ(sent, (std::vector<A_long>{FALLOFF_START, FALLOFF_LENGTH, CUSTOM_DIRECTION, FALLOFF_DIRECTION,
                                         RANDOM_SEED}));
    // Comparing the whole flag word proves both that the disabled bit was not added and that the
    // foreign bit was not dropped.
    EXPECT_EQ(host.params().definition(PIN_STRENGTH).ui_flags, 0x4);
    EXPECT_EQ(host.params().definition(10).ui_flags, 0x4);

    // Turning pinning off disables pin strength and keeps its other bit.
    choose(1, false, 1, 1);
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    // The new bit is merged into the old word: 0x4 | 0x20 gives 0x24. Writing plain 0x20 would
    // lose the host's bit.
    EXPECT_EQ(host.params().definition(PIN_STRENGTH).ui_flags, 0x4 | DISABLED);
}

// An update carries a whole definition, so it has to be built from the host's current one. Sending
// a blank record with just the flags filled in would lose the value, id and name checked here.
TEST_F(ParamUiTest, SentDefinitionIsTheCurrentOneWithNewFlags)
{
    host.params().setValue(FALLOFF_START, 123.5);
    choose(1, false, 1, 1);
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    const std::vector<standin::UiUpdate> updates = host.uiUpdates();
    // Stops the test before updates[0] is read from an empty vector.
    ASSERT_FALSE(updates.empty());
    ASSERT_EQ(updates[0].index, FALLOFF_START);
    EXPECT_EQ(updates[0].def.u.fs_d.value, 123.5);
    // The id is separate from the index: this control sits at index 11 but carries id 22.
    EXPECT_EQ(updates[0].def.uu.id, 22);
    EXPECT_STREQ(updates[0].def.name, "Falloff Start");
}

TEST_F(ParamUiTest, CheckboxTurnedOnEnablesFalloffDirectionOnTheNextUpdate)
{
    choose(13, false, 1, 1);
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    EXPECT_TRUE(host.params().definition(FALLOFF_DIRECTION).ui_flags & DISABLED);
    // Drops the records of the first update, so the size check below counts the second one alone.
    host.clearUiUpdates();

    host.params().setValue(CUSTOM_DIRECTION, 1);
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    const std::vector<standin::UiUpdate> updates = host.uiUpdates();
    // With pinning 13 the checkbox decides one control, so turning it on yields a single update
    // and the other disabled controls are not sent again.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, FALLOFF_DIRECTION);
    EXPECT_EQ(updates[0].def.ui_flags & DISABLED, 0);
}

TEST_F(ParamUiTest, SecondIdenticalUpdateSendsNothing)
{
    choose(15, false, 8, 3);
    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    // Makes sure the first update did send something; otherwise the equal counts below would prove
    // nothing.
    ASSERT_FALSE(host.uiUpdates().empty());
    // The call count keeps growing over the test, so the second update is checked against this
    // value and not against zero.
    const int calls = host.faults().calls(Callback::UpdateParamUi);

    ASSERT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    EXPECT_EQ(host.faults().calls(Callback::UpdateParamUi), calls);
}

TEST_F(ParamUiTest, FailingUpdateStillProcessesEveryRow)
{
    // From the enabled state after setup, pinning none with Sine changes nine controls.
    choose(1, false, 1, 1);
    Fault fault;
    fault.error = 0x3C3C;
    // Lets the first call through and refuses just the second. In rule order the second is Falloff
    // Length, which is why it is the control absent from the expected set below.
    fault.passFirst = 1;
    fault.failCount = 1;
    host.faults().inject(Callback::UpdateParamUi, fault);

    EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), 0x3C3C);
    // Eight falloff controls plus the random seed make nine calls, so the refusal at the second
    // call did not cut the loop short.
    EXPECT_EQ(host.faults().calls(Callback::UpdateParamUi), 9);
    // The refused control keeps its old state; every other one changed.
    std::set<A_long> expected = {FALLOFF_START,  INVERT_FALLOFF,    FALLOFF_CURVE, PIN_STRENGTH,
                                 CUSTOM_DIRECTION, FALLOFF_DIRECTION, SHOW_FALLOFF,  RANDOM_SEED};
    EXPECT_EQ(disabledControls(), expected);
}

// Here the fault has no failCount, so the eight calls after the first fail with 0x3D00 up to
// 0x3D07. Getting 0x3D00 back shows that a later error does not replace the first, and Falloff
// Start is the one control that changed.
TEST_F(ParamUiTest, SeveralFailingUpdatesReturnTheFirstError)
{
    choose(1, false, 1, 1);
    Fault fault;
    fault.error = 0x3D00;
    fault.errorStep = 1;  // the calls after the first fail with 0x3D00, 0x3D01, ...
    fault.passFirst = 1;
    host.faults().inject(Callback::UpdateParamUi, fault);
    EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), 0x3D00);
    EXPECT_EQ(host.faults().calls(Callback::UpdateParamUi), 9);
    EXPECT_EQ(disabledControls(), std::set<A_long>{FALLOFF_START});
}

// The host reads any code from this command as a failure; without the suite there is nothing the plug-in can
// change, so it answers 0 and leaves every control as it was.
TEST_F(ParamUiTest, UnavailableSuiteChangesNothingAndAnswersZero)
{
    // With the suite present these values would change nine controls, so zero calls at the end is
    // a real result.
    choose(1, false, 1, 1);
    // Kept because the last row puts null in the host's record, and the pointer must be put back
    // afterwards.
    SPBasicSuite* basic = host.inData().pica_basicP;
    struct Row {
        const char* name;
        Withhold withhold;
        bool noBasicSuite;
    };
    const Row rows[] = {
        {"suite refused", Withhold::WithError, false},
        {"suite null", Withhold::AsNullSuite, false},
        {"no basic suite", Withhold::No, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last row passes Withhold::No, which lifts the refusal of the rows before it, so the
        // missing basic suite is the sole obstacle there.
        host.suites().withhold(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, row.withhold);
        host.inData().pica_basicP = row.noBasicSuite ? nullptr : basic;
        EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    }
    host.inData().pica_basicP = basic;
    host.suites().withhold(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, Withhold::No);

    EXPECT_EQ(host.faults().calls(Callback::UpdateParamUi), 0);
    EXPECT_TRUE(disabledControls().empty());
}

// --- Dynamic flags ---------------------------------------------------------------------------------------

class DynamicFlagsTest : public ParamUiTest {
protected:
    static constexpr A_long SPEED = 5;
    // Two bits unrelated to the answer. A query may change 0x4 alone, so these must come back as
    // they went in.
    static constexpr A_long OTHER_FLAGS = 0x00000200 | 0x02000000;

    // Seeds the output flags before the query and returns the whole word, which lets a test see
    // both a bit that was set or cleared and a bit that should have been kept.
    A_long query(A_long startFlags)
    {
        host.outData().out_flags = startFlags;
        EXPECT_EQ(host.command(PF_Cmd_QUERY_DYNAMIC_FLAGS), PF_Err_NONE);
        return host.outData().out_flags;
    }
};

TEST_F(DynamicFlagsTest, SpeedZeroAtTheSixTimesClearsTheFlagEvenIfItMovesBetween)
{
    // Current time 10, step 1, total 240, scale 24. The samples are then the current time, 0, the
    // quarter 60, the half 120, three quarters 180 and the last frame 240 - 1 = 239.
    host.setTime(10, 1, 240, 24);
    // Zero exactly at the six sample times (10, 0, 60, 120, 180 and 239 of 24 per second), 3 elsewhere.
    const std::set<long> zeroAt = {10, 0, 60, 120, 180, 239};
    // The host asks in seconds, so the time is scaled back to ticks and rounded; a product such as
    // 10 / 24 * 24 need not come out as exactly 10.
    host.params().animate(SPEED, [zeroAt](double seconds) {
        return zeroAt.count(std::lround(seconds * 24.0)) ? 0.0 : 3.0;
    });

    // The query starts with 0x4 set, so a still wave has to clear it actively and not merely leave
    // it unset.
    EXPECT_EQ(query(OTHER_FLAGS | 0x4), OTHER_FLAGS);
    EXPECT_EQ(host.checkoutTimes(SPEED), (std::vector<A_long>{10, 0, 60, 120, 180, 239}));
}

TEST_F(DynamicFlagsTest, MovingWaveAtTheCurrentTimeSetsTheFlagAfterOneCheckout)
{
    host.setTime(48, 1, 240, 24);
    host.params().setValue(SPEED, 0.5);
    EXPECT_EQ(query(OTHER_FLAGS), OTHER_FLAGS | 0x4);
    // A speed of 0.5 at the current time already settles the answer, so the other five samples are
    // not read.
    EXPECT_EQ(host.checkoutTimes(SPEED), (std::vector<A_long>{48}));
}

TEST_F(DynamicFlagsTest, SpeedNonZeroOnlyAtTheLastSampleSetsTheFlag)
{
    host.setTime(0, 1, 240, 24);
    // The speed is negative at tick 239, so a wave running backwards must count as moving too.
    host.params().animate(SPEED, [](double seconds) { return std::lround(seconds * 24.0) == 239 ? -1.0 : 0.0; });
    EXPECT_EQ(query(0), 0x4);
    EXPECT_EQ(host.checkoutTimes(SPEED).size(), 6u);
}

TEST_F(DynamicFlagsTest, NanSpeedCountsAsMoving)
{
    // NaN compares unequal to 0 but is neither above nor below it, so a check built from < and >
    // would call this wave still.
    host.params().setValue(SPEED, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(query(0), 0x4);
}

TEST_F(DynamicFlagsTest, FailedCheckoutSetsTheFlag)
{
    // With the stored speed at 0, the flag can come only from the failed checkout.
    host.params().setValue(SPEED, 0.0);
    Fault fault;
    fault.error = 0x4E4E;
    host.faults().inject(Callback::CheckoutParam, fault);
    EXPECT_EQ(query(OTHER_FLAGS), OTHER_FLAGS | 0x4);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), 1);
    // The failed checkout handed nothing out, so there is nothing to check in.
    EXPECT_EQ(host.faults().calls(Callback::CheckinParam), 0);
}

TEST_F(DynamicFlagsTest, MissingCheckoutCallbackCountsAsMoving)
{
    // Works on copies of the records, so removing the callback does not affect the host's own
    // record.
    PF_InData in = host.inData();
    in.inter.checkout_param = nullptr;
    PF_OutData out = host.outData();
    out.out_flags = OTHER_FLAGS;
    EXPECT_EQ(host.effectMain(PF_Cmd_QUERY_DYNAMIC_FLAGS, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.out_flags, OTHER_FLAGS | 0x4);
}

TEST_F(DynamicFlagsTest, CompositionShorterThanAFrameSamplesTimeZeroLast)
{
    // total 6, step 10: the quarter (1) is taken before tripling, and 6 - 10 is clamped to 0.
    host.setTime(5, 10, 6, 24);
    host.params().setValue(SPEED, 0.0);
    EXPECT_EQ(query(0x4), 0);
    // Integer division gives 6 / 4 = 1 for the quarter and 6 / 2 = 3 for the half. Three quarters
    // is 1 * 3 = 3, where 6 * 3 / 4 would give 4. Repeated times are still read again.
    EXPECT_EQ(host.checkoutTimes(SPEED), (std::vector<A_long>{5, 0, 1, 3, 3, 0}));
}

// The host may query from several threads at once; each answer depends only on that call's own records.
TEST_F(DynamicFlagsTest, ConcurrentQueriesAnswerIndependently)
{
    // Still during the first second, moving from then on; with total_time 0 every sample but the current
    // time falls at 0, so the current time alone decides each answer.
    host.params().animate(SPEED, [](double seconds) { return seconds >= 1.0 ? 2.0 : 0.0; });
    constexpr int THREADS = 4;
    constexpr int QUERIES = 100;
    // One counter per thread, and each thread writes just its own element, so no lock is needed.
    std::vector<int> wrong(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([this, t, &wrong] {
            for (int q = 0; q < QUERIES; ++q) {
                PF_InData in = host.inData();
                // Neighbouring queries fall on opposite sides of one second. Thread 3 alternates
                // between tick 27, which is moving, and tick 20, which is still, so an answer
                // leaking from another call would show up as a wrong one.
                in.current_time = q % 2 == 0 ? 24 + t : 23 - t;
                in.total_time = 0;
                in.time_step = 1;
                in.time_scale = 24;
                // Zeroed for each query, so a set bit can only come from this call.
                PF_OutData out{};
                const bool moving = in.current_time >= 24;
                if (host.effectMain(PF_Cmd_QUERY_DYNAMIC_FLAGS, &in, &out, nullptr, nullptr, nullptr) != 0 ||
                    ((out.out_flags & 0x4) != 0) != moving) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The counters may be read only after the threads have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(THREADS, 0));
}

TEST_F(DynamicFlagsTest, EveryCheckoutIsCheckedIn)
{
    // A speed of 0 forces all six samples to be read, which gives the most checkouts to balance.
    host.params().setValue(SPEED, 0.0);
    query(0);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), 6);
    EXPECT_EQ(host.faults().calls(Callback::CheckinParam), 6);
}

}  // namespace
}  // namespace udn::test
