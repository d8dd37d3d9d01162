// Command-line parsing. The effect's options come from the controls' table (setup/Controls.h): their words,
// choices and valid ranges are written there once; here only the command line's own conventions.
#include "renderer/options/RenderOptions.h"

#include <cstddef>

#include "setup/Controls.h"
#include "renderer/options/OptionValues.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// Angles and points travel to the host as 16.16 fixed point, which holds up to ±32767; the table gives
// angles no range of their own.
constexpr double ANGLE_LIMIT = 32767;

// The last frame number --frames takes: seven digits. The option's help says it, and the farm script takes its
// limit from that line.
#define UDN_LAST_FRAME 9999999
// The # operator takes its argument unexpanded, so UDN_TEXT_OF(UDN_LAST_FRAME) alone would give
// the text "UDN_LAST_FRAME". Going through UDN_NUMBER_TEXT expands the macro first and gives
// "9999999". The macro must stay a bare literal: an expression or a suffix would appear in the
// help as written.
#define UDN_TEXT_OF(x) #x
#define UDN_NUMBER_TEXT(x) UDN_TEXT_OF(x)
constexpr long long LAST_FRAME = UDN_LAST_FRAME;

// Controls whose option is not the table's plain form: the Start Point takes pixels (X,Y), and a falloff
// direction turns Custom Falloff Direction on, so that option is not offered on its own.
bool offeredAsControl(const ControlDef& row)
{
    // A row with a null option has no spelling on the command line, so neither the parser nor the
    // help may build a string from it.
    return row.option != nullptr && row.kind != ControlKind::GroupStart && row.kind != ControlKind::GroupEnd &&
           row.kind != ControlKind::Point && row.index != PARAM_CUSTOM_FALLOFF_DIRECTION;
}

// Expand Layer Bounds, on by default, is a check box that must be switchable off: it takes on|off.
bool takesOnOff(const ControlDef& row)
{
    // A check box that is off by default is a bare flag instead. Parsing, help and describeSetting
    // all ask here, so the three agree on which form a control has.
    return row.kind == ControlKind::Checkbox && row.dephault != 0;
}

double validMin(const ControlDef& row)
{
    // For an angle the table's own limits are ignored in favour of the fixed-point limit; every
    // other kind uses its row.
    return row.kind == ControlKind::Angle ? -ANGLE_LIMIT : row.validMin;
}

double validMax(const ControlDef& row)
{
    return row.kind == ControlKind::Angle ? ANGLE_LIMIT : row.validMax;
}

// Takes the name without its leading "--". Null means either no such row or a row that is not
// offered in the plain form, so the Start Point has to be looked up separately.
const ControlDef* findControl(const std::string& name)
{
    const ControlDef* row = controlByOption(name.c_str());
    return row != nullptr && offeredAsControl(*row) ? row : nullptr;
}

// A popup's option words, separators left out, joined by sep.
std::string choiceWordList(const ControlDef& row, const char* sep)
{
    std::string list;
    // Choice numbers count from 1, as in the stored setting; a number for which choiceText returns
    // false adds neither a word nor a separator.
    for (std::int32_t n = 1; n <= row.numChoices; ++n) {
        char word[64];
        if (choiceText(row.choiceWords, n, word, sizeof word)) {
            list += (list.empty() ? "" : sep) + std::string(word);
        }
    }
    return list;
}


