// Command-line parsing: one table row per effect control, then the host settings.
#include "tools/render/RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

struct Choice {
    const char* word;
    int value;  // the popup choice number, or 0 / 1 for a checkbox
};

enum class Kind { Choices, Number, Integer, Flag };

struct ControlOption {
    const char* name;
    int index;
    Kind kind;
    std::vector<Choice> choices;  // Choices only
    double min = 0;               // Number and Integer: the control's valid range, as a host enforces it
    double max = 0;
};

// Angles and points travel to the host as 16.16 fixed point, which holds up to ±32767.
constexpr double ANGLE_LIMIT = 32767;

const std::vector<ControlOption>& controlOptions()
{
    static const std::vector<ControlOption> rows = {
        {"wave-type", 1, Kind::Choices,
         {{"sine", 1}, {"square", 2}, {"triangle", 3}, {"sawtooth", 4}, {"circle", 5}, {"semicircle", 6},
          {"uncircle", 7}, {"noise", 8}, {"smooth-noise", 9}}},
        {"wave-height", 2, Kind::Number, {}, -10000, 10000},
        {"wave-width", 3, Kind::Number, {}, 1, 10000},
        {"direction", 4, Kind::Number, {}, -ANGLE_LIMIT, ANGLE_LIMIT},
        {"wave-speed", 5, Kind::Number, {}, -100, 100},
        // Choice numbers count the menu's separator lines, which take numbers of their own.
        {"pinning", 6, Kind::Choices,
         {{"none", 1}, {"all-edges", 2}, {"center", 3}, {"left-edge", 5}, {"top-edge", 6}, {"right-edge", 7},
          {"bottom-edge", 8}, {"horizontal-edges", 10}, {"vertical-edges", 11}, {"start-line", 13},
          {"start-line-both-sides", 14}, {"start-point", 15}}},
        {"phase", 7, Kind::Number, {}, -ANGLE_LIMIT, ANGLE_LIMIT},
        {"antialiasing", 8, Kind::Choices, {{"low", 1}, {"medium", 2}, {"high", 3}}},
        {"falloff-start", 11, Kind::Number, {}, 0, 30000},
        {"falloff-length", 12, Kind::Number, {}, 0, 30000},
        {"falloff-curve", 13, Kind::Choices, {{"linear", 1}, {"smooth", 2}, {"ease-in", 3}, {"ease-out", 4}}},
        {"pin-strength", 14, Kind::Number, {}, 0, 100},
        {"invert-falloff", 15, Kind::Flag, {}},
        {"falloff-direction", 17, Kind::Number, {}, -ANGLE_LIMIT, ANGLE_LIMIT},
        {"show-falloff", 18, Kind::Flag, {}},
        {"edge-pixels", 21, Kind::Choices,
         {{"transparent", 1}, {"repeat", 2}, {"mirror", 3}, {"wrap-around", 4}}},
        {"expand-layer-bounds", 22, Kind::Choices, {{"on", 1}, {"off", 0}}},
        {"sampling", 23, Kind::Choices, {{"bilinear", 1}, {"bicubic", 2}}},
        {"random-seed", 24, Kind::Integer, {}, 0, 100000},
    };
    return rows;
}

std::string formatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

double parseNumber(const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    return value;
}

long long parseInteger(const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    return value;
}

void checkRange(const std::string& option, double value, double min, double max)
{
    if (value < min || value > max) {
        throw UsageError(option + ": " + formatNumber(value) + " is outside " + formatNumber(min) + " to " +
                         formatNumber(max));
    }
}

// "A,B" into two parts; anything else is an error.
std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& text, char sep)
{
    const std::size_t at = text.find(sep);
    if (at == std::string::npos || text.find(sep, at + 1) != std::string::npos) {
        throw UsageError(option + ": '" + text + "' is not of the form A" + sep + "B");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// A plain decimal such as "-2.25", kept exact as a fraction.
Rational parseDecimal(const std::string& option, const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t num = 0;
    std::int64_t den = 1;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9') {
            throw UsageError(option + ": '" + text + "' is not a decimal number");
        }
        digits = true;
        if (num > 100000000000LL || (point && den >= 1000000000LL)) {
            throw UsageError(option + ": '" + text + "' has too many digits");
        }
        num = num * 10 + (ch - '0');
        if (point) {
            den *= 10;
        }
    }
    if (!digits) {
        throw UsageError(option + ": '" + text + "' is not a decimal number");
    }
    std::int64_t a = num;
    std::int64_t b = den;
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    const std::int64_t g = a == 0 ? 1 : a;
    return {(negative ? -num : num) / g, den / g};
}

