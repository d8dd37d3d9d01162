// The OpenCL back end on the machine's real runtime (PoCL on the CPU in CI): the embedded source builds, a rendered
// frame has the same bits as the CPU engine, the copies round-trip bytes, and concurrent renders on one device do
// not mix their kernel arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/ComputeRow.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuRender.h"
#include "tests/gpu/GpuTestSupport.h"

// The system's header defines CL_SUCCESS and friends as macros, so it comes after our own declarations of them.
#include "tests/gpu/OpenClTestDevice.h"

namespace {

// The host's side: one context, device and in-order queue, as the host would hand them to the plug-in.
class RealOpenCl : public ::testing::Test {
protected:
    // A machine without a platform or device skips the test, while a device whose context or queue
    // cannot be made fails it. GoogleTest runs TearDown after either outcome, so TearDown can meet
    // a record that is still null.
    void SetUp() override
    {
        std::string failure;
        const std::string missing = udn_test::openOpenClTestDevice(cl, failure);
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(failure.empty()) << failure;
        device = cl.device;
        context = cl.context;
        queue = cl.queue;
        record = udn::gpuDeviceSetup(PF_GPU_Framework_OPENCL, context, device);
        ASSERT_NE(record, nullptr) << "setup failed; the log says why";
    }

    void TearDown() override
    {
        // The record is set down first, while the context and device it was set up with are still
        // open. The queue and context go last, after the buffers made in that context.
        udn::gpuDeviceSetdown(record);
        for (cl_mem buffer : buffers) clReleaseMemObject(buffer);
        udn_test::closeOpenClTestDevice(cl);
    }

    // Makes a read-write buffer and keeps its handle for TearDown, so callers never release it.
    // With initial data the bytes are copied during the call, so the source vector may go away
    // afterwards; with null the contents start undefined.
    cl_mem buffer(std::size_t bytes, const void* initial)
    {
        cl_int error = CL_SUCCESS;
        // OpenCL takes a non-const host pointer even when it only copies from it, hence the
        // const_cast.
        cl_mem made = clCreateBuffer(context, CL_MEM_READ_WRITE | (initial != nullptr ? CL_MEM_COPY_HOST_PTR : 0),
                                     bytes, const_cast<void*>(initial), &error);
        EXPECT_EQ(error, CL_SUCCESS);
        buffers.push_back(made);
        return made;
    }

