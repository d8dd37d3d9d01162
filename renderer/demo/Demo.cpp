// The showcase renders of the demo.
#include "renderer/demo/Demo.h"

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "renderer/demo/ContactSheet.h"
#include "renderer/demo/DemoPicture.h"
#include "renderer/sequence/FramePattern.h"
#include "renderer/files/ImageFiles.h"
#include "renderer/session/PluginSession.h"
#include "renderer/sequence/Progress.h"
#include "renderer/RenderErrors.h"
#include "renderer/session/HostTimes.h"

namespace udn::render {
namespace {

// Each still is a list of options as a user would type them; the file name is made from the same settings.
const std::vector<std::vector<std::string>>& showcase()
{
    // Built once, on the first call. The order matters: a still's position gives its file number
    // and its cell on the contact sheet. Changing a setting also changes the file name, and a
    // still written earlier under the old name stays in the folder.
    static const std::vector<std::vector<std::string>> stills = {
        {"--wave-type", "sine", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "square", "--wave-height", "8", "--wave-width", "60"},
        {"--wave-type", "triangle", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "sawtooth", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "circle", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "semicircle", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "uncircle", "--wave-height", "12", "--wave-width", "60"},
        {"--wave-type", "noise", "--wave-height", "12", "--wave-width", "30"},
        {"--wave-type", "smooth-noise", "--wave-height", "12", "--wave-width", "30"},
        {"--direction", "45", "--wave-height", "16", "--wave-width", "80", "--pinning", "all-edges"},
        {"--pinning", "start-point", "--falloff-start", "30", "--falloff-length", "90", "--wave-height", "14",
         "--show-falloff"},
        // Waves higher than the transparent border, so the edge rules reach into the picture.
        {"--edge-pixels", "mirror", "--wave-height", "60", "--wave-width", "160"},
        {"--edge-pixels", "wrap-around", "--wave-height", "60", "--wave-width", "160"},
    };
    return stills;
}

// 24 frames at 24 per second make one second of motion, with frame times from 0 to 23/24 s.
constexpr int SEQUENCE_FRAMES = 24;
constexpr int SEQUENCE_FPS = 24;
const std::vector<std::string> SEQUENCE_SETTINGS = {"--wave-height", "12", "--wave-width", "80", "--pinning",
                                                    "start-point", "--falloff-length", "120"};

// Goes through the program's own option parser, so the demo's settings follow the same rules as
// typed ones. The list is copied first because the two positional arguments must not end up in the
// shared showcase. Callers use only the controls and the start point of the result.
RenderOptions parseSettings(const std::vector<std::string>& settings)
{
    std::vector<std::string> args = settings;
    args.push_back("-");  // stand-ins for INPUT and OUTPUT
    args.push_back("-");
    return parseRenderOptions(args);
}

// Joins the described controls with underscores, in the order the parser holds them. Those
// underscores are also where the contact sheet may break a label. Without controls the name is
// empty; the number put in front by runDemo keeps names distinct.
std::string nameOf(const RenderOptions& options)
{
    std::string name;
    for (const ControlSetting& setting : options.controls) {
        name += (name.empty() ? "" : "_") + describeSetting(setting);
    }
    return name;
}

// What marks a file as the demo's own (its Software attribute): the demo replaces only such files, so that a
// user's own input.png or contact_sheet.png in the folder is never written over.
constexpr const char* DEMO_MARK = "undulon-render --demo";

// Every file the demo writes must be given this kind: a file written without it would lack the
// mark, and the next run into the same folder would be refused. Changing the mark has the same
// effect on folders made before the change.
OutputKind demoKind()
{
    auto attributes = std::make_shared<OIIO::ParamValueList>();
    attributes->push_back(OIIO::ParamValue("Software", OIIO::ustring(DEMO_MARK)));
    OutputKind kind;
    kind.attributes = attributes;
    return kind;
}

// Before anything is written: every file the demo would replace is one it wrote before.
void refuseReplacingOthers(const std::string& dir, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as present and goes on to the check below.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            continue;
        }
        std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
        // A file that does not open as an image, or that has no Software attribute, counts as
        // someone else's.
        const bool ours = in && in->spec().get_string_attribute("Software") == DEMO_MARK;
        // Fetching the message clears it, so a failed open above does not leave an error pending
        // in OpenImageIO.
        OIIO::geterror();
        if (!ours) {
            throw RenderFailure("the demo folder '" + dir + "' already holds '" + path +
                                "', which the demo did not write; name a new folder (the demo replaces only "
                                "its own files)");
        }
    }
}

