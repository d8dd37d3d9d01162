// Registration, the selector table, About, global setup and the mapping of exceptions to error codes, all
// through the plug-in's exported entry points.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/HostFixture.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FaultKind;

struct RegistrationCall {
    int calls = 0;
    void* opaque = nullptr;
    std::string name, matchName, category, entryPoint, supportUrl;
    A_long kind = 0, apiMajor = 0, apiMinor = 0, reservedInfo = 0;
    PF_Err answer = PF_Err_NONE;
};

// The opaque pointer is the host's own registration record; the stand-in passes ours.
PF_Err recordRegistration(void* inPtr, const char* name, const char* matchName, const char* category,
                          const char* entryPoint, A_long kind, A_long apiMajor, A_long apiMinor, A_long reservedInfo,
                          const char* supportUrl)
{
    // The callback is a plain function, so the opaque pointer is its only way to the test's
    // record. It must point to a RegistrationCall, and a null pointer would crash here.
    auto* call = static_cast<RegistrationCall*>(inPtr);
    ++call->calls;
    call->opaque = inPtr;
    // The text is copied into strings, so the test can compare it after the registration call has
    // returned.
    call->name = name;
    call->matchName = matchName;
    call->category = category;
    call->entryPoint = entryPoint;
    call->kind = kind;
    call->apiMajor = apiMajor;
    call->apiMinor = apiMinor;
    call->reservedInfo = reservedInfo;
    call->supportUrl = supportUrl;
    return call->answer;
}

// Reads none of its arguments, so it can be registered with a null opaque pointer.
PF_Err throwingRegistration(void*, const char*, const char*, const char*, const char*, A_long, A_long, A_long,
                            A_long, const char*)
{
    throw std::runtime_error("registration refused by throwing");
}

using EffectMainTest = HostFixture;

TEST_F(EffectMainTest, RegistrationWithoutCallbackIsInvalidCallback)
{
    EXPECT_EQ(host.registerPlugin(nullptr, nullptr), 515);
}

TEST_F(EffectMainTest, RegistrationPassesTheTenArgumentsAndReturnsTheCallbacksResult)
{
    RegistrationCall call;
    // No error code expected elsewhere in these tests has this value, so getting it back shows
    // that the callback's result is passed through unchanged.
    call.answer = 0x1234;
    EXPECT_EQ(host.registerPlugin(&call, &recordRegistration), 0x1234);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.opaque, &call);
    EXPECT_EQ(call.name, "Undulon");
    EXPECT_EQ(call.matchName, "HLUN Undulon");
    EXPECT_EQ(call.category, "Halvane");
    EXPECT_EQ(call.entryPoint, "EffectMain");
    EXPECT_EQ(call.kind, 0x65464B54);  // 'eFKT'
    EXPECT_EQ(call.apiMajor, 13);
    EXPECT_EQ(call.apiMinor, 28);
    EXPECT_EQ(call.reservedInfo, 8);
    EXPECT_EQ(call.supportUrl, UDN_TEST_SUPPORT_URL);
}

TEST_F(EffectMainTest, RegistrationCallbackThatThrowsDoesNotEscape)
{
    EXPECT_EQ(host.registerPlugin(nullptr, &throwingRegistration), 512);
}

TEST_F(EffectMainTest, UnhandledSelectorsAnswerZeroAndTouchNothing)
{
    setUpParams();
    // Twelve selectors listed here, including a negative one and the largest 32-bit integer, plus
    // the three ranges below, make 30 in all.
    std::vector<PF_Cmd> selectors = {2, 3, 19, 20, 21, 22, 34, 35, 64, 1000, 0x7FFFFFFF, -1};
    for (PF_Cmd cmd = 5; cmd <= 13; ++cmd) {
        selectors.push_back(cmd);
    }
    for (PF_Cmd cmd = 15; cmd <= 17; ++cmd) {
        selectors.push_back(cmd);
    }
    for (PF_Cmd cmd = 25; cmd <= 30; ++cmd) {
        selectors.push_back(cmd);
    }
    for (PF_Cmd cmd : selectors) {
        SCOPED_TRACE("selector " + std::to_string(cmd));
        PF_OutData out;
        // Filled with a non-zero pattern rather than cleared, so even a handler that writes zero
        // changes the bytes.
        std::memset(&out, 0xA5, sizeof(out));
        PF_OutData before = out;
        unsigned char extra[64];
        std::memset(extra, 0x5A, sizeof(extra));
        unsigned char extraBefore[64];
        std::memcpy(extraBefore, extra, sizeof(extra));
        PF_InData in = host.inData();
        // Entry 0 is the input layer and the other 25 are the parameters added at set-up. All are
        // null, so a handler that followed one would crash instead of passing.
        PF_ParamDef* params[26] = {};

        EXPECT_EQ(host.effectMain(cmd, &in, &out, params, nullptr, extra), PF_Err_NONE);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
        EXPECT_EQ(std::memcmp(extra, extraBefore, sizeof(extra)), 0);
    }
    // Nothing was asked of the host either.
    EXPECT_EQ(host.faults().calls(Callback::AcquireSuite), 0);
    EXPECT_EQ(host.faults().calls(Callback::CheckoutParam), 0);
    EXPECT_EQ(host.faults().calls(Callback::AddParam), 25);  // from the set-up only
}

