// The adapter's error codes as one table across the commands: the same situation gets the same code whichever
// command meets it (a damaged record 512, a missing callback 515, a missing suite 516, memory that cannot be
// had 4, a world that cannot be rendered 514), except where the host reads any code as a failed command (GPU
// device setup and setdown, the parameter UI update: 0), and nothing the host left out crashes the plug-in.
#include <functional>
#include <memory>
#include <string>

#include "host/FourCc.h"
#include "host/SmartPreRender.h"
#include "tests/host/HostFixture.h"
#include "tests/host/RenderReference.h"
#include "tests/host/WorldSwap.h"

namespace udn::test {
namespace {

using standin::Callback;
using standin::Fault;
using standin::FaultKind;
using standin::FrameJob;
using standin::Withhold;

// The single test builds a table of named closures, each of which sends a command to the plug-in
// and returns its code, and then compares every answer with the code written beside it. The
// helpers wrap a command in one fault: a suite withheld, a callback that fails or throws, or a
// frame whose records change between pre-render and render. All rows share the fixture's one host
// and run in the order written, so suites and callback faults are put back before the next row,
// while parameter values set by a row stay set. The inherited TearDown looks at the host's list of
// problems once, after the last row.
class ErrorPolicyTest : public HostFixture {
protected:
    void SetUp() override
    {
        // An ASSERT that fails inside setUpParams returns from that helper only, so the layer and
        // the device below are still set.
        setUpParams();
        host.setLayer(patternLayer(12, 8));
        PF_GPUDeviceInfo info{};
        // A framework the plug-in has no back end for: device setup reaches no driver.
        info.device_framework = PF_GPU_Framework_METAL;
        // deviceSetup asks for device index 0, which is meant to be this one, the only device the
        // test adds.
        host.worlds().addGpuDevice(info);
    }

    // A smart render of the whole layer, with a change to its records between pre-render and render.
    PF_Err render(bool gpu, const std::function<void(FrameJob&)>& change = nullptr)
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
        // Pre-render runs under whatever fault surrounds the call, so the rows that withhold the
        // World suite or throw from GetPixelFormat also require that pre-render gets by without
        // them. ADD_FAILURE reports a failure here without leaving the function, which ASSERT
        // could not do in a function that returns a value; the render is still sent and its code
        // still compared.
        if (host.preRender(*frame) != PF_Err_NONE) {
            ADD_FAILURE() << "pre-render failed";
        }
        // The default nullptr makes an empty std::function, and calling that would throw. The
        // change comes after pre-render, so pre-render has seen intact records and the code
        // returned belongs to the render command.
        if (change) {
            change(*frame);
        }
        return host.smartRender(*frame, gpu);
    }

    // The command with one suite withheld by the host.
    PF_Err withoutSuite(const char* suite, A_long version, const std::function<PF_Err()>& command)
    {
        host.suites().withhold(suite, version);
        // The code is kept in a local so that the suite can be given back before returning;
        // otherwise every later row would run without it.
        const PF_Err err = command();
        host.suites().withhold(suite, version, Withhold::No);
        return err;
    }

    // Calls effectMain directly because the rows need to pass a null in_data, out_data or extra.
    // The input, output and extra live on this stack frame, so they are valid only during the
    // call. Only the returned code is handed back; whether gpu_data was filled is not examined.
    PF_Err deviceSetup(PF_InData* in, PF_OutData* out, bool withExtra)
    {
        PF_GPUDeviceSetupInput input{};
        input.what_gpu = PF_GPU_Framework_METAL;
        input.device_index = 0;
        PF_GPUDeviceSetupOutput output{};
        output.gpu_data = nullptr;
        PF_GPUDeviceSetupExtra extra{};
        extra.input = &input;
        extra.output = &output;
        return host.effectMain(PF_Cmd_GPU_DEVICE_SETUP, in, out, nullptr, nullptr, withExtra ? &extra : nullptr);
    }