// Turns one option into entries at the end of options.controls. Nothing is merged: an option given
// twice leaves two entries, in command-line order. A value is checked before its entry is added,
// so a refused one leaves no entry behind.
void addControl(RenderOptions& options, const ControlDef& row, const std::string& option,
                const std::string& value)
{
    switch (row.kind) {
        case ControlKind::Checkbox:
            // A bare flag carries no value to look at; parseRenderOptions has already refused one
            // written with '='.
            if (!takesOnOff(row)) {
                options.controls.push_back({row.index, 1});
                return;
            }
            if (value != "on" && value != "off") {
                throw UsageError(option + ": unknown value '" + value + "' (one of on, off)");
            }
            options.controls.push_back({row.index, value == "on" ? 1.0 : 0.0});
            return;
        case ControlKind::Popup: {
            const std::int32_t choice = choiceNumber(row.choiceWords, value.c_str());
            // Zero is the "no such word" answer, which is free because real choices start at 1.
            if (choice == 0) {
                throw UsageError(option + ": unknown value '" + value + "' (one of " + choiceWordList(row, ", ") +
                                 ")");
            }
            options.controls.push_back({row.index, static_cast<double>(choice)});
            return;
        }
        case ControlKind::IntSlider: {
            // Parsed as an integer rather than a decimal, so "2.5" and "1e2" are refused instead
            // of rounded.
            const long long n = parseInteger(option, value);
            checkRange(option, static_cast<double>(n), validMin(row), validMax(row));
            options.controls.push_back({row.index, static_cast<double>(n)});
            return;
        }
        case ControlKind::FloatSlider:
        case ControlKind::Angle: {
            const double n = parseNumber(option, value);
            checkRange(option, n, validMin(row), validMax(row));
            options.controls.push_back({row.index, n});
            // The direction has no effect of its own choosing unless its check box is on, so one
            // option yields two entries: the angle, then the box at 1. offeredAsControl hides the
            // box for this reason.
            if (row.index == PARAM_FALLOFF_DIRECTION) {
                options.controls.push_back({PARAM_CUSTOM_FALLOFF_DIRECTION, 1});
            }
            return;
        }
        // findControl returns none of these kinds, so a call from the parser does not get here;
        // any other call ends in the error below.
        case ControlKind::Point:
        case ControlKind::GroupStart:
        case ControlKind::GroupEnd:
            break;
    }
    throw UsageError("unknown option '" + option + "'");
}

int parseDownsampleFactor(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    // The range check comes before the cast, so the narrowing to int cannot lose digits.
    checkRange(option, static_cast<double>(n), 1, 256);
    return static_cast<int>(n);
}

long long parseFrame(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    // A minus sign passes parseInteger, so "-5" is reported as outside 0 to 9999999, not as a
    // malformed number.
    checkRange(option, static_cast<double>(n), 0, static_cast<double>(LAST_FRAME));
    return n;
}

// The help lines of one control: its option, its values and default, then what it does.
std::string controlHelp(const ControlDef& row)
{
    // Needs a row with an option word, since a string is built from it; usageText picks the rows.
    std::string line = "  --" + std::string(row.option);
    std::string values;
    std::string dephault;
    switch (row.kind) {
        case ControlKind::Popup: {
            values = choiceWordList(row, "|");
            char word[64];
            // A popup's default is stored as a choice number, so it is turned back into the word a
            // user would type.
            choiceText(row.choiceWords, static_cast<std::int32_t>(row.dephault), word, sizeof word);
            dephault = word;
            break;
        }
        case ControlKind::Checkbox:
            // An empty text marks a bare flag, and no value is then printed after the option.
            values = takesOnOff(row) ? "on|off" : "";
            dephault = row.dephault != 0 ? "on" : "off";
            break;
        case ControlKind::Point:
            values = "X,Y";
            dephault = "the layer centre; full-resolution layer pixels";
            break;
        case ControlKind::Angle:
            values = "DEG";
            dephault = formatNumber(row.dephault) + "; " + formatNumber(validMin(row)) + " to " +
                       formatNumber(validMax(row));
            break;
        default:
            // The sliders end up here. They show two ranges: the valid one, which addControl
            // enforces, and the narrower or equal slider range, which is only information.
            values = row.kind == ControlKind::IntSlider ? "N" : (row.percent ? "PERCENT" : "NUMBER");
            dephault = formatNumber(row.dephault) + "; " + formatNumber(validMin(row)) + " to " +
                       formatNumber(validMax(row)) + ", slider " + formatNumber(row.sliderMin) + " to " +
                       formatNumber(row.sliderMax);
            break;
    }
    if (!values.empty()) {
        line += " " + values;
    }
    std::string note = "default " + dephault;
    if (row.index == PARAM_FALLOFF_DIRECTION) {
        note += "; turns Custom Falloff Direction on";
    }
    const std::string help = std::string(30, ' ') + row.help + "\n";
    // Long choice lists get a line of their own for the note.
    if (line.size() >= 30) {
        return line + "\n" + std::string(30, ' ') + note + "\n" + help;
    }
    return line + std::string(30 - line.size(), ' ') + note + "\n" + help;
}

