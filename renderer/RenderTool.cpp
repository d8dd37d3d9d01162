// The renderer's program logic: single frames and sequences. A sequence runs as a small pipeline: the next
// frame is read and the previous one written while the plug-in renders the current one.
#include "renderer/RenderTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "renderer/demo/Demo.h"
#include "renderer/files/FormatRules.h"
#include "renderer/sequence/FramePattern.h"
#include "renderer/session/HostTimes.h"
#include "renderer/files/ImageFiles.h"
#include "renderer/files/RunMemory.h"
#include "renderer/Interruption.h"
#include "renderer/session/PluginSession.h"
#include "renderer/sequence/Progress.h"
#include "renderer/RenderErrors.h"
#include "renderer/sequence/SequenceTask.h"
#include "renderer/StageTimes.h"

namespace udn::render {
namespace {

// The result's rectangle in the file's pixels, as the file's description gives it (resultRectText).
void printRect(std::FILE* out, const ResultPlacement& placement, const HostImage& image)
{
    std::fprintf(out, "rect %s\n", resultRectText(placement, image.width, image.height).c_str());
    std::fflush(out);
}

int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Where the result sits in the output file: the layer sits at the input's data window, the display window is
// the input's, both at the downsampling.
ResultPlacement placementOf(const RenderedFrame& frame, const FileKind& kind, int dsX, int dsY)
{
    ResultPlacement placement;
    placement.originX = floorDiv(kind.dataX, dsX) + frame.rect.left;
    placement.originY = floorDiv(kind.dataY, dsY) + frame.rect.top;
    const int layerWidth = frame.layerRect.right - frame.layerRect.left;
    const int layerHeight = frame.layerRect.bottom - frame.layerRect.top;
    placement.fullX = floorDiv(kind.fullX, dsX);
    placement.fullY = floorDiv(kind.fullY, dsY);
    placement.layerWidth = kind.fullWidth > 0 ? (kind.fullWidth + dsX - 1) / dsX : layerWidth;
    placement.layerHeight = kind.fullHeight > 0 ? (kind.fullHeight + dsY - 1) / dsY : layerHeight;
    return placement;
}

// Prints each distinct note once per run.
class Notes {
public:
    explicit Notes(std::FILE* err) : err_(err) {}
    void add(const std::string& note, const char* kind = "note")
    {
        if (printed_.insert(note).second) {
            std::fprintf(err_, "undulon-render: %s: %s\n", kind, note.c_str());
            std::fflush(err_);
        }
    }

private:
    std::FILE* err_;
    std::set<std::string> printed_;
};

struct RenderJob {
    const RenderOptions& options;
    PluginSession& session;
    int depth;  // render depth; 0 takes it from each input file
    std::FILE* out;
    Notes& notes;
};

PluginSession loadPlugin(const std::string& path, Device device)
{
    const StageClock clock(Stage::Plugin);
    return PluginSession(path, device);
}

// What reading a layer for `output` counts on.
ReadPlan readPlan(const RenderOptions& options, const std::string& output)
{
    return {options.downsampleX, options.downsampleY, output, options.outDepth, options.sequence};
}

LayerFile readInput(const RenderJob& job, const std::string& path, const std::string& output)
{
    const StageClock clock(Stage::Read);
    return readLayerFile(path, job.depth, job.options.alpha, readPlan(job.options, output));
}

// What a frame of `layer` written to `path` holds; the caller sets the downsampled layer's and the result's
// sizes.
FrameFootprint footprintOf(const RenderJob& job, const LayerFile& layer, const std::string& path)
{
    const int extra = layer.kind.extra ? static_cast<int>(layer.kind.extra->names.size()) : 0;
    const OutDepth type = job.options.outDepth != OutDepth::Auto ? job.options.outDepth : layer.kind.type;
    return frameFootprint(path, type, layer.image.depth, static_cast<double>(layer.image.width) * layer.image.height,
                          extra, job.options.sequence);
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
    const StageClock clock(Stage::Render);
    if (!layer.damage.empty()) {
        job.notes.add(layer.damage, "warning");
    }
    for (const std::string& note : layer.notes) {
        job.notes.add(note);
    }
    const long long dsWidth = (layer.image.width + options.downsampleX - 1) / options.downsampleX;
    const long long dsHeight = (layer.image.height + options.downsampleY - 1) / options.downsampleY;
    checkOutputHolds(path, dsWidth, dsHeight);
    FrameResult result{path, {}, {}, {}};
    try {
        // Handing the layer over copies it into the host's world: it can run out of memory as the render can.
        job.session.setLayer(layer.image);
        job.session.setDownsample(options.downsampleX, options.downsampleY);
        job.session.setLowQuality(options.lowQuality);
        job.session.setControls(options.controls, options.startPoint);
        // The result's size is known before it is rendered: one the format or the memory cannot hold is
        // refused first.
        const PF_LRect whole = job.session.prepare(time);
        const long long width = static_cast<long long>(whole.right) - whole.left;
        const long long height = static_cast<long long>(whole.bottom) - whole.top;
        checkOutputHolds(path, width, height);
        FrameFootprint footprint = footprintOf(job, layer, path);
        footprint.layerDsPixels = static_cast<double>(dsWidth) * static_cast<double>(dsHeight);
        footprint.outputPixels = static_cast<double>(width) * static_cast<double>(height);
        refuseBeyondMemory(footprint, "its " + std::to_string(width) + " x " + std::to_string(height) +
                                          " pixel result would need");
        result.frame = job.session.renderPrepared();
        job.session.releaseLayer();
    } catch (const std::bad_alloc&) {
        throw RenderFailure("cannot render '" + path + "' from a " + std::to_string(layer.image.width) + " x " +
                            std::to_string(layer.image.height) + " pixel layer: out of memory");
    } catch (const RenderFailure& e) {
        throw RenderFailure("cannot render '" + path + "' from a " + std::to_string(layer.image.width) + " x " +
                            std::to_string(layer.image.height) + " pixel layer: " + e.what());
    }
    result.placement = placementOf(result.frame, layer.kind, options.downsampleX, options.downsampleY);
    result.kind.type = options.outDepth != OutDepth::Auto ? options.outDepth : layer.kind.type;
    result.kind.compression = options.compression;
    result.kind.attributes = layer.kind.attributes;
    result.kind.channelNames = layer.kind.channelNames;
    // Extra channels are the full-resolution layer's; at a downsampling they no longer match its pixels.
    if (options.downsampleX == 1 && options.downsampleY == 1) {
        result.kind.extra = layer.kind.extra;
    } else if (layer.kind.extra) {
        job.notes.add("the input's extra channels are left out at a downsampled render");
    }
    result.kind.layerX = layer.kind.dataX;
    result.kind.layerY = layer.kind.dataY;
    if (options.verbose) {
        printRect(job.out, result.placement, result.frame.image);
    }
    return result;
}

std::vector<std::string> writeFrame(const FrameResult& result, AlphaMode alpha)
{
    return writeResultFile(result.path, result.frame.image, result.placement, alpha, result.kind);
}

// Refuses, before anything is rendered, any output frame of `frames` that is one of their input files, by name
// or through links. A chunk looks at its own frames only, so its start does not grow with the sequence; the
// whole sequence is checked where it runs as one (a run without --chunk, or undulon-farm's check).
void refuseOverwritingInputs(const FrameRange& frames, const FramePattern& in, const FramePattern& out)
{
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (long long n = frames.first; n <= frames.last; ++n) {
        struct stat st{};
        if (::stat(framePath(in, n).c_str(), &st) == 0) {
            inputs.insert({st.st_dev, st.st_ino});
        }
        if (!in.present) {
            break;
        }
    }
    for (long long n = frames.first; n <= frames.last; ++n) {
        const std::string path = framePath(out, n);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}) != 0) {
            throw UsageError("output '" + path + "' is an input file; refusing to write over it");
        }
        if (!out.present) {
            break;
        }
    }
}