    // The command with one host callback answering an error.
    PF_Err withFault(Callback callback, PF_Err error, const std::function<PF_Err()>& command)
    {
        Fault fault;
        fault.error = error;
        // The fault is host-wide and stays until it is cleared, so it also meets calls the plug-in
        // makes while the command is being prepared inside the closure.
        host.faults().inject(callback, fault);
        const PF_Err err = command();
        host.faults().clear(callback);
        return err;
    }

    // A float smart render whose input the World suite does not know, with rows of the given length.
    PF_Err renderWithUnknownInput(A_long (*rowbytes)(const PF_EffectWorld& hostWorld))
    {
        std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
        if (host.preRender(*frame) != PF_Err_NONE) {
            ADD_FAILURE() << "pre-render failed";
        }
        // The row length is computed from the world being replaced. With 16 bytes a pixel, a world
        // 12 pixels wide needs 192 bytes a row: the table expects 514 for 191 and success for 192.
        // The swap is a named local so that it lives until smartRender has returned, and being
        // declared after the frame it is destroyed before it.
        WorldSwap swap(
            host, *frame, [&](PF_EffectWorld& world, WorldSwap& s) { return s.unknownToHost(world, rowbytes(world)); },
            WorldSwap::Change{});
        return host.smartRender(*frame, false);
    }

