// Command-line parsing. The effect's options come from the controls' table (setup/Controls.h): their words,
// choices and valid ranges are written there once; here only the command line's own conventions.
#include "tools/render/RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "setup/Controls.h"
#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

// Angles and points travel to the host as 16.16 fixed point, which holds up to ±32767; the table gives
// angles no range of their own.
constexpr double ANGLE_LIMIT = 32767;

// Controls whose option is not the table's plain form: the Start Point takes pixels (X,Y), and a falloff
// direction turns Custom Falloff Direction on, so that option is not offered on its own.
bool offeredAsControl(const ControlDef& row)
{
    // GroupStart and GroupEnd rows are refused even if they carry an option word. The same test
    // serves findControl and usageText, so an option the parser refuses as a plain control is not
    // listed as one either; Points are the case usageText adds back by itself.
    return row.option != nullptr && row.kind != ControlKind::GroupStart && row.kind != ControlKind::GroupEnd &&
           row.kind != ControlKind::Point && row.index != PARAM_CUSTOM_FALLOFF_DIRECTION;
}

// Expand Layer Bounds, on by default, is a check box that must be switchable off: it takes on|off.
bool takesOnOff(const ControlDef& row)
{
    // A checkbox that is off by default is a bare flag instead: naming it means on, and no value
    // is read for it. Changing a checkbox's default in the table therefore also changes its
    // command-line syntax.
    return row.kind == ControlKind::Checkbox && row.dephault != 0;
}

// Both the range check in addControl and the help line in controlHelp take their limits from here
// and from validMax, so the range printed is the range enforced.
double validMin(const ControlDef& row)
{
    return row.kind == ControlKind::Angle ? -ANGLE_LIMIT : row.validMin;
}

double validMax(const ControlDef& row)
{
    return row.kind == ControlKind::Angle ? ANGLE_LIMIT : row.validMax;
}

// Gives null for an unknown word and equally for a row that is not offered as a control. For a
// Point row this matters: the null lets parseRenderOptions go on to its own list of host options,
// where start-point has a branch that reads X,Y.
const ControlDef* findControl(const std::string& name)
{
    const ControlDef* row = controlByOption(name.c_str());
    return row != nullptr && offeredAsControl(*row) ? row : nullptr;
}

// A popup's option words, separators left out, joined by sep.
std::string choiceWordList(const ControlDef& row, const char* sep)
{
    std::string list;
    // Choices are numbered from 1, not 0, and the same numbers are what addControl stores as a
    // popup's value.
    for (std::int32_t n = 1; n <= row.numChoices; ++n) {
        char word[64];
        if (choiceText(row.choiceWords, n, word, sizeof word)) {
            // The separator depends on whether the list is still empty, not on n, so an entry
            // skipped at the front does not leave the list starting with a separator.
            list += (list.empty() ? "" : sep) + std::string(word);
        }
    }
    return list;
}

// Ten significant digits without trailing zeros: 0.5 gives "0.5" and 32767 gives "32767". It is
// used for error messages, help and the names from describeSetting, so values that differ only
// beyond the tenth digit read the same.
std::string formatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Plain decimal notation with an optional exponent; strtod alone would also take hexadecimal, "inf" and "nan".
bool isDecimalNumber(const std::string& text)
{
    std::size_t i = 0;
    // Moves the shared index i past a run of digits and returns how many there were, so a caller
    // can tell a missing part from a present one.
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // The digits on both sides of the point are counted together, so "5." and ".5" both pass while
    // ".", "-" and the empty string do not.
    if (mantissa == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        // An exponent mark needs digits after it: "1e-3" passes, "1e" and "1e+" do not.
        if (digits() == 0) {
            return false;
        }
    }
    // Anything left over, such as the unit in "5px" or a trailing space, makes the text invalid.
    return i == text.size();
}