// The origin is the result's top left corner in layer pixels, negative where the effect grew past
// the layer. Right and bottom serve as width and height, which holds for a layer rectangle
// starting at 0, 0.
ResultPlacement placementOf(const RenderedFrame& frame)
{
    ResultPlacement placement;
    placement.originX = frame.rect.left;
    placement.originY = frame.rect.top;
    placement.layerWidth = frame.layerRect.right;
    placement.layerHeight = frame.layerRect.bottom;
    return placement;
}

}  // namespace

// Works out all output names first, checks them against the folder, and only then writes the input
// picture, the stills, the sequence and the contact sheet. A failure on the way throws and leaves
// the files already written in place.
DemoSummary runDemo(const std::string& dir, const std::string& pluginPath, std::FILE* log)
{
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir) / "sequence", error);
    if (error) {
        throw RenderFailure("cannot make the demo folder '" + dir + "': " + error.message());
    }
    const std::string folder = std::filesystem::path(dir).string() + "/";
    const FramePattern pattern = parseFramePattern(folder + "sequence/wave_####.png");
    std::vector<std::string> stillNames;
    for (const std::vector<std::string>& settings : showcase()) {
        char prefix[16];
        // The count before the push makes numbers start at 1, giving "01_", "02_" and so on; two
        // digits keep up to 99 stills in order when sorted by name.
        std::snprintf(prefix, sizeof prefix, "%02zu_", stillNames.size() + 1);
        stillNames.push_back(prefix + nameOf(parseSettings(settings)));
    }
    // This list must name each file written further down. An output added below but not here would
    // replace an existing file without the ownership check.
    std::vector<std::string> written = {folder + "input.png", folder + "contact_sheet.png"};
    for (const std::string& name : stillNames) {
        written.push_back(folder + name + ".png");
    }
    for (int n = 0; n < SEQUENCE_FRAMES; ++n) {
        written.push_back(framePath(pattern, n));
    }
    refuseReplacingOthers(dir, written);
    const OutputKind kind = demoKind();

    const HostImage picture = makeDemoPicture();
    writeResultFile(folder + "input.png", picture, {0, 0, picture.width, picture.height}, AlphaMode::Straight,
                    kind);

    DemoSummary summary;
    std::vector<SheetEntry> sheet;
    // The index ties each showcase entry to the name computed for it above, so both loops must
    // walk the list in the same order.
    for (std::size_t still = 0; still < showcase().size(); ++still) {
        const RenderOptions options = parseSettings(showcase()[still]);
        // A fresh session per still, so every control not named keeps its default.
        PluginSession session(pluginPath, Device::Cpu);
        session.setLayer(picture);
        session.setControls(options.controls, options.startPoint);
        // Stills are taken at time 0 (0/1 s), so they differ by their settings and not by the
        // wave's movement.
        const RenderedFrame frame = session.render(hostTimeAt({0, 1}));
        const std::string& name = stillNames[still];
        writeResultFile(folder + name + ".png", frame.image, placementOf(frame), AlphaMode::Straight, kind);
        std::fprintf(log, "still %s.png\n", name.c_str());
        // The rendered images stay in memory until the contact sheet is composed after the
        // sequence.
        sheet.push_back({name, frame.image, frame.rect});
        ++summary.stills;
    }

    const RenderOptions motion = parseSettings(SEQUENCE_SETTINGS);
    // Unlike the stills, all frames share one session: layer and controls are set once and only
    // the time changes.
    PluginSession session(pluginPath, Device::Cpu);
    session.setLayer(picture);
    session.setControls(motion.controls, motion.startPoint);
    SequenceProgress progress(log, SEQUENCE_FRAMES, isatty(fileno(log)) != 0);
    for (int n = 0; n < SEQUENCE_FRAMES; ++n) {
        // The rate is the fraction 24/1, so frame 12 is rendered at half a second.
        const RenderedFrame frame = session.render(hostTimeOfFrame(n, {SEQUENCE_FPS, 1}));
        writeResultFile(framePath(pattern, n), frame.image, placementOf(frame), AlphaMode::Straight, kind);
        progress.frameDone(n + 1);
        ++summary.frames;
    }

    summary.contactSheet = folder + "contact_sheet.png";
    // A margin of 40 shows up to 40 pixels of growth around the layer, and 4 columns put the 13
    // stills in 4 rows, the last holding one.
    writeContactSheet(summary.contactSheet, sheet, picture.width, picture.height, 40, 4, kind);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

}  // namespace udn::render