    // The command with one host callback throwing std::bad_alloc, as a host out of memory does.
    PF_Err outOfMemoryIn(Callback callback, const std::function<PF_Err()>& command)
    {
        Fault fault;
        fault.kind = FaultKind::ThrowBadAlloc;
        host.faults().inject(callback, fault);
        // The exception starts in a callback, below the plug-in's entry point, and has to come
        // back as a code: if it escaped from the command, the line that clears the fault would be
        // skipped.
        const PF_Err err = command();
        host.faults().clear(callback);
        return err;
    }
};

TEST_F(ErrorPolicyTest, EachSituationGetsOneCodeWhateverTheCommand)
{
    // One null entry whose address serves as a params array. It lets the UI update row without
    // in_data pass a params pointer that is not null, so that row differs from the one without
    // parameters.
    PF_ParamDef* noParams = nullptr;
    // The command is stored, not run, while the table is built. Whatever a closure sets on the
    // host therefore takes effect only when its row's turn comes.
    struct Row {
        std::string name;
        std::function<PF_Err()> command;
        PF_Err expected;
    };
    // These are the host's own records, so a row can null one argument while the other stays real.
    // The closures capture both pointers by reference, which holds because the table is used only
    // within this function.
    PF_InData* in = &host.inData();
    PF_OutData* out = &host.outData();
    const Row rows[] = {
        // A record the command reads is missing.
        {"about without out_data", [&] { return host.effectMain(PF_Cmd_ABOUT, in, nullptr, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"global setup without out_data",
         [&] { return host.effectMain(PF_Cmd_GLOBAL_SETUP, in, nullptr, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"parameter setup without in_data",
         [&] { return host.effectMain(PF_Cmd_PARAMS_SETUP, nullptr, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"parameter setup without out_data",
         [&] { return host.effectMain(PF_Cmd_PARAMS_SETUP, in, nullptr, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"UI update without parameters",
         [&] { return host.effectMain(PF_Cmd_UPDATE_PARAMS_UI, in, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"UI update with a parameter missing",
         [&] {
             // The array is there but all its entries are null. A check of the params pointer
             // alone would let this case through, so the plug-in has to look at the entries too.
             PF_ParamDef* params[PARAM_COUNT] = {};
             return host.effectMain(PF_Cmd_UPDATE_PARAMS_UI, in, out, params, nullptr, nullptr);
         },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"dynamic flags without in_data",
         [&] { return host.effectMain(PF_Cmd_QUERY_DYNAMIC_FLAGS, nullptr, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"dynamic flags without out_data",
         [&] { return host.effectMain(PF_Cmd_QUERY_DYNAMIC_FLAGS, in, nullptr, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"pre-render without extra",
         [&] { return host.effectMain(PF_Cmd_SMART_PRE_RENDER, in, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"render without extra",
         [&] { return host.effectMain(PF_Cmd_SMART_RENDER, in, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"render without pre-render data",
         [&] { return render(false, [](FrameJob& f) { f.renderInput.pre_render_data = nullptr; }); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"GPU render without in_data",
         [&] {
             // No pre-render is sent; the frame is made only to supply a render extra, so that the
             // null in_data is what the command meets.
             std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
             return host.effectMain(PF_Cmd_SMART_RENDER_GPU, nullptr, out, nullptr, nullptr, &frame->renderExtra);
         },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"GPU render without extra",
         [&] { return host.effectMain(PF_Cmd_SMART_RENDER_GPU, in, out, nullptr, nullptr, nullptr); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},

        // A suite the command needs is missing.
        {"render without the World suite",
         [&] { return withoutSuite(kPFWorldSuite, kPFWorldSuiteVersion2, [&] { return render(false); }); },
         PF_Err_BAD_CALLBACK_PARAM},
        {"GPU render without the World suite",
         [&] { return withoutSuite(kPFWorldSuite, kPFWorldSuiteVersion2, [&] { return render(true); }); },
         PF_Err_BAD_CALLBACK_PARAM},
        {"GPU render without the GPU Device suite",
         [&] { return withoutSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, [&] { return render(true); }); },
         PF_Err_BAD_CALLBACK_PARAM},
        {"render without a basic suite",
         [&] { return render(false, [](FrameJob& f) { f.inData.pica_basicP = nullptr; }); },
         PF_Err_BAD_CALLBACK_PARAM},

        // A callback the command calls is missing.
        {"parameter setup without add_param",
         [&] {
             // The callback is removed from a copy, so the host's own in_data keeps add_param for
             // the rows that follow.
             PF_InData noAddParam = host.inData();
             noAddParam.inter.add_param = nullptr;
             return host.effectMain(PF_Cmd_PARAMS_SETUP, &noAddParam, out, nullptr, nullptr, nullptr);
         },
         PF_Err_INVALID_CALLBACK},
        {"pre-render without checkout_layer",
         [&] {
             // Pre-render is called directly here because its own code is the one under test;
             // render() would report the expected refusal as a test failure.
             std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
             frame->preRenderCallbacks.checkout_layer = nullptr;
             return host.preRender(*frame);
         },
         PF_Err_INVALID_CALLBACK},
        {"render without checkin_layer_pixels",
         [&] { return render(false, [](FrameJob& f) { f.renderCallbacks.checkin_layer_pixels = nullptr; }); },
         PF_Err_INVALID_CALLBACK},

        // Memory that cannot be had.
        {"parameter setup out of memory",
         [&] { return outOfMemoryIn(Callback::AddParam, [&] { return host.command(PF_Cmd_PARAMS_SETUP); }); },
         PF_Err_OUT_OF_MEMORY},
        {"UI update out of memory",
         [&] {
             // Only a change of state gives the plug-in a reason to call UpdateParamUi. Without it
             // the callback would not throw and the row could not see the out of memory code.
             host.params().setValue(PARAM_PINNING, 15);  // Start Point: the falloff controls change state
             return outOfMemoryIn(Callback::UpdateParamUi, [&] { return host.command(PF_Cmd_UPDATE_PARAMS_UI); });
         },
         PF_Err_OUT_OF_MEMORY},
        {"pre-render out of memory",
         [&] {
             return outOfMemoryIn(Callback::CheckoutParam, [&] {
                 std::unique_ptr<FrameJob> frame = host.newFrame(host.layerRect());
                 return host.preRender(*frame);
             });
         },
         PF_Err_OUT_OF_MEMORY},
        {"render out of memory",
         [&] { return outOfMemoryIn(Callback::GetPixelFormat, [&] { return render(false); }); }, PF_Err_OUT_OF_MEMORY},
        {"GPU render out of memory",
         [&] { return outOfMemoryIn(Callback::GetPixelFormat, [&] { return render(true); }); }, PF_Err_OUT_OF_MEMORY},
        {"device setup out of memory",
         [&] { return outOfMemoryIn(Callback::GetDeviceInfo, [&] { return deviceSetup(in, out, true); }); },
         PF_Err_OUT_OF_MEMORY},

        // A world the effect cannot render.
        {"render of an unknown format",
         [&] {
             // The format is a setting of the host and not of one frame, so it must be set before
             // render() makes its frame.
             host.setPixelFormat(udnFourCc('y', 'u', 'v', '4'));
             const PF_Err err = render(false);
             // Later rows depend on this: renderWithUnknownInput counts 16 bytes a pixel, which is
             // four float channels.
             host.setPixelFormat(PF_PixelFormat_ARGB128);
             return err;
         },
         PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"GPU render of a CPU world", [&] { return render(true); }, PF_Err_UNRECOGNIZED_PARAM_TYPE},
        {"render of an input of unknown format whose rows are short",
         [&] { return renderWithUnknownInput([](const PF_EffectWorld& w) { return w.width * 16 - 1; }); },
         PF_Err_UNRECOGNIZED_PARAM_TYPE},

        // Answered 0 although something is missing: the host would read a code as a failed command.
        {"device setup without in_data", [&] { return deviceSetup(nullptr, out, true); }, PF_Err_NONE},
        {"device setup without out_data", [&] { return deviceSetup(in, nullptr, true); }, PF_Err_NONE},
        {"device setup without extra", [&] { return deviceSetup(in, out, false); }, PF_Err_NONE},
        {"device setup without a basic suite",
         [&] {
             // The same missing basic suite gives 516 in a render, but device setup must answer 0.
             PF_InData noBasic = host.inData();
             noBasic.pica_basicP = nullptr;
             return deviceSetup(&noBasic, out, true);
         },
         PF_Err_NONE},
        {"device setup without the GPU Device suite",
         [&] {
             return withoutSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1,
                                 [&] { return deviceSetup(in, out, true); });
         },
         PF_Err_NONE},
        {"device setup with a device the host cannot describe",
         [&] {
             // The host's error is swallowed and 0 comes back, while a bad_alloc thrown from the
             // same callback is expected as 4 in the device setup row further up. A change to how
             // device setup handles errors must keep the two apart.
             return withFault(Callback::GetDeviceInfo, PF_Err_BAD_CALLBACK_PARAM,
                              [&] { return deviceSetup(in, out, true); });
         },
         PF_Err_NONE},
        {"device setdown without extra",
         [&] { return host.effectMain(PF_Cmd_GPU_DEVICE_SETDOWN, in, out, nullptr, nullptr, nullptr); }, PF_Err_NONE},
        {"device setdown without its input",
         [&] {
             // Here the extra exists and only its input pointer is null, so setdown has to check
             // both levels before it reads gpu_data.
             PF_GPUDeviceSetdownExtra noInput{};
             noInput.input = nullptr;
             return host.effectMain(PF_Cmd_GPU_DEVICE_SETDOWN, in, out, nullptr, nullptr, &noInput);
         },
         PF_Err_NONE},
        {"UI update without in_data",
         [&] { return host.effectMain(PF_Cmd_UPDATE_PARAMS_UI, nullptr, out, &noParams, nullptr, nullptr); },
         PF_Err_NONE},
        {"UI update without the Param Utils suite",
         [&] {
             // Set again although an earlier row already did, so this row does not depend on the
             // order. There must be a state change to send, or the missing suite would not matter.
             host.params().setValue(PARAM_PINNING, 15);  // Start Point: the falloff controls would change state
             return withoutSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3,
                                 [&] { return host.command(PF_Cmd_UPDATE_PARAMS_UI); });
         },
         PF_Err_NONE},
        {"render of an input of unknown format whose rows hold its width",
         [&] { return renderWithUnknownInput([](const PF_EffectWorld& w) { return w.width * 16; }); }, PF_Err_NONE},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
    // the row in any failure raised inside its command, including those of the helpers.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.command(), row.expected);
    }
}

}  // namespace
}  // namespace udn::test
