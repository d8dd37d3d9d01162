// The renderer's program logic: single frames and sequences. A sequence runs as a small pipeline: the next
// frame is read and the previous one written while the plug-in renders the current one.
#include "tools/render/RenderTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "tools/render/Demo.h"
#include "tools/render/FramePattern.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Progress.h"
#include "tools/render/RenderErrors.h"
#include "tools/render/SequenceTask.h"

namespace udn::render {
namespace {

constexpr std::int64_t LONG_MAX_32 = std::numeric_limits<A_long>::max();
constexpr std::int64_t ULONG_MAX_32 = std::numeric_limits<A_u_long>::max();

// Unsigned, so no overflow check of a sanitiser needs a runtime helper that libgcc lacks; every value here is
// a magnitude well inside 128 bits.
using Wide = unsigned __int128;

// The fraction with the smallest denominator in [ln/ld, hn/hd], 0 <= low <= high (continued fractions).
void simplestBetween(Wide ln, Wide ld, Wide hn, Wide hd, Wide& p, Wide& q)
{
    const Wide whole = ln / ld;
    if (whole * ld == ln) {
        p = whole;
        q = 1;
        return;
    }
    if ((whole + 1) * hd <= hn) {
        p = whole + 1;
        q = 1;
        return;
    }
    // Both ends lie in (whole, whole + 1): x = whole + 1 / y with y between the reciprocals.
    Wide p2 = 0;
    Wide q2 = 1;
    simplestBetween(hd, hn - whole * hd, ld, ln - whole * ld, p2, q2);
    p = whole * p2 + q2;
    q = p2;
}

// Turns parsed options into written image files, either a single frame or a numbered sequence.
// runRenderTool parses the arguments and hands ordinary renders to renderFiles, which checks
// options and paths before it loads the plug-in. Both routes then go through renderFrame and
// writeFrame: the first drives the shared PluginSession on the calling thread, the second needs
// only the finished FrameResult and so may run on another. renderSequence overlaps reading and
// writing with rendering, and collects each write before starting the next, so frames finish in
// order. Failures travel as exceptions and become exit codes in runRenderTool.
void printRect(std::FILE* out, const PF_LRect& r)
{
    std::fprintf(out, "rect %d %d %d %d\n", static_cast<int>(r.left), static_cast<int>(r.top),
                 static_cast<int>(r.right), static_cast<int>(r.bottom));
    // Pushes the line out of the stdio buffer at once, so it can be seen while the frame is still
    // being written.
    std::fflush(out);
}

// Rounds towards minus infinity, where C++ division rounds towards zero; `b` must be positive.
// With a = -5 and b = 2 the negative branch gives -((5 + 1) / 2) = -3, while plain division would
// give -2 and shift a window with a negative origin by a pixel.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Where the result sits in the output file: the layer sits at the input's data window, the display window is
// the input's, both at the downsampling.
ResultPlacement placementOf(const RenderedFrame& frame, const FileKind& kind, int dsX, int dsY)
{
    ResultPlacement placement;
    // The rendered rect already counts in downsampled pixels, so only the data window's origin is
    // divided. With dataX = -5, dsX = 2 and rect.left = 4 the result starts at -3 + 4 = 1.
    placement.originX = floorDiv(kind.dataX, dsX) + frame.rect.left;
    placement.originY = floorDiv(kind.dataY, dsY) + frame.rect.top;
    const int layerWidth = frame.layerRect.right - frame.layerRect.left;
    const int layerHeight = frame.layerRect.bottom - frame.layerRect.top;
    placement.fullX = floorDiv(kind.fullX, dsX);
    placement.fullY = floorDiv(kind.fullY, dsY);
    // Sizes round up, so a partly covered last pixel still counts: 1921 at a downsampling of 2
    // gives 961. Where the kind has no full size, the layer size of the rendered frame is used and
    // not divided again.
    placement.layerWidth = kind.fullWidth > 0 ? (kind.fullWidth + dsX - 1) / dsX : layerWidth;
    placement.layerHeight = kind.fullHeight > 0 ? (kind.fullHeight + dsY - 1) / dsY : layerHeight;
    return placement;
}

// Prints each distinct note once per run.
class Notes {
public:
    explicit Notes(std::FILE* err) : err_(err) {}
    void add(const std::string& note)
    {
        if (printed_.insert(note).second) {
            std::fprintf(err_, "undulon-render: note: %s\n", note.c_str());
            std::fflush(err_);
        }
    }

private:
    std::FILE* err_;
    std::set<std::string> printed_;
};

// Holds references, so the options, session and notes must outlive it. The read tasks of a
// sequence use it from other threads, for the options and the depth only.
struct RenderJob {
    const RenderOptions& options;
    PluginSession& session;
    int depth;  // render depth; 0 takes it from each input file
    std::FILE* out;
    Notes& notes;
};

LayerFile readInput(const RenderJob& job, const std::string& path)
{
    return readLayerFile(path, job.depth, job.options.alpha);
}

// Renders one frame on this thread; the result is ready to be written on any thread.
struct FrameResult {
    std::string path;
    RenderedFrame frame;
    ResultPlacement placement;
    OutputKind kind;
};

FrameResult renderFrame(const RenderJob& job, const LayerFile& layer, const HostTime& time, const std::string& path)
{
    const RenderOptions& options = job.options;
    job.session.setLayer(layer.image);
    job.session.setDownsample(options.downsampleX, options.downsampleY);
    job.session.setLowQuality(options.lowQuality);
    job.session.setControls(options.controls, options.startPoint);
    FrameResult result{path, job.session.render(time), {}, {}};
    result.placement = placementOf(result.frame, layer.kind, options.downsampleX, options.downsampleY);
    result.kind.type = options.outDepth != OutDepth::Auto ? options.outDepth : layer.kind.type;
    result.kind.compression = options.compression;
    result.kind.attributes = layer.kind.attributes;
    // Extra channels are the full-resolution layer's; at a downsampling they no longer match its pixels.
    if (options.downsampleX == 1 && options.downsampleY == 1) {
        result.kind.extra = layer.kind.extra;
    } else if (layer.kind.extra) {
        job.notes.add("the input's extra channels are left out at a downsampled render");
    }
    result.kind.layerX = layer.kind.dataX;
    result.kind.layerY = layer.kind.dataY;
    if (options.verbose) {
        printRect(job.out, result.frame.rect);
    }
    return result;
}

// Returns the writer's notes instead of printing them, since in a sequence it runs on a task
// thread while the rendering thread may be using Notes.
std::vector<std::string> writeFrame(const FrameResult& result, AlphaMode alpha)
{
    return writeResultFile(result.path, result.frame.image, result.placement, alpha, result.kind);
}

// Refuses, before anything is rendered, any output frame that is one of the input files, by name or through
// links.
void refuseOverwritingInputs(const RenderOptions& options, const FramePattern& in, const FramePattern& out)
{
    // Device and inode identify a file whatever name reaches it: stat follows symbolic links, and
    // hard links share the inode. Comparing path strings would miss both.
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (long long n = options.firstFrame; n <= options.lastFrame; ++n) {
        struct stat st{};
        if (::stat(framePath(in, n).c_str(), &st) == 0) {
            inputs.insert({st.st_dev, st.st_ino});
        }
        // Without a placeholder the path does not change with the frame number, so one look is
        // enough.
        if (!in.present) {
            break;
        }
    }
    for (long long n = options.firstFrame; n <= options.lastFrame; ++n) {
        const std::string path = framePath(out, n);
        struct stat st{};
        // An output that does not exist yet fails stat and cannot be an input, so it passes.
        if (::stat(path.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}) != 0) {
            throw UsageError("output '" + path + "' is an input file; refusing to write over it");
        }
        if (!out.present) {
            break;
        }
    }
}

// Renders `frames` (in order); `times` holds the time of every frame of --frames. Counts each frame written.
void renderSequence(const RenderJob& job, const FramePattern& inputPattern, const FramePattern& outputPattern,
                    const std::vector<HostTime>& times, const std::vector<long long>& frames, long long& written,
                    std::FILE* err)
{
    const RenderOptions& options = job.options;
    std::shared_ptr<const LayerFile> still;
    if (!inputPattern.present) {
        still = std::make_shared<const LayerFile>(readInput(job, options.input));
    }
    auto readFrame = [&job, &inputPattern, still](long long n) -> std::shared_ptr<const LayerFile> {
        if (still) {
            return still;
        }
        return std::make_shared<const LayerFile>(readInput(job, framePath(inputPattern, n)));
    };

    const int total = static_cast<int>(frames.size());
    SequenceProgress progress(err, total, isatty(fileno(err)) != 0);
    // Futures from std::async wait for their task when destroyed, so a failure anywhere still lets the frame
    // being written finish (or remove its temporary file) before the error is reported.
    std::future<std::shared_ptr<const LayerFile>> nextLayer = std::async(std::launch::async, readFrame, frames[0]);
    std::future<std::vector<std::string>> writing;
    // A failure while the previous frame is being written still lets that frame finish, and counts it.
    struct CountTheLastWrite {
        std::future<std::vector<std::string>>& writing;
        long long& written;
        ~CountTheLastWrite()
        {
            if (writing.valid()) {
                try {
                    writing.get();
                    ++written;
                } catch (...) {
                    // The failure already on its way is the one reported.
                }
            }
        }
    } countTheLastWrite{writing, written};
    for (int i = 0; i < total; ++i) {
        const long long n = frames[static_cast<std::size_t>(i)];
        const std::shared_ptr<const LayerFile> layer = nextLayer.get();
        if (i + 1 < total) {
            nextLayer = std::async(std::launch::async, readFrame, frames[static_cast<std::size_t>(i) + 1]);
        }
        auto result = std::make_shared<FrameResult>(renderFrame(
            job, *layer, times[static_cast<std::size_t>(n - options.firstFrame)], framePath(outputPattern, n)));
        if (writing.valid()) {
            for (const std::string& note : writing.get()) {
                job.notes.add(note);
            }
            ++written;
            progress.frameDone(i);
        }
        writing = std::async(std::launch::async, [result, alpha = options.alpha] { return writeFrame(*result, alpha); });
    }
    for (const std::string& note : writing.get()) {
        job.notes.add(note);
    }
    ++written;
    progress.frameDone(total);
    progress.finish();
}

int renderFiles(const RenderOptions& options, std::FILE* out, std::FILE* err)
{
    const FramePattern inputPattern = parseFramePattern(options.input);
    const FramePattern outputPattern = parseFramePattern(options.output);
    if (options.sequence && !outputPattern.present) {
        throw UsageError("--frames needs a frame-number placeholder (# or %04d) in OUTPUT '" + options.output + "'");
    }
    if (!options.sequence && (outputPattern.present || inputPattern.present)) {
        throw UsageError("a frame-number placeholder needs --frames A-B");
    }
    if (options.device == Device::OpenCl && (options.depth == 8 || options.depth == 16)) {
        throw UsageError("--device opencl renders 32-bit float only (--depth 32)");
    }
    // Checked before any rendering, so a misspelt extension or folder costs nothing.
    checkOutputFormat(framePath(outputPattern, options.firstFrame));
    refuseOverwritingInputs(options, inputPattern, outputPattern);
    // OpenCL renders float whatever the file's depth; the output keeps the file's kind all the same.
    const int depth = options.device == Device::OpenCl ? 32 : options.depth;
    const std::string plugin = options.pluginPath.empty() ? PluginSession::builtPluginPath() : options.pluginPath;
    Notes notes(err);

    if (!options.sequence) {
        const HostTime time = hostTimeAt(options.time);
        const LayerFile layer = readLayerFile(options.input, depth, options.alpha);
        PluginSession session(plugin, options.device);
        const RenderJob job{options, session, depth, out, notes};
        for (const std::string& note : writeFrame(renderFrame(job, layer, time, options.output), options.alpha)) {
            notes.add(note);
        }
        return 0;
    }

    // Times are checked for every frame before the first is rendered.
    const Rational fps = sequenceRate(options.fps, options.lastFrame);
    std::vector<HostTime> times;
    for (long long n = options.firstFrame; n <= options.lastFrame; ++n) {
        times.push_back(hostTimeOfFrame(n, fps));
    }
    const SequenceTask task = planSequenceTask(options, outputPattern, processEnvironment);
    SequenceOutcome outcome;
    auto summary = [&] { std::fprintf(out, "%s\n", sequenceSummary(options, task, outcome).c_str()); };
    if (task.frames.empty()) {
        summary();
        return 0;
    }
    PluginSession session(plugin, options.device);
    outcome.threads = options.device == Device::Cpu ? session.renderThreads() : 0;
    const RenderJob job{options, session, depth, out, notes};
    try {
        renderSequence(job, inputPattern, outputPattern, times, task.frames, outcome.rendered, err);
    } catch (...) {
        outcome.failed = 1;
        summary();
        throw;
    }
    summary();
    return 0;
}

}  // namespace