// One value of a fixed set, by its word; `words` lists them for the message.
template <class T, std::size_t N>
T pickWord(const std::string& option, const std::string& value, const char* const (&words)[N], const T (&values)[N])
{
    // The list for the message grows as the words are compared, so it is complete exactly when
    // none matched. Words and values pair up by position, and the shared N makes a call with
    // unequal lengths fail to compile. Matching is exact, including case.
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        if (value == words[i]) {
            return values[i];
        }
        list += (i == 0 ? "" : ", ") + std::string(words[i]);
    }
    throw UsageError(option + ": unknown value '" + value + "' (one of " + list + ")");
}

using Apply = void (*)(RenderOptions& options, const std::string& option, const std::string& value);

// One option of the program itself (not an effect control): its spellings, what its value looks like (null:
// a flag, which takes none), the help section it belongs to, its help text (further lines after '\n') and
// what it sets. The known options, the parsing and the help all come from this table.
struct HostOption {
    const char* name;   // without the leading "--"
    const char* alias;  // a short spelling such as "-v", or null
    const char* value;
    // Rows of one section must stay next to each other in the table, because usageText prints a
    // heading whenever the section changes.
    const char* section;
    const char* help;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It receives
    // the spelling as typed, for messages, and an empty value for a flag.
    Apply apply;
};

constexpr const char* HOST_SECTION = "Host settings";
constexpr const char* OUTPUT_SECTION = "Output file";
constexpr const char* SEQUENCE_SECTION = "Sequences";
constexpr const char* OTHER_SECTION = "Other";

