// The carried OpenCL source on a real OpenCL runtime (PoCL on the build machine): it builds with the options the
// plug-in uses, holds the one kernel udn_warp, and writes the same bytes as the CPU row entry over a matrix of frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/ComputeRow.h"
#include "engine/UDNTypes.h"
#include "gpu/KernelTexts.h"

#if UDN_HAVE_OPENCL
#include "tests/gpu/OpenClTestDevice.h"
#endif

namespace {

#if UDN_HAVE_OPENCL

struct ClReleaser {
    void operator()(cl_context c) const { clReleaseContext(c); }
    void operator()(cl_command_queue q) const { clReleaseCommandQueue(q); }
    void operator()(cl_program p) const { clReleaseProgram(p); }
    void operator()(cl_kernel k) const { clReleaseKernel(k); }
    void operator()(cl_mem m) const { clReleaseMemObject(m); }
};
template <typename T>
using ClHandle = std::unique_ptr<std::remove_pointer_t<T>, ClReleaser>;

// One context, queue and program for the whole process: the program build is the slow part. Never freed, because
// releasing from a static destructor could run after the runtime has shut down.
struct ClSetup {
    std::string skipReason;
    cl_device_id device = nullptr;
    ClHandle<cl_context> context;
    ClHandle<cl_command_queue> queue;
    ClHandle<cl_program> program;
    cl_int buildResult = CL_SUCCESS;
    std::string buildLog;
    double buildMilliseconds = 0.0;
};

ClSetup* openClSetup()
{
    static ClSetup* setup = [] {
        auto* s = new ClSetup;
        udn_test::OpenClTestDevice opened;
        std::string failure;
        s->skipReason = udn_test::openOpenClTestDevice(opened, failure);
        if (s->skipReason.empty()) s->skipReason = failure;
        if (!s->skipReason.empty()) return s;
        s->device = opened.device;
        s->context.reset(opened.context);
        s->queue.reset(opened.queue);
        cl_int err = CL_SUCCESS;
        // The program is built exactly as the plug-in builds it: the carried text as one string with its length.
        const char* text = udn::openClKernelSource;
        const size_t length = std::strlen(text);
        s->program.reset(clCreateProgramWithSource(s->context.get(), 1, &text, &length, &err));
        if (err != CL_SUCCESS) {
            s->buildResult = err;
            return s;
        }
        const auto start = std::chrono::steady_clock::now();
        s->buildResult =
            clBuildProgram(s->program.get(), 1, &s->device, "-cl-fp32-correctly-rounded-divide-sqrt", nullptr, nullptr);
        s->buildMilliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        size_t logSize = 0;
        clGetProgramBuildInfo(s->program.get(), s->device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
        s->buildLog.assign(logSize, '\0');
        if (logSize > 0) {
            clGetProgramBuildInfo(s->program.get(), s->device, CL_PROGRAM_BUILD_LOG, logSize, &s->buildLog[0], nullptr);
        }
        return s;
    }();
    return setup;
}

class OpenClKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        cl = openClSetup();
        if (!cl->skipReason.empty()) GTEST_SKIP() << cl->skipReason;
        ASSERT_EQ(cl->buildResult, CL_SUCCESS) << "build log:\n" << cl->buildLog;
        RecordProperty("program_build_ms", std::to_string(cl->buildMilliseconds));
    }
    ClSetup* cl = nullptr;
};