std::optional<Rational> fitFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen)
{
    if (value.num <= maxNum && value.num >= -maxNum && value.den >= 1 && value.den <= maxDen) {
        return value;
    }
    if (value.places <= 0) {
        return std::nullopt;
    }
    // Every number within half a unit of the last decimal given reads as the same decimal.
    Wide scale = 1;
    for (int i = 0; i < value.places; ++i) {
        scale *= 10;
    }
    const bool negative = value.num < 0;
    const Wide magnitude = negative ? static_cast<Wide>(-(value.num + 1)) + 1 : static_cast<Wide>(value.num);
    const Wide n = magnitude * (scale / value.den);  // the value as n / scale
    Wide p = 0;
    Wide q = 1;
    simplestBetween(n == 0 ? 0 : 2 * n - 1, 2 * scale, 2 * n + 1, 2 * scale, p, q);
    if (p > static_cast<Wide>(maxNum) || q < 1 || q > static_cast<Wide>(maxDen)) {
        return std::nullopt;
    }
    const auto num = static_cast<std::int64_t>(p);
    return Rational{negative ? -num : num, static_cast<std::int64_t>(q), value.places};
}

HostTime hostTimeAt(const Rational& seconds)
{
    const std::optional<Rational> t = fitFraction(seconds, LONG_MAX_32, ULONG_MAX_32);
    if (!t) {
        throw UsageError("--time: the value does not fit the host's time units");
    }
    // One step is one unit of the scale; a single render has no frame rate of its own.
    return {static_cast<A_long>(t->num), 1, static_cast<A_u_long>(t->den)};
}

