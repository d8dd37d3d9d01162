// The renderer's command line: one option per effect control, the host settings, the output file's kind,
// sequences and the demo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "renderer/sequence/FrameChunk.h"
#include "renderer/session/HostTimes.h"

namespace udn::render {

enum class Device { Cpu, OpenCl };
enum class AlphaMode { Auto, Straight, Premultiplied };
// The output file's sample type; Auto keeps the input file's.
enum class OutDepth { Auto, Uint8, Uint16, Half, Float };

// One control value as the host stores it: popup choice numbers, degrees, percent, 0 or 1 for checkboxes.
struct ControlSetting {
    int index;     // the control's parameter index
    double value;
};

struct RenderOptions {
    std::string input;
    std::string output;
    std::string demoDir;     // set by --demo; no INPUT or OUTPUT then
    std::string pluginPath;  // --plugin; empty means the module built with this renderer

    // Controls given on the command line, in the order given; the others keep the plug-in's defaults.
    std::vector<ControlSetting> controls;
    // Full-resolution layer pixels; unset means the layer centre.
    std::optional<std::pair<double, double>> startPoint;

    Rational time;  // --time, seconds
    bool timeGiven = false;
    int downsampleX = 1;
    int downsampleY = 1;
    bool lowQuality = false;
    int depth = 0;  // 8, 16 or 32; 0 takes it from the input file
    Device device = Device::Cpu;
    AlphaMode alpha = AlphaMode::Auto;
    OutDepth outDepth = OutDepth::Auto;
    std::string compression;  // empty: the format's default

    bool sequence = false;  // --frames given
    long long firstFrame = 0;
    long long lastFrame = 0;
    Rational fps{24, 1, 0};
    std::optional<Chunk> chunk;  // --chunk K/N
    bool slurmChunk = false;     // --chunk slurm: the chunk named by the Slurm job array's variables
    bool skipExisting = false;   // --skip-existing

    bool checkOnly = false;  // --check: validate everything a render needs, render nothing
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. Throws UsageError naming the option and value at fault.
RenderOptions parseRenderOptions(const std::vector<std::string>& args);

// The controls' own command-line spelling of one setting, e.g. "wave-type=square", for file names.
std::string describeSetting(const ControlSetting& setting);

// `formats` lists the writable image formats, one line, appended to the help.
std::string usageText(const std::string& formats);

}  // namespace udn::render