// Checks the spelling first and converts afterwards, so strtod only sees text it will consume
// whole and its end pointer is not needed. The result is finite, which checkRange relies on, since
// a NaN would pass both of its comparisons.
double parseNumber(const std::string& option, const std::string& text)
{
    if (!isDecimalNumber(text)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would otherwise reject a good number. "1e999" is well spelt and is caught here.
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    return value;
}

// Accepts an optional sign and decimal digits, nothing else; "1.0", "1e3" and " 5" are refused,
// although strtoll alone would skip the space.
long long parseInteger(const std::string& option, const std::string& text)
{
    std::size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // There must be at least one character after the sign, which refuses both an empty value and a
    // lone "-".
    bool plain = text.size() > digitsFrom;
    for (std::size_t i = digitsFrom; i < text.size(); ++i) {
        plain = plain && text[i] >= '0' && text[i] <= '9';
    }
    errno = 0;
    const long long value = plain ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    // Digits alone do not prove that the number fits: a value beyond long long sets ERANGE and is
    // reported instead of being clamped.
    if (!plain || errno == ERANGE) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    return value;
}

// Both ends are inclusive, so 1 and 256 are valid downsample factors.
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
    // Exactly one separator is required, so "1,2,3" fails here. Empty halves do get through: ",2"
    // becomes "" and "2", and the number parser that receives the empty half refuses it.
    const std::size_t at = text.find(sep);
    if (at == std::string::npos || text.find(sep, at + 1) != std::string::npos) {
        throw UsageError(option + ": '" + text + "' is not of the form A" + sep + "B");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// Euclid's algorithm, used to reduce fractions. The result is positive when b is not negative, as
// with both callers, so dividing by it keeps the signs. For a = 0 it returns b, which turns 0/100
// into 0/1, and the fallback to 1 avoids a division by zero when both are 0.
std::int64_t gcd(std::int64_t a, std::int64_t b)
{
    a = a < 0 ? -a : a;
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}

// Decimals beyond these are below any time step a host can express.
constexpr int MAX_PLACES = 17;
// Limits the whole part of a decimal and both parts of a ratio.
constexpr std::int64_t MAX_WHOLE = 1000000000;

// A plain decimal such as "-2.25", kept exact as a fraction.
Rational parseDecimal(const std::string& option, const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // The sign is kept apart and applied at the end, because "-0.5" has a whole part of 0,
        // which could not carry it.
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    std::int64_t scale = 1;
    int places = 0;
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
        if (!point) {
            whole = whole * 10 + (ch - '0');
            // Testing after each digit keeps whole at no more than 1e9 before the next
            // multiplication by ten, so the multiplication cannot overflow however long the text
            // is.
            if (whole > MAX_WHOLE) {
                throw UsageError(option + ": '" + text + "' is too large");
            }
        } else if (places < MAX_PLACES) {
            // Digits past MAX_PLACES are still checked to be digits but are then dropped, not
            // rounded. The cap also keeps fraction below 1e17.
            fraction = fraction * 10 + (ch - '0');
            scale *= 10;
            ++places;
        }
    }
    if (!digits) {
        throw UsageError(option + ": '" + text + "' is not a decimal number");
    }
    // whole <= 1e9 and scale <= 1e17 could overflow 64 bits together; such a value keeps its decimals only
    // as far as they fit.
    while (scale > 1 && whole > (std::numeric_limits<std::int64_t>::max() - fraction) / scale) {
        // Each pass drops the last decimal digit. With a whole part of 1000000000 and 17 decimals,
        // scale falls from 1e17 to 1e9 and places from 17 to 9, where whole * scale + fraction
        // fits again. A whole part of 2 keeps all 17.
        fraction /= 10;
        scale /= 10;
        --places;
    }
    const std::int64_t num = whole * scale + fraction;
    // For "-2.25", whole is 2, fraction 25 and scale 100, so num is 225 and g is 25, which gives
    // -9/4 with places 2. The count of places is not reduced with the fraction: "2.50" is 5/2 and
    // still has places 2.
    const std::int64_t g = gcd(num, scale);
    return {(negative ? -num : num) / g, scale / g, places};
}

// The order matters: parseRenderOptions switches on a word's position in this list, counted from
// 1.
const char* const OUT_DEPTH_WORDS = "8|16|half|float";

// Turns one option into entries appended to options.controls, in command-line order. An option
// given twice adds two entries; nothing is merged here. Popups are stored as their choice number
// and checkboxes as 1 or 0, since each setting holds a plain number.
void addControl(RenderOptions& options, const ControlDef& row, const std::string& option,
                const std::string& value)
{
    switch (row.kind) {
        case ControlKind::Checkbox:
            if (!takesOnOff(row)) {
                // A bare flag has no value to look at; parseRenderOptions has already refused one
                // written with "=".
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
            // Zero stands for a word that is not in the list, which is free for this because real
            // choices start at 1.
            if (choice == 0) {
                throw UsageError(option + ": unknown value '" + value + "' (one of " + choiceWordList(row, ", ") +
                                 ")");
            }
            options.controls.push_back({row.index, static_cast<double>(choice)});
            return;
        }
        case ControlKind::IntSlider: {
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
            if (row.index == PARAM_FALLOFF_DIRECTION) {
                // A direction brings a second setting that switches the custom direction on, added
                // after the angle itself. That checkbox cannot be named on the command line, so
                // this is how it gets set.
                options.controls.push_back({PARAM_CUSTOM_FALLOFF_DIRECTION, 1});
            }
            return;
        }
        case ControlKind::Point:
        case ControlKind::GroupStart:
        case ControlKind::GroupEnd:
            break;
    }
    // findControl filters out these kinds, so this is reached only if a caller passes a row that
    // is not offered. The switch names them instead of using a default, which lets a compiler warn
    // when a new kind is added.
    throw UsageError("unknown option '" + option + "'");
}

int parseDownsampleFactor(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    // The range is checked on the wide value before the cast to int, so a huge number cannot wrap
    // into a valid factor.
    checkRange(option, static_cast<double>(n), 1, 256);
    return static_cast<int>(n);
}

// Frame numbers are 0 to 9999999; a negative one parses as an integer and fails the range check.
long long parseFrame(const std::string& option, const std::string& text)
{
    const long long n = parseInteger(option, text);
    checkRange(option, static_cast<double>(n), 0, 9999999);
    return n;
}

// The help line of one control: its option, its values and default.
std::string controlHelp(const ControlDef& row)
{
    // The result is the option and its values, padded to column 30, then the note. usageText
    // passes only offered controls and Points, so the default branch below deals with sliders.
    std::string line = "  --" + std::string(row.option);
    std::string values;
    std::string dephault;
    switch (row.kind) {
        case ControlKind::Popup: {
            values = choiceWordList(row, "|");
            char word[64];
            choiceText(row.choiceWords, static_cast<std::int32_t>(row.dephault), word, sizeof word);
            dephault = word;
            break;
        }
        case ControlKind::Checkbox:
            // An empty string marks a bare flag, and the values part of the line is then left out.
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
    // Long choice lists get a line of their own for the note.
    if (line.size() >= 30) {
        return line + "\n" + std::string(30, ' ') + note + "\n";
    }
    // A line of 29 characters still gets one space before its note; from 30 on, the branch above
    // breaks the line so that the notes stay aligned.
    return line + std::string(30 - line.size(), ' ') + note + "\n";
}

}  // namespace

// With allowRatio, "30000/1001" is kept as an exact fraction and text without a slash is read as a
// decimal. Without it, a slash reaches parseDecimal and is refused as not a digit.
Rational parseRational(const std::string& option, const std::string& text, bool allowRatio)
{
    const std::size_t slash = text.find('/');
    if (!allowRatio || slash == std::string::npos) {
        return parseDecimal(option, text);
    }
    const auto [a, b] = splitPair(option, text, '/');
    const long long num = parseInteger(option, a);
    const long long den = parseInteger(option, b);
    // The divisor must be positive, so the sign lives in the numerator alone and gcd gets no
    // negative b.
    if (den <= 0 || num < -MAX_WHOLE || num > MAX_WHOLE || den > MAX_WHOLE) {
        throw UsageError(option + ": '" + text + "' is not a ratio of whole numbers with a positive divisor");
    }
    const std::int64_t g = gcd(num, den);
    // A ratio is reduced as well, so "48/2" becomes 24/1; its places are 0 because it was not
    // written as a decimal.
    return {num / g, den / g, 0};
}

// Walks the arguments once, filling options as it goes and collecting the rest as positional;
// checks that involve several options wait until the end, so their order does not matter. The
// first element is treated as an argument, so the program's name must not be in args. Bad input
// throws UsageError.
RenderOptions parseRenderOptions(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than two characters and counts as a file argument, not an option.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                // Everything after "--" is positional, which allows file names that begin with a
                // dash.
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
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--skip-existing") {
            options.skipExisting = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        // Only the first "=" splits, so a value may contain others: "--plugin=a=b" gives the value
        // "a=b".
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // The short options were handled above, so any other word with a single dash is unknown,
        // including a positional such as "-5".
        if (name.rfind("--", 0) != 0) {
            throw UsageError("unknown option '" + arg + "'");
        }
        const std::string key = name.substr(2);
        const ControlDef* control = findControl(key);
        const bool isFlag = control != nullptr && control->kind == ControlKind::Checkbox && !takesOnOff(*control);
        // A new host option needs an entry here, a branch in the chain below and a line in
        // usageText. With an entry but no branch, its value would be accepted and silently
        // ignored.
        static const char* const knownHostOptions[] = {
            "start-point", "time", "downsample", "quality", "depth", "device", "alpha", "out-depth", "compression",
            "frames", "fps", "chunk", "demo", "plugin"};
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
            // The next argument is taken whatever it looks like, so negative values work without
            // "=". The increment also keeps the loop from reading the value as an argument of its
            // own.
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
            options.time = parseRational(name, value, false);
            // Recorded separately because a given time of 0 cannot be told from the default, and
            // the check against --frames needs to know.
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
        } else if (key == "out-depth") {
            switch (choiceNumber(OUT_DEPTH_WORDS, value.c_str())) {
                case 1: options.outDepth = OutDepth::Uint8; break;
                case 2: options.outDepth = OutDepth::Uint16; break;
                case 3: options.outDepth = OutDepth::Half; break;
                case 4: options.outDepth = OutDepth::Float; break;
                default: throw UsageError(name + ": unknown value '" + value + "' (one of 8, 16, half, float)");
            }
        } else if (key == "compression") {
            if (value.empty()) {
                throw UsageError(name + " needs a value");
            }
            options.compression = value;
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
            // The search starts at the second character so that a leading minus stays with the
            // first number: "10-20" splits at index 2, while "-5" stays whole and is refused by
            // parseFrame's range. A single frame N is the range N to N.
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
            // Ratios are allowed here, unlike for --time, because rates such as 30000/1001 have no
            // exact decimal form.
            options.fps = parseRational(name, value, true);
            if (options.fps.num <= 0 || options.fps.num > 1000 * options.fps.den) {
                throw UsageError(name + ": " + value + " is outside 0 (exclusive) to 1000");
            }
        } else if (key == "chunk") {
            options.chunk = parseChunk(name, value);
        } else if (key == "demo") {
            options.demoDir = value;
        } else if (key == "plugin") {
            options.pluginPath = value;
        }
    }

    // Help and version return before the file arguments are checked, so they work without INPUT
    // and OUTPUT. A bad option elsewhere on the line has already thrown by now.
    if (options.help || options.version) {
        return options;
    }
    if (!options.demoDir.empty()) {
        if (!positional.empty()) {
            throw UsageError("--demo takes no INPUT or OUTPUT");
        }
        return options;
    }
    if (positional.size() != 2) {
        // With too many arguments the message names the third, the first one that has no role.
        throw UsageError(positional.size() < 2 ? "INPUT and OUTPUT are required"
                                               : "unexpected argument '" + positional[2] + "'");
    }
    options.input = positional[0];
    options.output = positional[1];
    if (options.sequence && options.timeGiven) {
        throw UsageError("--time cannot be combined with --frames (frame N is at N / fps seconds)");
    }
    if (!options.sequence && (options.chunk || options.skipExisting)) {
        throw UsageError(std::string(options.chunk ? "--chunk" : "--skip-existing") + " needs --frames A-B");
    }
    return options;
}