TEST_F(EffectMainTest, AboutWritesTheTextAndNothingElse)
{
    PF_OutData out;
    std::memset(&out, 0xA5, sizeof(out));
    PF_OutData before = out;
    EXPECT_EQ(host.effectMain(PF_Cmd_ABOUT, &host.inData(), &out, nullptr, nullptr, nullptr), PF_Err_NONE);

    const std::string expected = std::string("Undulon 1.0.0 by Halvane\r") + UDN_TEST_SUPPORT_URL +
                                 "\r\rWave Warp, rebuilt: Start Point pinning, falloff controls, 32-bit color, "
                                 "GPU (CUDA, OpenCL, Metal).";
    // The text must fit with its terminator, so the comparison below covers the full text and not
    // a cut one.
    ASSERT_LT(expected.size(), sizeof(out.return_msg));
    EXPECT_EQ(std::string(out.return_msg), expected);
    // These fields must still hold the 0xA5 pattern, which shows that About fills in the message
    // alone.
    EXPECT_EQ(out.my_version, before.my_version);
    EXPECT_EQ(out.num_params, before.num_params);
    EXPECT_EQ(out.out_flags, before.out_flags);
    EXPECT_EQ(out.out_flags2, before.out_flags2);
}

TEST_F(EffectMainTest, GlobalSetupReportsVersionAndFlagWords)
{
    PF_OutData out;
    std::memset(&out, 0xA5, sizeof(out));
    PF_OutData before = out;
    EXPECT_EQ(host.effectMain(PF_Cmd_GLOBAL_SETUP, &host.inData(), &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    // EffectResourcesTest expects the same version and flag words in the PiPL, so a change to one
    // of them has to be made in both places.
    EXPECT_EQ(out.my_version, 525825u);
    EXPECT_EQ(out.out_flags, 0x06000204);
    EXPECT_EQ(out.out_flags2, 0x0A201409);
    EXPECT_EQ(out.num_params, before.num_params);
    EXPECT_EQ(std::memcmp(out.return_msg, before.return_msg, sizeof(out.return_msg)), 0);
    // No global data, no suite, no host version check.
    EXPECT_EQ(host.faults().calls(Callback::AcquireSuite), 0);
}

// Pairs the kind of exception a host callback throws with the error code the plug-in must answer.
struct ThrowRow {
    const char* name;
    FaultKind kind;
    PF_Err expected;
};

const ThrowRow THROW_ROWS[] = {
    {"out of memory", FaultKind::ThrowBadAlloc, 4},
    {"any other exception", FaultKind::ThrowOther, 512},
};

// PF_UpdateParamUI throws while the plug-in holds the Param Utils suite: the exception must become a code,
// and the suite must have been released on the way out.
TEST_F(EffectMainTest, ExceptionWhileHoldingASuiteBecomesACodeAndReleasesTheSuite)
{
    setUpParams();
    for (const ThrowRow& row : THROW_ROWS) {
        SCOPED_TRACE(row.name);
        Fault fault;
        fault.kind = row.kind;
        host.faults().inject(Callback::UpdateParamUi, fault);
        // The counters carry over from one row to the next, so each row checks its increase over
        // these starting values.
        const int acquiredBefore = host.suites().acquired(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
        const int callsBefore = host.faults().calls(Callback::UpdateParamUi);

        EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), row.expected);

        EXPECT_EQ(host.faults().calls(Callback::UpdateParamUi), callsBefore + 1);  // the throw ended the handler
        EXPECT_EQ(host.suites().acquired(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3), acquiredBefore + 1);
        // Compares the totals, so a suite left unreleased by an earlier row would fail here as
        // well.
        EXPECT_EQ(host.suites().released(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3),
                  host.suites().acquired(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3));
    }
}

TEST_F(EffectMainTest, ExceptionsFromOtherCallbacksBecomeCodes)
{
    struct Row {
        const char* name;
        PF_Cmd cmd;
        Callback callback;
        FaultKind kind;
        PF_Err expected;
    };
    const Row rows[] = {
        {"add_param out of memory", PF_Cmd_PARAMS_SETUP, Callback::AddParam, FaultKind::ThrowBadAlloc, 4},
        {"add_param other", PF_Cmd_PARAMS_SETUP, Callback::AddParam, FaultKind::ThrowOther, 512},
        {"checkout_param out of memory", PF_Cmd_QUERY_DYNAMIC_FLAGS, Callback::CheckoutParam,
         FaultKind::ThrowBadAlloc, 4},
        {"AcquireSuite other", PF_Cmd_UPDATE_PARAMS_UI, Callback::AcquireSuite, FaultKind::ThrowOther, 512},
    };
    // Runs before any fault is injected, so parameter setup itself succeeds. The first two rows
    // then send PF_Cmd_PARAMS_SETUP again to reach add_param.
    setUpParams();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fault fault;
        fault.kind = row.kind;
        host.faults().inject(row.callback, fault);
        EXPECT_EQ(host.command(row.cmd), row.expected);
        // Without this, the fault would stay in place for the rows that follow and could end their
        // commands before they reach their own callback.
        host.faults().clear(row.callback);
    }
}

// A host whose ReleaseSuite throws must not take the plug-in down: the release is not retried and the
// command's own result stands.
TEST_F(EffectMainTest, ThrowingReleaseDoesNotEscape)
{
    setUpParams();
    Fault fault;
    fault.kind = FaultKind::ThrowOther;
    host.faults().inject(Callback::ReleaseSuite, fault);
    EXPECT_EQ(host.command(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
    // A count of 1 means the throwing release was attempted once and not repeated.
    EXPECT_EQ(host.suites().released(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3), 1);
    // The command did its work: the parameter updates reached the host even though the release
    // threw.
    EXPECT_FALSE(host.uiUpdates().empty());
}

}  // namespace
}  // namespace udn::test