// The order here is the order of the help. Each function assigns its fields outright, so when an
// option is repeated the last one wins, unlike the effect controls, which pile up.
const HostOption HOST_OPTIONS[] = {
    {"time", nullptr, "SECONDS", HOST_SECTION, "render time (default 0), a decimal",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         o.time = parseRational(option, value, false);
         // Kept apart from the time itself, because an explicit "--time 0" equals the default and
         // must still clash with --frames.
         o.timeGiven = true;
     }},
    {"downsample", nullptr, "N | X,Y", HOST_SECTION, "1 = full resolution, 2 = half, ...",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         // "2" sets both axes to 2, while "2,4" sets X to 2 and Y to 4. A second comma is refused
         // by splitPair.
         if (value.find(',') != std::string::npos) {
             const auto [x, y] = splitPair(option, value, ',');
             o.downsampleX = parseDownsampleFactor(option, x);
             o.downsampleY = parseDownsampleFactor(option, y);
         } else {
             o.downsampleX = o.downsampleY = parseDownsampleFactor(option, value);
         }
     }},
    {"quality", nullptr, "high|low", HOST_SECTION, "the host's render quality (default high)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         static const char* const words[] = {"high", "low"};
         o.lowQuality = pickWord(option, value, words, {false, true});
     }},
    {"depth", nullptr, "8|16|32", HOST_SECTION,
     "render depth; default: 8-bit files 8, everything else 32 (float, which keeps\n"
     "every value of 16-bit files; 16 renders through the host's 16-bit path)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         static const char* const words[] = {"8", "16", "32"};
         o.depth = pickWord(option, value, words, {8, 16, 32});
     }},
    {"device", nullptr, "cpu|opencl", HOST_SECTION, "OpenCL renders float",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         static const char* const words[] = {"cpu", "opencl"};
         o.device = pickWord(option, value, words, {Device::Cpu, Device::OpenCl});
     }},
    {"alpha", nullptr, "auto|straight|premultiplied", HOST_SECTION,
     "the files' alpha convention (auto: each format's own)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         static const char* const words[] = {"auto", "straight", "premultiplied"};
         o.alpha = pickWord(option, value, words, {AlphaMode::Auto, AlphaMode::Straight, AlphaMode::Premultiplied});
     }},
    {"out-depth", nullptr, "8|16|half|float", OUTPUT_SECTION,
     "sample type (default: the input file's, or the nearest the format holds)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         // There is no word for OutDepth::Auto: it is the field's initial value and is reached by
         // leaving the option out.
         static const char* const words[] = {"8", "16", "half", "float"};
         o.outDepth = pickWord(option, value, words, {OutDepth::Uint8, OutDepth::Uint16, OutDepth::Half, OutDepth::Float});
     }},
    {"compression", nullptr, "NAME", OUTPUT_SECTION,
     "the format's compression, as OpenImageIO names it (e.g. zip, piz, dwaa, lzw)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         // An empty string already means "the format's default" in this field, so "--compression="
         // is refused instead of passing as if the option had not been given.
         if (value.empty()) {
             throw UsageError(option + " needs a value");
         }
         // No compression's name starts with '-': it is the next option, and taking it would hide it.
         if (value[0] == '-') {
             throw UsageError(option + " needs a compression name, not '" + value + "'");
         }
         o.compression = value;
     }},
    {"frames", nullptr, "A-B", SEQUENCE_SECTION,
     "OUTPUT, and INPUT if it is one, holds # or %04d for the frame number;\n"
     "frame N renders at N / fps seconds; frame numbers 0 to " UDN_NUMBER_TEXT(UDN_LAST_FRAME),
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         // The search starts at the second character so that a leading minus is not taken for the
         // separator: "-5" goes whole to parseFrame, which refuses it by range. "10-20" splits at
         // position 2 into 10 and 20, and "7" alone becomes the range 7 to 7.
         const std::size_t dash = value.find('-', 1);
         if (dash == std::string::npos) {
             o.firstFrame = o.lastFrame = parseFrame(option, value);
         } else {
             o.firstFrame = parseFrame(option, value.substr(0, dash));
             o.lastFrame = parseFrame(option, value.substr(dash + 1));
         }
         // Equal ends are a valid range of one frame.
         if (o.lastFrame < o.firstFrame) {
             throw UsageError(option + ": '" + value + "' ends before it starts");
         }
         o.sequence = true;
     }},
    {"fps", nullptr, "F", SEQUENCE_SECTION, "frames per second, a decimal or a ratio such as 30000/1001 (default 24)",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         o.fps = parseRational(option, value, true);
         // Comparing num with 1000 * den tests num / den against 1000 without dividing, given a
         // positive denominator. For 30000/1001 that is 30000 against 1001000, well inside.
         if (o.fps.num <= 0 || o.fps.num > 1000 * o.fps.den) {
             throw UsageError(option + ": " + value + " is outside 0 (exclusive) to 1000");
         }
     }},
    {"chunk", nullptr, "K/N | slurm", SEQUENCE_SECTION,
     "render only chunk K of N contiguous chunks of A-B (one task of a farm job);\n"
     "slurm: the chunk of SLURM_ARRAY_TASK_ID among SLURM_ARRAY_TASK_MIN to _MAX\n"
     "(or _COUNT tasks). Without --chunk a job array's variables are ignored",
     [](RenderOptions& o, const std::string& option, const std::string& value) {
         // At most one of slurmChunk and chunk is set afterwards. Clearing chunk first matters
         // when "--chunk 2/5" is followed by "--chunk slurm". The Slurm variables themselves are
         // not read during parsing.
         o.slurmChunk = value == "slurm";
         o.chunk.reset();
         if (!o.slurmChunk) {
             o.chunk = parseChunk(option, value);
         }
     }},
    {"skip-existing", nullptr, nullptr, SEQUENCE_SECTION,
     "leave each frame whose file exists and reads back whole (resuming a run)",
     [](RenderOptions& o, const std::string&, const std::string&) { o.skipExisting = true; }},
    {"plugin", nullptr, "PATH", OTHER_SECTION, "the plug-in module to load (default: the one built with this program)",
     [](RenderOptions& o, const std::string&, const std::string& value) { o.pluginPath = value; }},
    {"check", nullptr, nullptr, OTHER_SECTION,
     "check the options, INPUT and OUTPUT, the frames (this run's own) and the\n"
     "plug-in's file, then stop: exit 0 when a render could start; renders nothing",
     [](RenderOptions& o, const std::string&, const std::string&) { o.checkOnly = true; }},
    {"verbose", "-v", nullptr, OTHER_SECTION, "print the output rectangle as \"rect L T R B\"",
     [](RenderOptions& o, const std::string&, const std::string&) { o.verbose = true; }},
    {"demo", nullptr, "DIR", OTHER_SECTION, "render the built-in showcase and contact sheet into DIR",
     [](RenderOptions& o, const std::string&, const std::string& value) { o.demoDir = value; }},
    {"help", "-h", nullptr, OTHER_SECTION, "this text",
     [](RenderOptions& o, const std::string&, const std::string&) { o.help = true; }},
    {"version", nullptr, nullptr, OTHER_SECTION, "the program's version",
     [](RenderOptions& o, const std::string&, const std::string&) { o.version = true; }},
};