Rational sequenceRate(const Rational& fps, long long lastFrame)
{
    const std::int64_t frames = lastFrame > 0 ? lastFrame : 1;
    const std::optional<Rational> rate = fitFraction(fps, ULONG_MAX_32, LONG_MAX_32 / frames);
    if (!rate) {
        throw UsageError("--frames/--fps: frame " + std::to_string(lastFrame) + " does not fit the host's time units");
    }
    return *rate;
}

HostTime hostTimeOfFrame(long long frame, const Rational& fps)
{
    // Frame n is at n / fps = n × den / num seconds: the scale is fps's numerator, one frame is den units.
    const std::int64_t units = static_cast<std::int64_t>(frame) * fps.den;
    if (fps.den > LONG_MAX_32 || units > LONG_MAX_32 || units < -LONG_MAX_32 || fps.num > ULONG_MAX_32) {
        throw UsageError("--frames/--fps: frame " + std::to_string(frame) + " does not fit the host's time units");
    }
    return {static_cast<A_long>(units), static_cast<A_long>(fps.den), static_cast<A_u_long>(fps.num)};
}

int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    try {
        const RenderOptions options = parseRenderOptions(args);
        if (options.help) {
            std::fputs(usageText(writableFormats()).c_str(), out);
            return 0;
        }
        if (options.version) {
            std::fprintf(out, "undulon-render %s\n", UDN_RENDER_VERSION);
            return 0;
        }
        if (!options.demoDir.empty()) {
            const std::string plugin =
                options.pluginPath.empty() ? PluginSession::builtPluginPath() : options.pluginPath;
            const DemoSummary summary = runDemo(options.demoDir, plugin, err);
            std::fprintf(out, "demo: %d stills and %d frames in %.1f s; contact sheet %s\n", summary.stills,
                         summary.frames, summary.seconds, summary.contactSheet.c_str());
            return 0;
        }
        return renderFiles(options, out, err);
    } catch (const UsageError& e) {
        std::fprintf(err, "undulon-render: %s (see --help)\n", e.what());
        return EXIT_USAGE;
    } catch (const RenderFailure& e) {
        std::fprintf(err, "undulon-render: %s\n", e.what());
        return EXIT_FAILED;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, its base class, which would
        // otherwise catch it first.
        std::fprintf(err, "undulon-render: out of memory\n");
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        std::fprintf(err, "undulon-render: %s\n", e.what());
        return EXIT_FAILED;
    }
}

}  // namespace udn::render