// --check: every input a render of `frames` reads is there (with --skip-existing, only those of frames whose
// output does not exist yet), and so is the plug-in's file.
void checkFilesToRead(const RenderOptions& options, const FramePattern& in, const FramePattern& out,
                      const FrameRange& frames, const std::string& plugin)
{
    struct stat st{};
    if (::stat(plugin.c_str(), &st) != 0) {
        throw RenderFailure("cannot load the plug-in '" + plugin + "': " + std::strerror(errno));
    }
    if (!in.present) {
        checkInputFile(in.original);
        return;
    }
    for (long long n = frames.first; n <= frames.last; ++n) {
        if (!options.skipExisting || ::stat(framePath(out, n).c_str(), &st) != 0) {
            checkInputFile(framePath(in, n));
        }
    }
}

// Renders `frames` (in order) at `fps`. Counts each frame written.
void renderSequence(const RenderJob& job, const FramePattern& inputPattern, const FramePattern& outputPattern,
                    const Rational& fps, const std::vector<long long>& frames, long long& written, std::FILE* err)
{
    const RenderOptions& options = job.options;
    std::shared_ptr<const LayerFile> still;
    if (!inputPattern.present) {
        still = std::make_shared<const LayerFile>(
            readInput(job, inputPattern.original, framePath(outputPattern, frames.front())));
    }
    auto readFrame = [&job, &inputPattern, &outputPattern, still](long long n) -> std::shared_ptr<const LayerFile> {
        if (still) {
            return still;
        }
        return std::make_shared<const LayerFile>(readInput(job, framePath(inputPattern, n), framePath(outputPattern, n)));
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
    // Where an interruption stops the run: the first frame not yet finished (frames this run skipped are
    // finished files too).
    auto stoppedAt = [first = frames.front()](long long n) {
        setInterruptionMessage("interrupted at frame " + std::to_string(n) + "; " +
                               (n == first ? std::string("no frame is finished")
                                           : "frames " + std::to_string(first) + " to " + std::to_string(n - 1) +
                                                 " are finished"));
    };
    stoppedAt(frames.front());
    for (int i = 0; i < total; ++i) {
        const long long n = frames[static_cast<std::size_t>(i)];
        const std::shared_ptr<const LayerFile> layer = nextLayer.get();
        if (i + 1 < total) {
            nextLayer = std::async(std::launch::async, readFrame, frames[static_cast<std::size_t>(i) + 1]);
        }
        auto result = std::make_shared<FrameResult>(
            renderFrame(job, *layer, hostTimeOfFrame(n, fps), framePath(outputPattern, n)));
        if (writing.valid()) {
            for (const std::string& note : writing.get()) {
                job.notes.add(note);
            }
            ++written;
            stoppedAt(n);
            progress.frameDone(i);
        }
        writing = std::async(std::launch::async, [result, alpha = options.alpha] { return writeFrame(*result, alpha); });
    }
    for (const std::string& note : writing.get()) {
        job.notes.add(note);
    }
    ++written;
    stoppedAt(frames.back() + 1);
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
    checkOutputFormat(framePath(outputPattern, options.firstFrame), options.compression);
    // OpenCL renders float whatever the file's depth; the output keeps the file's kind all the same.
    const int depth = options.device == Device::OpenCl ? 32 : options.depth;
    const std::string plugin = options.pluginPath.empty() ? PluginSession::builtPluginPath() : options.pluginPath;
    Notes notes(err);

    if (!options.sequence) {
        refuseOverwritingInputs({options.firstFrame, options.lastFrame}, inputPattern, outputPattern);
        // The names as the file system sees them (an escaped \# is a plain #).
        const std::string& input = inputPattern.original;
        const std::string& output = outputPattern.original;
        const HostTime time = hostTimeAt(options.time);
        if (options.checkOnly) {
            checkFilesToRead(options, inputPattern, outputPattern, {0, 0}, plugin);
            return 0;
        }
        setInterruptionMessage("interrupted; '" + output + "' is not written");
        if (options.verbose && !holdsExactly(time, options.time)) {
            notes.add("--time: the host's units do not hold it exactly; rendered at " +
                      std::to_string(time.currentTime) + "/" + std::to_string(time.timeScale) + " s");
        }
        const LayerFile layer = [&] {
            const StageClock clock(Stage::Read);
            return readLayerFile(input, depth, options.alpha, readPlan(options, output));
        }();
        PluginSession session = loadPlugin(plugin, options.device);
        const RenderJob job{options, session, depth, out, notes};
        for (const std::string& note : writeFrame(renderFrame(job, layer, time, output), options.alpha)) {
            notes.add(note);
        }
        return 0;
    }

    // The rate is chosen for the whole sequence, so every chunk times frame n alike; frames start at 0, so a
    // rate that holds the last frame holds every one, and no time needs to be built before it is rendered.
    const Rational fps = sequenceRate(options.fps, options.lastFrame);
    SequenceTask task = planShare(options, processEnvironment);
    if (!task.note.empty()) {
        notes.add(task.note);
    }
    refuseOverwritingInputs(task.share, inputPattern, outputPattern);
    if (options.checkOnly) {
        checkFilesToRead(options, inputPattern, outputPattern, task.share, plugin);
        return 0;
    }
    listFramesToRender(task, options, outputPattern);
    SequenceOutcome outcome;
    auto summary = [&] { std::fprintf(out, "%s\n", sequenceSummary(options, task, outcome).c_str()); };
    if (task.frames.empty()) {
        summary();
        return 0;
    }
    PluginSession session = loadPlugin(plugin, options.device);
    outcome.threads = options.device == Device::Cpu ? session.renderThreads() : 0;
    const RenderJob job{options, session, depth, out, notes};
    try {
        renderSequence(job, inputPattern, outputPattern, fps, task.frames, outcome.rendered, err);
    } catch (...) {
        outcome.failed = 1;
        summary();
        throw;
    }
    summary();
    return 0;
}

}  // namespace

int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    // What the run works on, for a failure no step names itself.
    std::string subject;
    try {
        const RenderOptions options = parseRenderOptions(args);
        subject = !options.demoDir.empty() ? " while rendering the demo into '" + options.demoDir + "'"
                                           : " while rendering '" + options.input + "' into '" + options.output + "'";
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
        std::fprintf(err, "undulon-render: out of memory%s\n", subject.c_str());
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        std::fprintf(err, "undulon-render: %s\n", e.what());
        return EXIT_FAILED;
    }
}

}  // namespace udn::render