// Aliases are stored with their dash and compared whole, while names get "--" put in front, so
// "-verbose" and "v" match nothing. Returns null for an unknown spelling.
const HostOption* findHostOption(const std::string& spelling)
{
    for (const HostOption& row : HOST_OPTIONS) {
        if ((row.alias != nullptr && spelling == row.alias) || spelling == "--" + std::string(row.name)) {
            return &row;
        }
    }
    return nullptr;
}

// The Start Point control takes pixels, X,Y; the host keeps points as 16.16 fixed point.
void applyStartPoint(RenderOptions& options, const std::string& option, const std::string& value)
{
    // Both coordinates are parsed and checked before startPoint is assigned. "10.5,-20" becomes
    // the pair 10.5 and -20; negative values are allowed, so the point may lie outside the layer.
    const auto [x, y] = splitPair(option, value, ',');
    const double px = parseNumber(option, x);
    const double py = parseNumber(option, y);
    checkRange(option, px, -ANGLE_LIMIT, ANGLE_LIMIT);
    checkRange(option, py, -ANGLE_LIMIT, ANGLE_LIMIT);
    options.startPoint = std::make_pair(px, py);
}

// A help line: the spelling in a column of its own, the text beside it, further lines under the text.
constexpr std::size_t HELP_COLUMN = 29;

std::string helpLine(const std::string& spelling, const std::string& text)
{
    std::string line = "  " + spelling;
    // A spelling line of up to 27 characters is padded to the column, leaving at least two spaces;
    // from 28 on the text starts on the next line. The test also keeps the unsigned subtraction
    // from wrapping.
    line += line.size() + 1 < HELP_COLUMN ? std::string(HELP_COLUMN - line.size(), ' ')
                                          : "\n" + std::string(HELP_COLUMN, ' ');
    for (const char ch : text) {
        line += ch;
        if (ch == '\n') {
            line += std::string(HELP_COLUMN, ' ');
        }
    }
    return line + "\n";
}

}  // namespace

// Works in two steps. The loop applies each option as it meets it and collects the other
// arguments; the checks that involve several options wait until the loop is done, so the order of
// options does not affect them. The first error throws, and no partly filled options are returned.
RenderOptions parseRenderOptions(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a single "-" count as positional. After "--" everything is
        // positional, which is how a file whose name starts with a dash can be given.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            }
            positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        // Split at the first '=' only, so the value may itself contain '='.
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const HostOption* host = findHostOption(name);
        const ControlDef* control = name.rfind("--", 0) == 0 ? findControl(name.substr(2)) : nullptr;
        // findControl turns Point rows away, so the Start Point needs this second, unfiltered
        // lookup. Only its kind is used: other rows that findControl refused stay unknown options.
        const ControlDef* point = name.rfind("--", 0) == 0 ? controlByOption(name.substr(2).c_str()) : nullptr;
        const bool startPoint = point != nullptr && point->kind == ControlKind::Point;
        if (host == nullptr && control == nullptr && !startPoint) {
            throw UsageError("unknown option '" + name + "'");
        }
        // A host row decides by its null value text; host rows also come first when applying, so a
        // control with the same name would be hidden.
        const bool isFlag = host != nullptr ? host->value == nullptr
                                            : control != nullptr && control->kind == ControlKind::Checkbox &&
                                                  !takesOnOff(*control);
        if (isFlag) {
            if (inlineValue) {
                throw UsageError(name + " takes no value");
            }
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) {
                throw UsageError(name + " needs a value");
            }
            // The next argument is taken whatever it looks like, which lets a negative number
            // follow without '='. Advancing i keeps the loop from reading it again as an option or
            // a file.
            value = args[++i];
        }
        if (host != nullptr) {
            host->apply(options, name, value);
        } else if (control != nullptr) {
            addControl(options, *control, name, value);
        } else {
            applyStartPoint(options, name, value);
        }
    }

    // Returned before the file names are required, so "--help" works alone. The loop has already
    // run in full, though, so an unknown option beside it still throws. input and output stay
    // empty.
    if (options.help || options.version) {
        return options;
    }
    if (!options.demoDir.empty()) {
        if (!positional.empty()) {
            throw UsageError("--demo takes no INPUT or OUTPUT");
        }
        // The checks on --frames, --time and --chunk below are not applied to a demo run.
        return options;
    }
    // The count is not 2 here, so when it is not below 2 there are at least three and
    // positional[2], the first one too many, exists.
    if (positional.size() != 2) {
        throw UsageError(positional.size() < 2 ? "INPUT and OUTPUT are required"
                                               : "unexpected argument '" + positional[2] + "'");
    }
    options.input = positional[0];
    options.output = positional[1];
    if (options.sequence && options.timeGiven) {
        throw UsageError("--time cannot be combined with --frames (frame N is at N / fps seconds)");
    }
    // These options choose among the frames of a sequence and have no meaning for a single image.
    // If both kinds are given, the message names --skip-existing.
    if (!options.sequence && (options.chunk || options.slurmChunk || options.skipExisting)) {
        throw UsageError(std::string(options.skipExisting ? "--skip-existing" : "--chunk") + " needs --frames A-B");
    }
    return options;
}