// Makes a short label from a setting, built from the table's own words: the option, a dash and the
// value. A bare flag that is on gives the option alone, since that is how it is written on the
// command line; off gives "-off".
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
                if (choiceText(row->choiceWords, static_cast<std::int32_t>(setting.value), word, sizeof word)) {
                    return std::string(row->option) + "-" + word;
                }
                // A number that matches no choice leaves the switch and gets the general label at
                // the end, as do rows without an option and indices outside the table. Index 7
                // with value 2 would give "control7-2".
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

// The controls' part is generated from the table, so it follows changes there; the host settings
// around it are fixed text and have to be edited by hand. The caller supplies the list of formats.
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
        // Points are listed although findControl refuses them, because their option is read by a
        // branch of its own in parseRenderOptions.
        if (offeredAsControl(row) || row.kind == ControlKind::Point) {
            text += controlHelp(row);
        }
    }
    text += R"(
Host settings:
  --time SECONDS             render time (default 0), a decimal
  --downsample N | X,Y       1 = full resolution, 2 = half, ...
  --quality high|low
  --depth 8|16|32            render depth; default: 8-bit files 8, everything else 32 (float, which keeps
                             every value of 16-bit files; 16 renders through the host's 16-bit path)
  --device cpu|opencl        OpenCL renders float
  --alpha auto|straight|premultiplied   the files' alpha convention (auto: EXR premultiplied, others as
                             the file says, PNG straight)

Output file:
  --out-depth 8|16|half|float   sample type (default: the input file's, or the nearest the format holds)
  --compression NAME         the format's compression, as OpenImageIO names it (e.g. zip, piz, dwaa, lzw)

Sequences:
  --frames A-B  --fps F      OUTPUT, and INPUT if it is one, holds # or %04d for the frame number;
                             frame N renders at N / fps seconds; fps is a decimal or a ratio such as
                             30000/1001 (default 24)
  --chunk K/N                render only chunk K of N contiguous chunks of A-B (one task of a farm job); in
                             a Slurm job array without --chunk, the chunk of SLURM_ARRAY_TASK_ID among
                             SLURM_ARRAY_TASK_MIN to _MAX (or _COUNT tasks)
  --skip-existing            leave each frame whose file exists and reads back whole (resuming a run)

Other:
  --plugin PATH              the plug-in module to load (default: the one built with this program)
  -v, --verbose              print the output rectangle as "rect L T R B"
  --demo DIR                 render the built-in showcase and contact sheet into DIR

)";
    text += "Writable formats (by extension): " + formats + "\n";
    return text;
}

}  // namespace udn::render