TEST_F(OpenClKernel, BuildsWithCorrectRoundingAndHoldsOnlyUdnWarp)
{
    cl_uint count = 0;
    ASSERT_EQ(clCreateKernelsInProgram(cl->program.get(), 0, nullptr, &count), CL_SUCCESS);
    ASSERT_EQ(count, 1u);
    cl_kernel raw = nullptr;
    ASSERT_EQ(clCreateKernelsInProgram(cl->program.get(), 1, &raw, nullptr), CL_SUCCESS);
    ClHandle<cl_kernel> kernel(raw);
    char name[64] = {};
    ASSERT_EQ(clGetKernelInfo(kernel.get(), CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "udn_warp");
    cl_uint args = 0;
    ASSERT_EQ(clGetKernelInfo(kernel.get(), CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), CL_SUCCESS);
    EXPECT_EQ(args, 3u);
}

// Older devices compile OpenCL C 1.1 only, so the source must not rely on anything later.
TEST_F(OpenClKernel, BuildsAsOpenClC11)
{
    const char* text = udn::openClKernelSource;
    const size_t length = std::strlen(text);
    cl_int err = CL_SUCCESS;
    ClHandle<cl_program> program(clCreateProgramWithSource(cl->context.get(), 1, &text, &length, &err));
    ASSERT_EQ(err, CL_SUCCESS);
    err = clBuildProgram(program.get(), 1, &cl->device, "-cl-std=CL1.1 -cl-fp32-correctly-rounded-divide-sqrt", nullptr,
                         nullptr);
    if (err != CL_SUCCESS) {
        std::string log(8192, '\0');
        clGetProgramBuildInfo(program.get(), cl->device, CL_PROGRAM_BUILD_LOG, log.size() - 1, &log[0], nullptr);
        FAIL() << "build failed (" << err << "): " << log.c_str();
    }
}

// ---- Same bits as the CPU entry ----

// Deterministic integer hash for test data and for shuffling the matrix; no library generator, whose sequences
// differ between standard libraries.
std::uint32_t mix(std::uint32_t v)
{
    v ^= v >> 16;
    v *= 0x21F0AAADu;
    v ^= v >> 15;
    v *= 0x735A2D97u;
    v ^= v >> 15;
    return v;
}

// Each dimension's values repeated evenly over the rows, then shuffled with its own seed, so every value occurs
// in several rows and the dimensions are not locked to one another.
std::vector<int> spread(int valueCount, int rows, std::uint32_t seed)
{
    std::vector<int> v(rows);
    for (int i = 0; i < rows; ++i) v[i] = i % valueCount;
    for (int i = rows - 1; i > 0; --i) {
        const int j = static_cast<int>(mix(seed + static_cast<std::uint32_t>(i) * 0x9E3779B9u) % (i + 1));
        std::swap(v[i], v[j]);
    }
    return v;
}

// Placement of the buffers. Sizes and offsets are in layer-ds pixels; the layer itself is layerW x layerH layer px.
struct Geometry {
    const char* name;
    int layerW, layerH;
    bool wholeLayer;       // output covers the layer plus a margin; otherwise a tile inside it
    int dstOx, dstOy, dstW, dstH;
};

const Geometry GEOMETRIES[] = {
    {"whole", 52, 38, true, 0, 0, 0, 0},
    {"tile", 60, 44, false, 9, 4, 19, 13},
    {"small", 23, 17, true, 0, 0, 0, 0},
};

struct Downsample {
    const char* name;
    float x, y;
};

const Downsample DOWNSAMPLES[] = {{"ds1", 1.0f, 1.0f}, {"ds0.5", 0.5f, 0.5f}, {"ds0.5x1", 0.5f, 1.0f}};

const char* const WAVE_NAMES[] = {"sine",       "square",   "triangle", "sawtooth",   "circle",
                                  "semicircle", "uncircle", "noise",    "smoothNoise"};
const char* const PIN_NAMES[] = {"none",   "allEdges",   "center",   "left",      "top",       "right",
                                 "bottom", "horizontal", "vertical", "startLine", "startBoth", "startPoint"};
const char* const CURVE_NAMES[] = {"linear", "smooth", "easeIn", "easeOut"};
const char* const EDGE_NAMES[] = {"transparent", "repeat", "mirror", "wrap"};
const int SAMPLES[] = {1, 2, 4};

struct Case {
    std::string name;
    UDNFrame frame;
    std::vector<udn_f4> src;
};

// Straight colour with every kind of alpha: fully transparent (with colour left in it), opaque and partial.
udn_f4 inputPixel(int x, int y, std::uint32_t salt)
{
    const std::uint32_t h = mix(static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^ salt);
    udn_f4 p;
    p.x = static_cast<float>(h & 1023u) / 1023.0f;
    p.y = static_cast<float>((h >> 10) & 1023u) / 1023.0f;
    p.z = static_cast<float>(((x * 37 + y * 11) & 255)) / 255.0f;
    const unsigned kind = (h >> 20) % 5u;
    p.w = kind == 0 ? 0.0f : kind == 1 ? 1.0f : static_cast<float>((h >> 23) & 511u) / 511.0f;
    return p;
}

Case makeCase(int row, int wave, int pin, int curve, int edge, int samples, int bicubic, int overlay, int ds, int geo)
{
    const Geometry& g = GEOMETRIES[geo];
    const Downsample& d = DOWNSAMPLES[ds];
    Case c;
    c.name = "row" + std::to_string(row) + "_" + WAVE_NAMES[wave] + "_" + PIN_NAMES[pin] + "_" + CURVE_NAMES[curve] +
             "_" + EDGE_NAMES[edge] + "_s" + std::to_string(samples) + (bicubic ? "_bicubic" : "_bilinear") +
             (overlay ? "_overlay" : "") + "_" + d.name + "_" + g.name;

    UDNFrame f;
    std::memset(&f, 0, sizeof f);
    const int layerWds = static_cast<int>(std::ceil(g.layerW * d.x));
    const int layerHds = static_cast<int>(std::ceil(g.layerH * d.y));
    // The input holds the layer with a margin of two columns left and right and one row above and below, with
    // padded rows; the layer extent in input indices is what the edge rules fold into.
    f.srcOx = -2;
    f.srcOy = -1;
    f.srcW = layerWds + 4;
    f.srcH = layerHds + 2;
    f.srcPitch = f.srcW + 3;
    f.domX0 = 2;
    f.domY0 = 1;
    f.domX1 = 2 + layerWds;
    f.domY1 = 1 + layerHds;
    if (g.wholeLayer) {
        f.dstOx = -6;
        f.dstOy = -5;
        f.dstW = layerWds + 12;
        f.dstH = layerHds + 10;
    } else {
        f.dstOx = g.dstOx;
        f.dstOy = g.dstOy;
        f.dstW = g.dstW;
        f.dstH = g.dstH;
    }
    // Wider than a rounded-up work group, so a missing bounds test would show in the gap.
    f.dstPitch = f.dstW + 11;
    f.dsX = d.x;
    f.dsY = d.y;
    f.invDsX = 1.0f / d.x;
    f.invDsY = 1.0f / d.y;

    const double pi = 3.14159265358979323846;
    const double theta = (17.0 + 41.0 * row) * pi / 180.0;  // clockwise from up, y pointing down
    f.waveType = wave;
    f.height = row % 3 == 0 ? -4.5f : 6.25f;
    f.invWidth = static_cast<float>(1.0 / (13.0 + 4.0 * (row % 5)));
    f.dirX = static_cast<float>(std::sin(theta));
    f.dirY = static_cast<float>(-std::cos(theta));
    f.nrmX = row % 4 == 0 ? f.dirX : static_cast<float>(std::cos(theta));
    f.nrmY = row % 4 == 0 ? f.dirY : static_cast<float>(std::sin(theta));
    f.startX = static_cast<float>(0.37 * g.layerW + row % 3);
    f.startY = static_cast<float>(0.61 * g.layerH - row % 2);
    const double phase = 0.173 * row;
    f.phaseFrac = static_cast<float>(phase - std::floor(phase));
    f.phaseInt = row * 37 - 100;
    f.seed = 0x9E37u + static_cast<std::uint32_t>(row) * 7919u;
    f.pinMode = pin;
    f.bx0 = 0.0f;
    f.by0 = 0.0f;
    f.invBw = static_cast<float>(1.0 / g.layerW);
    f.invBh = static_cast<float>(1.0 / g.layerH);
    const double phi = theta + 20.0 * pi / 180.0;
    f.falX = static_cast<float>(std::cos(phi));
    f.falY = static_cast<float>(std::sin(phi));
    f.falStart = static_cast<float>(3 + row % 4);
    f.falLength = row % 5 == 0 ? 0.0f : static_cast<float>(9 + row % 7);
    f.invFalLength = f.falLength > 0.0f ? static_cast<float>(1.0 / f.falLength) : 0.0f;
    f.falCurve = curve;
    f.pinStrength = row % 3 == 1 ? 0.65f : 1.0f;
    f.invertFalloff = row % 4 == 3;
    f.samplesPerAxis = samples;
    f.bicubic = bicubic;
    f.edgeMode = edge;
    f.showFalloff = overlay;
    f.overlayHalfWidth = 1.5f;
    f.spreadLimit = 0.05f;
    c.frame = f;

    c.src.resize(static_cast<size_t>(f.srcPitch) * f.srcH);
    for (int y = 0; y < f.srcH; ++y) {
        for (int x = 0; x < f.srcPitch; ++x) c.src[static_cast<size_t>(y) * f.srcPitch + x] = inputPixel(x, y, row);
    }
    return c;
}

std::vector<Case> parityCases()
{
    const int rows = 48;
    const std::vector<int> wave = spread(UDN_WAVE_TYPES_COUNT, rows, 1);
    const std::vector<int> pin = spread(UDN_PIN_MODES_COUNT, rows, 2);
    const std::vector<int> curve = spread(UDN_CURVES_COUNT, rows, 3);
    const std::vector<int> edge = spread(UDN_EDGES_COUNT, rows, 4);
    const std::vector<int> samples = spread(3, rows, 5);
    const std::vector<int> bicubic = spread(2, rows, 6);
    const std::vector<int> overlay = spread(2, rows, 7);
    const std::vector<int> ds = spread(3, rows, 8);
    const std::vector<int> geo = spread(3, rows, 9);
    std::vector<Case> cases;
    for (int r = 0; r < rows; ++r) {
        cases.push_back(makeCase(r, wave[r], pin[r], curve[r], edge[r], SAMPLES[samples[r]], bicubic[r], overlay[r],
                                 ds[r], geo[r]));
    }
    return cases;
}

// A bit pattern no computed pixel has, in every output slot the entries must leave alone.
udn_f4 untouched()
{
    const std::uint32_t bits = 0x7FC0DEADu;  // a quiet NaN with a payload
    udn_f4 p;
    std::memcpy(&p.x, &bits, 4);
    std::memcpy(&p.y, &bits, 4);
    std::memcpy(&p.z, &bits, 4);
    std::memcpy(&p.w, &bits, 4);
    return p;
}

// Rows beyond dstH in the output allocation: a launch rounded up to whole work groups must not write there.
const int GUARD_ROWS = 8;
const size_t LOCAL_SIZE = 8;

std::vector<udn_f4> renderOnCpu(const Case& c)
{
    const UDNFrame& f = c.frame;
    std::vector<udn_f4> out(static_cast<size_t>(f.dstPitch) * (f.dstH + GUARD_ROWS), untouched());
    for (int y = 0; y < f.dstH; ++y) udn::computeRow(&f, c.src.data(), y, out.data() + static_cast<size_t>(y) * f.dstPitch);
    return out;
}

// Runs udn_warp over the case on a launch rounded up to whole work groups; empty on any OpenCL failure.
std::vector<udn_f4> renderOnOpenCl(ClSetup& cl, const Case& c)
{
    const UDNFrame& f = c.frame;
    std::vector<udn_f4> out(static_cast<size_t>(f.dstPitch) * (f.dstH + GUARD_ROWS), untouched());
    cl_int err = CL_SUCCESS;
    ClHandle<cl_kernel> kernel(clCreateKernel(cl.program.get(), "udn_warp", &err));
    if (err != CL_SUCCESS) return ADD_FAILURE() << "clCreateKernel " << err, std::vector<udn_f4>();
    ClHandle<cl_mem> src(clCreateBuffer(cl.context.get(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                        c.src.size() * sizeof(udn_f4), const_cast<udn_f4*>(c.src.data()), &err));
    if (err != CL_SUCCESS) return ADD_FAILURE() << "input buffer " << err, std::vector<udn_f4>();
    ClHandle<cl_mem> dst(clCreateBuffer(cl.context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                        out.size() * sizeof(udn_f4), out.data(), &err));
    if (err != CL_SUCCESS) return ADD_FAILURE() << "output buffer " << err, std::vector<udn_f4>();
    ClHandle<cl_mem> frame(clCreateBuffer(cl.context.get(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof(UDNFrame),
                                          const_cast<UDNFrame*>(&f), &err));
    if (err != CL_SUCCESS) return ADD_FAILURE() << "frame buffer " << err, std::vector<udn_f4>();
    cl_mem args[3] = {src.get(), dst.get(), frame.get()};
    for (cl_uint i = 0; i < 3; ++i) {
        err = clSetKernelArg(kernel.get(), i, sizeof(cl_mem), &args[i]);
        if (err != CL_SUCCESS) return ADD_FAILURE() << "argument " << i << ": " << err, std::vector<udn_f4>();
    }
    const size_t local[2] = {LOCAL_SIZE, LOCAL_SIZE};
    const size_t global[2] = {(f.dstW + LOCAL_SIZE - 1) / LOCAL_SIZE * LOCAL_SIZE,
                              (f.dstH + LOCAL_SIZE - 1) / LOCAL_SIZE * LOCAL_SIZE};
    err = clEnqueueNDRangeKernel(cl.queue.get(), kernel.get(), 2, nullptr, global, local, 0, nullptr, nullptr);
    if (err != CL_SUCCESS) return ADD_FAILURE() << "clEnqueueNDRangeKernel " << err, std::vector<udn_f4>();
    err = clEnqueueReadBuffer(cl.queue.get(), dst.get(), CL_TRUE, 0, out.size() * sizeof(udn_f4), out.data(), 0,
                              nullptr, nullptr);
    if (err != CL_SUCCESS) return ADD_FAILURE() << "clEnqueueReadBuffer " << err, std::vector<udn_f4>();
    return out;
}

// Output pixels that are not a plain copy of the input pixel at the same layer-ds position.
int movedPixels(const Case& c, const std::vector<udn_f4>& out)
{
    const UDNFrame& f = c.frame;
    int moved = 0;
    for (int y = 0; y < f.dstH; ++y) {
        for (int x = 0; x < f.dstW; ++x) {
            const int ix = x + f.dstOx - f.srcOx;
            const int iy = y + f.dstOy - f.srcOy;
            udn_f4 same = {0.0f, 0.0f, 0.0f, 0.0f};
            if (ix >= 0 && iy >= 0 && ix < f.srcW && iy < f.srcH) same = c.src[static_cast<size_t>(iy) * f.srcPitch + ix];
            moved += std::memcmp(&out[static_cast<size_t>(y) * f.dstPitch + x], &same, sizeof same) != 0;
        }
    }
    return moved;
}

TEST_F(OpenClKernel, WritesTheSameBytesAsTheCpuEntry)
{
    const udn_f4 mark = untouched();
    for (const Case& c : parityCases()) {
        SCOPED_TRACE(c.name);
        const UDNFrame& f = c.frame;
        const std::vector<udn_f4> cpu = renderOnCpu(c);
        const std::vector<udn_f4> gpu = renderOnOpenCl(*cl, c);
        ASSERT_EQ(gpu.size(), cpu.size());
        // A frame whose warp moved nothing would compare copies only.
        EXPECT_GT(movedPixels(c, cpu), 0);

        // Outside dstW x dstH (the pitch gap and the rows below) nothing may be written.
        int strayWrites = 0;
        for (int y = 0; y < f.dstH + GUARD_ROWS; ++y) {
            for (int x = 0; x < f.dstPitch; ++x) {
                if (x < f.dstW && y < f.dstH) continue;
                strayWrites += std::memcmp(&gpu[static_cast<size_t>(y) * f.dstPitch + x], &mark, sizeof mark) != 0;
            }
        }
        EXPECT_EQ(strayWrites, 0);

        if (std::memcmp(gpu.data(), cpu.data(), cpu.size() * sizeof(udn_f4)) != 0) {
            int differing = 0;
            int firstX = -1, firstY = -1;
            for (int y = 0; y < f.dstH; ++y) {
                for (int x = 0; x < f.dstW; ++x) {
                    const size_t i = static_cast<size_t>(y) * f.dstPitch + x;
                    if (std::memcmp(&gpu[i], &cpu[i], sizeof(udn_f4)) == 0) continue;
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
            const size_t i = static_cast<size_t>(firstY < 0 ? 0 : firstY) * f.dstPitch + (firstX < 0 ? 0 : firstX);
            ADD_FAILURE() << differing << " of " << f.dstW * f.dstH << " pixels differ; first at (" << firstX << ", "
                          << firstY << "): OpenCL " << gpu[i].x << " " << gpu[i].y << " " << gpu[i].z << " "
                          << gpu[i].w << ", CPU " << cpu[i].x << " " << cpu[i].y << " " << cpu[i].z << " " << cpu[i].w;
        }
    }
}

#else

TEST(OpenClKernel, NeedsTheOpenClRuntime)
{
    GTEST_SKIP() << "the OpenCL development files were not found when the build was configured";
}

#endif

}  // namespace