const ControlOption* findControl(const std::string& name)
{
    for (const ControlOption& row : controlOptions()) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

std::string choiceList(const ControlOption& row)
{
    std::string list;
    for (const Choice& choice : row.choices) {
        list += (list.empty() ? "" : ", ") + std::string(choice.word);
    }
    return list;
}

void addControl(RenderOptions& options, const ControlOption& row, const std::string& option,
                const std::string& value)
{
    switch (row.kind) {
        case Kind::Flag:
            options.controls.push_back({row.index, 1});
            return;
        case Kind::Choices:
            for (const Choice& choice : row.choices) {
                if (value == choice.word) {
                    options.controls.push_back({row.index, static_cast<double>(choice.value)});
                    return;
                }
            }
            throw UsageError(option + ": unknown value '" + value + "' (one of " + choiceList(row) + ")");
        case Kind::Integer: {
            const long long n = parseInteger(option, value);
            checkRange(option, static_cast<double>(n), row.min, row.max);
            options.controls.push_back({row.index, static_cast<double>(n)});
            return;
        }
        case Kind::Number: {
            const double n = parseNumber(option, value);
            checkRange(option, n, row.min, row.max);
            options.controls.push_back({row.index, n});
            // A falloff direction only counts with Custom Falloff Direction on.
            if (row.index == 17) {
                options.controls.push_back({CUSTOM_FALLOFF_DIRECTION_INDEX, 1});
            }
            return;
        }
    }
}

int parseDownsampleFactor(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    checkRange(option, static_cast<double>(n), 1, 256);
    return static_cast<int>(n);
}

long long parseFrame(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    checkRange(option, static_cast<double>(n), 0, 9999999);
    return n;
}

}  // namespace

RenderOptions parseRenderOptions(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            }
            positional.push_back(arg);
            continue;
        }
        if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name.rfind("--", 0) != 0) {
            throw UsageError("unknown option '" + arg + "'");
        }
        const std::string key = name.substr(2);
        const ControlOption* control = findControl(key);
        const bool isFlag = control != nullptr && control->kind == Kind::Flag;
        static const char* const knownHostOptions[] = {"start-point", "time", "downsample", "quality", "depth",
                                                       "device", "alpha", "frames", "fps", "demo", "plugin"};
        bool known = control != nullptr;
        for (const char* hostOption : knownHostOptions) {
            known = known || key == hostOption;
        }
        if (!known) {
            throw UsageError("unknown option '" + name + "'");
        }
        if (isFlag) {
            if (inlineValue) {
                throw UsageError(name + " takes no value");
            }
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) {
                throw UsageError(name + " needs a value");
            }
            value = args[++i];
        }

        if (control != nullptr) {
            addControl(options, *control, name, value);
        } else if (key == "start-point") {
            const auto [x, y] = splitPair(name, value, ',');
            const double px = parseNumber(name, x);
            const double py = parseNumber(name, y);
            // The host keeps points as 16.16 fixed point.
            checkRange(name, px, -ANGLE_LIMIT, ANGLE_LIMIT);
            checkRange(name, py, -ANGLE_LIMIT, ANGLE_LIMIT);
            options.startPoint = std::make_pair(px, py);
        } else if (key == "time") {
            options.time = parseDecimal(name, value);
            options.timeGiven = true;
        } else if (key == "downsample") {
            if (value.find(',') != std::string::npos) {
                const auto [x, y] = splitPair(name, value, ',');
                options.downsampleX = parseDownsampleFactor(name, x);
                options.downsampleY = parseDownsampleFactor(name, y);
            } else {
                options.downsampleX = options.downsampleY = parseDownsampleFactor(name, value);
            }
        } else if (key == "quality") {
            if (value != "high" && value != "low") {
                throw UsageError(name + ": unknown value '" + value + "' (one of high, low)");
            }
            options.lowQuality = value == "low";
        } else if (key == "depth") {
            if (value != "8" && value != "16" && value != "32") {
                throw UsageError(name + ": unknown value '" + value + "' (one of 8, 16, 32)");
            }
            options.depth = std::atoi(value.c_str());
        } else if (key == "device") {
            if (value != "cpu" && value != "opencl") {
                throw UsageError(name + ": unknown value '" + value + "' (one of cpu, opencl)");
            }
            options.device = value == "cpu" ? Device::Cpu : Device::OpenCl;
        } else if (key == "alpha") {
            if (value == "auto") {
                options.alpha = AlphaMode::Auto;
            } else if (value == "straight") {
                options.alpha = AlphaMode::Straight;
            } else if (value == "premultiplied") {
                options.alpha = AlphaMode::Premultiplied;
            } else {
                throw UsageError(name + ": unknown value '" + value + "' (one of auto, straight, premultiplied)");
            }
        } else if (key == "frames") {
            const std::size_t dash = value.find('-', 1);
            if (dash == std::string::npos) {
                options.firstFrame = options.lastFrame = parseFrame(name, value);
            } else {
                options.firstFrame = parseFrame(name, value.substr(0, dash));
                options.lastFrame = parseFrame(name, value.substr(dash + 1));
            }
            if (options.lastFrame < options.firstFrame) {
                throw UsageError(name + ": '" + value + "' ends before it starts");
            }
            options.sequence = true;
        } else if (key == "fps") {
            options.fps = parseDecimal(name, value);
            if (options.fps.num <= 0 || options.fps.num > 1000 * options.fps.den) {
                throw UsageError(name + ": " + value + " is outside 0 (exclusive) to 1000");
            }
        } else if (key == "demo") {
            options.demoDir = value;
        } else if (key == "plugin") {
            options.pluginPath = value;
        }
    }

    if (options.help) {
        return options;
    }
    if (!options.demoDir.empty()) {
        if (!positional.empty()) {
            throw UsageError("--demo takes no INPUT or OUTPUT");
        }
        return options;
    }
    if (positional.size() != 2) {
        throw UsageError(positional.size() < 2 ? "INPUT and OUTPUT are required"
                                               : "unexpected argument '" + positional[2] + "'");
    }
    options.input = positional[0];
    options.output = positional[1];
    if (options.sequence && options.timeGiven) {
        throw UsageError("--time cannot be combined with --frames (frame N is at N / fps seconds)");
    }
    return options;
}