// Joins the option word and the value with '-'. A bare flag that is on gives just its word, and a
// check box that is on by default gives "-on" or "-off". What has no spelling of its own falls
// through to the last line, such as "control12-3" for index 12 and value 3.
std::string describeSetting(const ControlSetting& setting)
{
    const ControlDef* row = controlAt(setting.index);
    if (row != nullptr && row->option != nullptr) {
        switch (row->kind) {
            case ControlKind::Checkbox:
                if (takesOnOff(*row) || setting.value == 0) {
                    return std::string(row->option) + (setting.value != 0 ? "-on" : "-off");
                }
                return row->option;
            case ControlKind::Popup: {
                char word[64];
                // A number that names no choice leaves the switch and gets the numeric fallback.
                if (choiceText(row->choiceWords, static_cast<std::int32_t>(setting.value), word, sizeof word)) {
                    return std::string(row->option) + "-" + word;
                }
                break;
            }
            case ControlKind::FloatSlider:
            case ControlKind::Angle:
            case ControlKind::IntSlider:
                return std::string(row->option) + "-" + formatNumber(setting.value);
            default:
                break;
        }
    }
    return "control" + std::to_string(setting.index) + "-" + formatNumber(setting.value);
}

std::string usageText(const std::string& formats)
{
    std::string text = R"(usage: undulon-render [OPTIONS] INPUT OUTPUT
       undulon-render --demo DIR
       undulon-render --help | --version

Renders INPUT (the layer at full resolution) through the Undulon plug-in into OUTPUT, which holds the
effect's whole result rectangle. Options default to the effect's own defaults.

Effect controls (valid range, then the range the host's slider shows):
)";
    for (const ControlDef& row : CONTROLS) {
        // offeredAsControl leaves Points out because they are parsed differently, but they still
        // belong in the help.
        if (offeredAsControl(row) || row.kind == ControlKind::Point) {
            text += controlHelp(row);
        }
    }
    const char* section = nullptr;
    for (const HostOption& row : HOST_OPTIONS) {
        // Compared by text, not by pointer; the null start makes the first row print its heading.
        if (section == nullptr || std::string(section) != row.section) {
            section = row.section;
            text += "\n" + std::string(section) + ":\n";
        }
        // Gives "-v, --verbose" for a flag with an alias and "--depth 8|16|32" for an option with
        // a value.
        std::string spelling = row.alias != nullptr ? std::string(row.alias) + ", " : "";
        spelling += "--" + std::string(row.name) + (row.value != nullptr ? " " + std::string(row.value) : "");
        text += helpLine(spelling, row.help);
    }
    text += "\nWritable formats (by extension): " + formats + "\n";
    return text;
}

}  // namespace udn::render