    // The read blocks and the queue is in order, so commands enqueued earlier on it have finished
    // before the pixels arrive. That is why the tests can read right after a render without
    // calling clFinish.
    std::vector<udn_f4> read(cl_mem from, std::size_t pixels)
    {
        std::vector<udn_f4> result(pixels);
        EXPECT_EQ(clEnqueueReadBuffer(queue, from, CL_TRUE, 0, pixels * sizeof(udn_f4), result.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return result;
    }

    // Constructed with the fixture, before SetUp runs, so lines logged during device setup are
    // captured too. The tests that expect an empty log depend on this.
    udn_test::LogCapture log;
    udn_test::OpenClTestDevice cl;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    // Null until SetUp succeeds; TearDown hands it back through gpuDeviceSetdown.
    udn::GpuDeviceContext* record = nullptr;
    std::vector<cl_mem> buffers;
};

// A warp case: the input placed at the layer origin, the output offset inside it, sizes that are not multiples of
// the work-group size and row pitches with padding.
struct FrameCase {
    const char* name;
    // Sizes, pitches and offsets count pixels, not bytes. The offset places the output inside the
    // input: in the first case 45 columns starting at 5 end at 50, within the input's 61.
    int srcW, srcH, srcPitch, dstW, dstH, dstPitch, dstOx, dstOy;
    int waveType, pinMode, edgeMode, samplesPerAxis, bicubic, showFalloff;
    float height, phase;
};

// Fills in a complete frame by hand. The scale factors are all 1, and values stored next to their
// reciprocals, such as falLength 20 and invFalLength 1/20, have to be changed together.
UDNFrame makeFrame(const FrameCase& c)
{
    UDNFrame f;
    // Fields not assigned below stay zero, so both engines read the same values for them.
    std::memset(&f, 0, sizeof f);
    f.srcW = c.srcW;
    f.srcH = c.srcH;
    f.srcPitch = c.srcPitch;
    f.dstW = c.dstW;
    f.dstH = c.dstH;
    f.dstPitch = c.dstPitch;
    f.dstOx = c.dstOx;
    f.dstOy = c.dstOy;
    f.dsX = f.dsY = f.invDsX = f.invDsY = 1.0f;
    f.domX1 = c.srcW;
    f.domY1 = c.srcH;
    f.waveType = c.waveType;
    f.height = c.height;
    f.invWidth = 1.0f / 23.0f;
    // The two vectors are perpendicular and of unit length: 0.6 * -0.8 + 0.8 * 0.6 is 0, and 0.36
    // + 0.64 is 1. Changing one means changing the other.
    f.dirX = 0.6f;
    f.dirY = 0.8f;
    f.nrmX = -0.8f;
    f.nrmY = 0.6f;
    f.startX = 0.3f * static_cast<float>(c.srcW);
    f.startY = 0.4f * static_cast<float>(c.srcH);
    f.phaseFrac = c.phase;
    f.phaseInt = 3;
    f.seed = 12345u;
    f.pinMode = c.pinMode;
    f.invBw = 1.0f / static_cast<float>(c.srcW);
    f.invBh = 1.0f / static_cast<float>(c.srcH);
    f.falX = 1.0f;
    f.falStart = 4.0f;
    f.falLength = 20.0f;
    f.invFalLength = 1.0f / 20.0f;
    f.falCurve = 1;
    f.pinStrength = 0.75f;
    f.samplesPerAxis = c.samplesPerAxis;
    f.bicubic = c.bicubic;
    f.edgeMode = c.edgeMode;
    f.showFalloff = c.showFalloff;
    f.overlayHalfWidth = 1.5f;
    f.spreadLimit = 0.05f;
    return f;
}

// Colours that vary in every channel, with transparent and partly transparent pixels among them.
std::vector<udn_f4> makeInput(int pitch, int height)
{
    // Padding pixels get colours as well, so an engine that steps rows by the width instead of the
    // pitch reads different data. The fixed starting state gives the same pixels on every run.
    std::vector<udn_f4> pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
    std::uint32_t state = 0x9E3779B9u;
    for (udn_f4& p : pixels) {
        // The top 24 bits of the state divided by 2^24 give a value from 0 up to but not including
        // 1. A float holds 24 significant bits, so the conversion loses nothing.
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        p.x = next();
        p.y = next();
        p.z = next();
        const float a = next();
        // Draws below 0.1 become fully transparent and draws above 0.6 opaque, and those between
        // are kept: 0.05 gives 0, 0.3 stays 0.3 and 0.8 gives 1.
        p.w = a < 0.1f ? 0.0f : (a > 0.6f ? 1.0f : a);
    }
    return pixels;
}

// What the CPU engine writes for the frame, laid out with the output pitch; padding keeps `fill`.
std::vector<udn_f4> cpuReference(const UDNFrame& frame, const std::vector<udn_f4>& input, const udn_f4& fill)
{
    // The whole buffer starts as fill and computeRow is given the start of each output row. In the
    // first case rows are 48 apart and 45 wide, so three pixels per row should still hold the
    // fill.
    std::vector<udn_f4> output(static_cast<std::size_t>(frame.dstPitch) * static_cast<std::size_t>(frame.dstH), fill);
    for (int y = 0; y < frame.dstH; ++y) {
        udn::computeRow(&frame, input.data(), y, &output[static_cast<std::size_t>(y) * frame.dstPitch]);
    }
    return output;
}

// Other tests pick cases by position: TheWarpMovesPixels uses the first and the concurrency test
// the second, so reordering the table changes what they cover.
const FrameCase CASES[] = {
    {"sine, bilinear, transparent edges", 61, 37, 64, 45, 29, 48, 5, 3, UDN_WAVE_SINE, UDN_PIN_NONE,
     UDN_EDGE_TRANSPARENT, 1, 0, 0, 6.5f, 0.25f},
    {"noise, bicubic, mirror, 2x2 samples", 50, 40, 50, 50, 40, 53, 0, 0, UDN_WAVE_NOISE, UDN_PIN_ALL_EDGES,
     UDN_EDGE_MIRROR, 2, 1, 0, 9.0f, 0.7f},
    {"circle, wrap, 4x4 samples, overlay", 33, 33, 40, 33, 33, 33, 0, 0, UDN_WAVE_CIRCLE, UDN_PIN_START_RADIAL,
     UDN_EDGE_WRAP, 4, 0, 1, 4.0f, 0.1f},
    {"square, repeat, start line", 70, 20, 70, 17, 19, 20, 30, 1, UDN_WAVE_SQUARE, UDN_PIN_START_LINE,
     UDN_EDGE_REPEAT, 2, 1, 1, -7.0f, 0.9f},
    {"one pixel", 8, 8, 8, 1, 1, 1, 4, 4, UDN_WAVE_SMOOTH_NOISE, UDN_PIN_CENTER, UDN_EDGE_REPEAT, 4, 1, 0, 3.0f,
     0.5f},
};

TEST_F(RealOpenCl, SetupBuildsTheKernelSilently)
{
    EXPECT_EQ(record->framework, PF_GPU_Framework_OPENCL);
    EXPECT_NE(record->clProgram, nullptr);
    EXPECT_NE(record->clKernel, nullptr);
    EXPECT_GT(record->maxWorkGroupSize, 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RealOpenCl, RenderedFramesHaveTheCpuEnginesBits)
{
    // Negative in every channel and different in each, so it cannot be mistaken for an input
    // pixel, whose channels lie between 0 and 1.
    const udn_f4 fill = {-1.0f, -2.0f, -3.0f, -4.0f};
    for (const FrameCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const UDNFrame frame = makeFrame(c);
        const std::vector<udn_f4> input = makeInput(c.srcPitch, c.srcH);
        const std::vector<udn_f4> expected = cpuReference(frame, input, fill);
        // The device buffer starts with the same fill as the reference, which lets one memcmp
        // cover both the pixels and the row padding.
        const std::vector<udn_f4> prefilled(expected.size(), fill);
        cl_mem in = buffer(input.size() * sizeof(udn_f4), input.data());
        cl_mem out = buffer(prefilled.size() * sizeof(udn_f4), prefilled.data());

        ASSERT_TRUE(udn::gpuRenderFrame(record, queue, in, out, &frame));
        const std::vector<udn_f4> rendered = read(out, expected.size());

        // Row padding must keep the fill: the kernel writes only the output's own pixels.
        EXPECT_EQ(std::memcmp(rendered.data(), expected.data(), expected.size() * sizeof(udn_f4)), 0);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RealOpenCl, TheWarpMovesPixels)
{
    // Guards the comparison above against a kernel and an engine that both leave the input unchanged.
    const FrameCase& c = CASES[0];
    const UDNFrame frame = makeFrame(c);
    const std::vector<udn_f4> input = makeInput(c.srcPitch, c.srcH);
    cl_mem in = buffer(input.size() * sizeof(udn_f4), input.data());
    // The output starts at zero, so a kernel that writes nothing leaves zeros, which the written
    // count below detects.
    const std::vector<udn_f4> zeros(static_cast<std::size_t>(c.dstPitch) * c.dstH, udn_f4{0, 0, 0, 0});
    cl_mem out = buffer(zeros.size() * sizeof(udn_f4), zeros.data());
    ASSERT_TRUE(udn::gpuRenderFrame(record, queue, in, out, &frame));
    const std::vector<udn_f4> rendered = read(out, zeros.size());

    // Zeros left in place would still differ from most input pixels and count as moved, so a
    // second counter requires non-zero output. Each must exceed half of 45 * 29 = 1305 pixels,
    // that is 652.
    int moved = 0;
    int written = 0;
    for (int y = 0; y < c.dstH; ++y) {
        for (int x = 0; x < c.dstW; ++x) {
            const udn_f4& got = rendered[static_cast<std::size_t>(y) * c.dstPitch + x];
            // The input pixel at the same layer position: output (0, 0) is compared with input (5,
            // 3), at index 3 * 64 + 5 = 197.
            const udn_f4& same = input[static_cast<std::size_t>(y + c.dstOy) * c.srcPitch + x + c.dstOx];
            if (std::memcmp(&got, &same, sizeof got) != 0) ++moved;
            if (got.x != 0.0f || got.y != 0.0f || got.z != 0.0f || got.w != 0.0f) ++written;
        }
    }
    EXPECT_GT(moved, c.dstW * c.dstH / 2);
    EXPECT_GT(written, c.dstW * c.dstH / 2);
}

TEST_F(RealOpenCl, CopiesRoundTripBytesFromTheStartOfTheBuffer)
{
    std::vector<unsigned char> original(4096);
    // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and a copy
    // shifted by less than 256 bytes shows up as a mismatch.
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i * 31 + 7);
    const std::vector<unsigned char> zeros(4096, 0);
    cl_mem device = buffer(4096, zeros.data());

    // Uploads only 1000 of the 4096 bytes, so the remaining 3096 must still be the zeros the
    // buffer was made with.
    ASSERT_TRUE(udn::gpuUpload(record, queue, device, 1000, original.data()));
    // Prefilled with a value that the zeroed tail does not contain, so a download that stops short
    // fails the comparison.
    std::vector<unsigned char> back(4096, 0xEE);
    ASSERT_TRUE(udn::gpuDownload(record, queue, device, 4096, back.data()));

    EXPECT_EQ(std::memcmp(back.data(), original.data(), 1000), 0);
    EXPECT_EQ(std::memcmp(back.data() + 1000, zeros.data(), 3096), 0);

    // The destination is twice the requested 8 bytes, and the byte just past them must keep its
    // 0xEE.
    std::vector<unsigned char> head(16, 0xEE);
    ASSERT_TRUE(udn::gpuDownload(record, queue, device, 8, head.data()));
    EXPECT_EQ(std::memcmp(head.data(), original.data(), 8), 0);
    EXPECT_EQ(head[8], 0xEE);
}

TEST_F(RealOpenCl, ConcurrentRendersOnOneDeviceMatchSerialRenders)
{
    // Every render uses a different frame and different buffers, so arguments mixed between two renders would
    // put one frame's pixels into another's output.
    constexpr int THREADS = 8;
    constexpr int RENDERS_PER_THREAD = 40;
    // 8 threads with 40 renders each make 320 frames, each with one output buffer for the serial
    // pass and one for the concurrent pass.
    constexpr int RENDERS = THREADS * RENDERS_PER_THREAD;
    const FrameCase& base = CASES[1];
    const std::vector<udn_f4> input = makeInput(base.srcPitch, base.srcH);
    cl_mem in = buffer(input.size() * sizeof(udn_f4), input.data());
    const std::size_t outPixels = static_cast<std::size_t>(base.dstPitch) * base.dstH;
    const std::vector<udn_f4> zeros(outPixels, udn_f4{0, 0, 0, 0});

    std::vector<UDNFrame> frames;
    std::vector<cl_mem> serialOut, parallelOut;
    for (int i = 0; i < RENDERS; ++i) {
        FrameCase c = base;
        // Phase and height both change with the index: frame 0 has phase 0 and height 2, frame 160
        // has phase 0.5 and height 162.
        c.phase = static_cast<float>(i) / RENDERS;
        c.height = 2.0f + static_cast<float>(i);
        frames.push_back(makeFrame(c));
        serialOut.push_back(buffer(outPixels * sizeof(udn_f4), zeros.data()));
        parallelOut.push_back(buffer(outPixels * sizeof(udn_f4), zeros.data()));
    }
    for (int i = 0; i < RENDERS; ++i) {
        ASSERT_TRUE(udn::gpuRenderFrame(record, queue, in, serialOut[i], &frames[i]));
    }
    // Waits until the serial renders are done, so none of them overlaps the concurrent ones they
    // are the reference for.
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);

    // One slot per thread, written only by that thread, so no lock is needed. The counts are
    // checked after the joins, because a fatal assertion inside a thread would only leave its
    // lambda.
    std::vector<int> launched(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < RENDERS_PER_THREAD; ++k) {
                // Gives each thread its own block of frames: thread 3 at k = 5 renders frame 125,
                // and no other thread writes that output.
                const int i = t * RENDERS_PER_THREAD + k;
                if (udn::gpuRenderFrame(record, queue, in, parallelOut[i], &frames[i])) ++launched[t];
            }
        });
    }
    // Every thread must have finished launching before clFinish, which waits only for commands
    // already enqueued.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);

    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(launched[t], RENDERS_PER_THREAD);
    for (int i = 0; i < RENDERS; ++i) {
        SCOPED_TRACE(i);
        const std::vector<udn_f4> serial = read(serialOut[i], outPixels);
        const std::vector<udn_f4> parallel = read(parallelOut[i], outPixels);
        EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), outPixels * sizeof(udn_f4)), 0);
        // Neighbouring frames have to differ, or a swap between them would go unnoticed by the
        // equality check above.
        if (i > 0) {
            const std::vector<udn_f4> previous = read(serialOut[i - 1], outPixels);
            EXPECT_NE(std::memcmp(serial.data(), previous.data(), outPixels * sizeof(udn_f4)), 0);
        }
    }
}

}  // namespace