std::string describeSetting(const ControlSetting& setting)
{
    for (const ControlOption& row : controlOptions()) {
        if (row.index != setting.index) {
            continue;
        }
        switch (row.kind) {
            case Kind::Flag:
                return row.name;
            case Kind::Choices:
                for (const Choice& choice : row.choices) {
                    if (choice.value == static_cast<int>(setting.value)) {
                        return std::string(row.name) + "-" + choice.word;
                    }
                }
                break;
            case Kind::Number:
            case Kind::Integer:
                return std::string(row.name) + "-" + formatNumber(setting.value);
        }
    }
    if (setting.index == CUSTOM_FALLOFF_DIRECTION_INDEX) {
        return setting.value != 0 ? "custom-falloff-direction" : "custom-falloff-direction-off";
    }
    return "control" + std::to_string(setting.index) + "-" + formatNumber(setting.value);
}

std::string usageText()
{
    return R"(usage: undulon-render [OPTIONS] INPUT OUTPUT
       undulon-render --demo DIR

Renders INPUT (the layer at full resolution) through the Undulon plug-in into OUTPUT, which holds the
effect's whole result rectangle. Options default to the effect's own defaults.

Effect controls:
  --wave-type sine|square|triangle|sawtooth|circle|semicircle|uncircle|noise|smooth-noise
  --wave-height PX   --wave-width PX   --direction DEG   --wave-speed CYCLES_PER_S   --phase DEG
  --pinning none|all-edges|center|left-edge|top-edge|right-edge|bottom-edge|horizontal-edges|
            vertical-edges|start-line|start-line-both-sides|start-point
  --antialiasing low|medium|high
  --start-point X,Y          full-resolution layer pixels (default: the layer centre)
  --falloff-start PX   --falloff-length PX   --falloff-curve linear|smooth|ease-in|ease-out
  --pin-strength PERCENT   --invert-falloff   --falloff-direction DEG (turns Custom Falloff Direction on)
  --show-falloff   --edge-pixels transparent|repeat|mirror|wrap-around   --expand-layer-bounds on|off
  --sampling bilinear|bicubic   --random-seed N

Host settings:
  --time SECONDS             render time (default 0)
  --downsample N | X,Y       1 = full resolution, 2 = half, ...
  --quality high|low
  --depth 8|16|32            default: 8-bit files 8, 16-bit files 16, others 32
  --device cpu|opencl
  --alpha auto|straight|premultiplied   the files' alpha convention (auto: EXR premultiplied, PNG straight)
  --frames A-B  --fps F      a sequence (fps 24 unless given); OUTPUT, and INPUT if it is one, holds #
                             or %04d for the frame number; frame N renders at N / fps seconds
  --plugin PATH              the plug-in module to load (default: the one built with this program)
  -v, --verbose              print the output rectangle as "rect L T R B"
  --demo DIR                 render the built-in showcase and contact sheet into DIR
)";
}

}  // namespace udn::render
