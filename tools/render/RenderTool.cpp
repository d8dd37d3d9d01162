// The renderer's program logic: single frames and sequences.
#include "tools/render/RenderTool.h"

#include <unistd.h>

#include <limits>
#include <memory>

#include "tools/render/Demo.h"
#include "tools/render/FramePattern.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Progress.h"
#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

constexpr std::int64_t LONG_MAX_32 = std::numeric_limits<A_long>::max();

void printRect(std::FILE* out, const PF_LRect& r)
{
    std::fprintf(out, "rect %d %d %d %d\n", static_cast<int>(r.left), static_cast<int>(r.top),
                 static_cast<int>(r.right), static_cast<int>(r.bottom));
    std::fflush(out);
}

void renderOne(PluginSession& session, const RenderOptions& options, const LayerFile& layer,
               const HostTime& time, const std::string& outputPath, std::FILE* out)
{
    session.setLayer(layer.image);
    session.setDownsample(options.downsampleX, options.downsampleY);
    session.setLowQuality(options.lowQuality);
    session.setControls(options.controls, options.startPoint);
    const RenderedFrame frame = session.render(time);
    ResultPlacement placement;
    placement.originX = frame.rect.left;
    placement.originY = frame.rect.top;
    placement.layerWidth = frame.layerRect.right - frame.layerRect.left;
    placement.layerHeight = frame.layerRect.bottom - frame.layerRect.top;
    writeResultFile(outputPath, frame.image, placement, options.alpha);
    if (options.verbose) {
        printRect(out, frame.rect);
    }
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
    // Checked before any rendering, so a misspelt extension costs nothing.
    checkOutputFormat(framePath(outputPattern, options.firstFrame));
    // OpenCL renders float whatever the file's depth.
    const int depth = options.device == Device::OpenCl ? 32 : options.depth;
    const std::string plugin = options.pluginPath.empty() ? PluginSession::builtPluginPath() : options.pluginPath;

    if (!options.sequence) {
        const HostTime time = hostTimeAt(options.time);
        const LayerFile layer = readLayerFile(options.input, depth, options.alpha);
        PluginSession session(plugin, options.device);
        renderOne(session, options, layer, time, options.output, out);
        return 0;
    }

    // Times are checked for every frame before the first is rendered.
    std::vector<HostTime> times;
    for (long long n = options.firstFrame; n <= options.lastFrame; ++n) {
        times.push_back(hostTimeOfFrame(n, options.fps));
    }
    std::unique_ptr<LayerFile> still;
    if (!inputPattern.present) {
        still = std::make_unique<LayerFile>(readLayerFile(options.input, depth, options.alpha));
    }
    PluginSession session(plugin, options.device);
    const int total = static_cast<int>(times.size());
    SequenceProgress progress(err, total, isatty(fileno(err)) != 0);
    for (int i = 0; i < total; ++i) {
        const long long n = options.firstFrame + i;
        if (still) {
            renderOne(session, options, *still, times[static_cast<std::size_t>(i)], framePath(outputPattern, n), out);
        } else {
            const LayerFile layer = readLayerFile(framePath(inputPattern, n), depth, options.alpha);
            renderOne(session, options, layer, times[static_cast<std::size_t>(i)], framePath(outputPattern, n), out);
        }
        progress.frameDone(i + 1);
    }
    progress.finish();
    return 0;
}

}  // namespace

HostTime hostTimeAt(const Rational& seconds)
{
    if (seconds.num > LONG_MAX_32 || seconds.num < -LONG_MAX_32 ||
        seconds.den > static_cast<std::int64_t>(std::numeric_limits<A_u_long>::max())) {
        throw UsageError("--time: the value does not fit the host's time units");
    }
    // One step is one unit of the scale; a single render has no frame rate of its own.
    return {static_cast<A_long>(seconds.num), 1, static_cast<A_u_long>(seconds.den)};
}

HostTime hostTimeOfFrame(long long frame, const Rational& fps)
{
    // Frame n is at n / fps = n × den / num seconds: the scale is fps's numerator, one frame is den units.
    const std::int64_t units = static_cast<std::int64_t>(frame) * fps.den;
    if (fps.den > LONG_MAX_32 || units > LONG_MAX_32 || units < -LONG_MAX_32 ||
        fps.num > static_cast<std::int64_t>(std::numeric_limits<A_u_long>::max())) {
        throw UsageError("--frames/--fps: frame " + std::to_string(frame) + " does not fit the host's time units");
    }
    return {static_cast<A_long>(units), static_cast<A_long>(fps.den), static_cast<A_u_long>(fps.num)};
}

int runRenderTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    try {
        const RenderOptions options = parseRenderOptions(args);
        if (options.help) {
            std::fputs(usageText().c_str(), out);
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
    } catch (const std::exception& e) {
        std::fprintf(err, "undulon-render: %s\n", e.what());
        return EXIT_FAILED;
    }
}

}  // namespace udn::render
