// The output formats' rules, in one place.
#include "renderer/files/FormatRules.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "renderer/RenderErrors.h"

namespace udn::render {

using OIIO::ImageOutput;
using OIIO::TypeDesc;

std::string refusedOutputFormat(const std::string& format)
{
    // One writer discards the picture, the other prints it on the terminal.
    if (format == "null" || format == "term") return "'" + format + "' is not a file format";
    // Its writer takes a single depth channel only, never a picture.
    if (format == "zfile") {
        return "'zfile' files hold one depth channel, not a picture";
    }
    // OpenImageIO 2.4's HEIF writer reads past the end of the scanlines it is given, and its IFF reader past
    // its tile buffer when the written file is read back to check it.
    if (format == "heif" || format == "iff") {
        return "'" + format + "' files cannot be written: the image library reads past its buffers for them";
    }
    return "";
}

namespace {

struct FormatExtensions {
    std::string format;
    std::vector<std::string> extensions;
};

// The image library's formats with the extensions its readers take.
std::vector<FormatExtensions> knownFormats()
{
    std::vector<FormatExtensions> formats;
    const std::string all = OIIO::get_string_attribute("extension_list");
    for (const auto& entry : OIIO::Strutil::splitsv(all, ";")) {
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        FormatExtensions format{std::string(entry.substr(0, colon)), {}};
        for (const auto& ext : OIIO::Strutil::splitsv(entry.substr(colon + 1), ",")) {
            format.extensions.emplace_back(ext);
        }
        formats.push_back(std::move(format));
    }
    return formats;
}

bool extensionIsKnown(const std::string& path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) {
        return false;
    }
    const std::string name = OIIO::Strutil::lower(ext.substr(1));
    for (const FormatExtensions& format : knownFormats()) {
        for (const std::string& known : format.extensions) {
            if (known == name) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string writerStartFailure(const std::string& libraryMessage)
{
    // A writer of a known format fails to start when its library cannot have its memory or its threads
    // (OpenEXR starts one thread per processor); the library then often says nothing.
    return libraryMessage.empty() ? "the image library could not start its writer, most likely for lack of memory"
                                  : libraryMessage;
}

void checkOutputFormat(const std::string& path, const std::string& compression)
{
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        const std::string message = OIIO::geterror();  // also clears the library's pending message
        if (extensionIsKnown(path)) {
            throw RenderFailure("cannot write output '" + path + "': " + writerStartFailure(message));
        }
        throw UsageError("no image format is known for output '" + path + "'");
    }
    const std::string format = out->format_name();
    const std::string refused = refusedOutputFormat(format);
    if (!refused.empty()) {
        throw UsageError("output '" + path + "': " + refused);
    }
    if (!compression.empty()) {
        const std::string unknown = compressionRefusal(format, compression);
        if (!unknown.empty()) {
            throw UsageError("--compression: " + unknown);
        }
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw RenderFailure("cannot write output '" + path + "': the folder '" + folder.string() +
                            "' does not exist");
    }
}

std::string writableFormats()
{
    std::string list;
    for (const FormatExtensions& entry : knownFormats()) {
        const std::string& format = entry.format;
        if (!refusedOutputFormat(format).empty()) {
            continue;
        }
        // The list is the readers' extensions: only those a writer of the same format is chosen by.
        std::string writable;
        for (const std::string& ext : entry.extensions) {
            std::unique_ptr<ImageOutput> out = ImageOutput::create("x." + ext);
            if (out && out->format_name() == format) {
                writable += (writable.empty() ? "" : " ") + ext;
            }
            OIIO::geterror();
        }
        if (!writable.empty()) {
            list += (list.empty() ? "" : "; ") + format + " (" + writable + ")";
        }
    }
    return list;
}

OriginRule originRule(const std::string& format)
{
    if (format == "openexr") {
        return {true, true, true, COORDINATE_LIMIT};
    }
    if (format == "rla") {
        return {true, true, true, 32767};
    }
    if (format == "tiff") {
        return {true, false, true, 1 << 24};
    }
    if (format == "dpx") {
        return {true, false, true, COORDINATE_LIMIT};
    }
    if (format == "png") {
        return {true, true, false, COORDINATE_LIMIT};
    }
    return {false, false, false, 0};
}

ChannelRule channelRule(const std::string& format)
{
    struct Rule {
        const char* format;
        ChannelRule rule;
    };
    static const Rule rules[] = {
        {"openexr", {true, true, true, AlphaStorage::Premultiplied}},
        {"tiff", {false, true, true, AlphaStorage::Tagged}},
        {"targa", {false, false, false, AlphaStorage::Tagged}},
        {"sgi", {false, false, true, AlphaStorage::Straight}},
        {"rla", {false, false, false, AlphaStorage::Straight}},
    };
    for (const Rule& rule : rules) {
        if (format == rule.format) {
            return rule.rule;
        }
    }
    return {false, false, false, AlphaStorage::Straight};
}

long long largestSize(const std::string& format)
{
    // Each format's own header fields: JPEG's library stops (and exits the process) beyond 65,500; WebP's
    // holds 14 bits; GIF, Targa, SGI and ICO 16; RLA keeps its window in signed 16-bit numbers.
    struct Limit {
        const char* format;
        long long size;
    };
    static const Limit limits[] = {{"jpeg", 65500}, {"webp", 16383}, {"gif", 65535}, {"targa", 65535},
                                   {"sgi", 65535},  {"ico", 256},    {"rla", 32767}, {"png", 1000000}};
    for (const Limit& limit : limits) {
        if (format == limit.format) {
            return limit.size;
        }
    }
    return 2 * COORDINATE_LIMIT;
}

std::string sizeRefusal(const std::string& format, long long w, long long h)
{
    const long long largest = largestSize(format);
    if (w <= largest && h <= largest) {
        return "";
    }
    return "'" + format + "' files hold at most " + std::to_string(largest) + " x " + std::to_string(largest) +
           " pixels; the result would be " + std::to_string(w) + " x " + std::to_string(h);
}

void checkOutputHolds(const std::string& path, long long w, long long h)
{
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();
        return;  // checkOutputFormat has said so already, and writing will say it again
    }
    const std::string refusal = sizeRefusal(out->format_name(), w, h);
    if (!refusal.empty()) {
        throw RenderFailure("cannot write output '" + path + "': " + refusal);
    }
}

std::string compressionRefusal(const std::string& format, const std::string& name)
{
    struct Choices {
        const char* format;
        std::vector<const char*> names;
    };
    static const Choices table[] = {
        {"openexr", {"none", "rle", "zip", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"}},
        {"tiff", {"none", "lzw", "zip", "packbits", "ccittrle", "jpeg"}},
        {"png", {"zip"}},
        {"jpeg", {"jpeg"}},
        {"sgi", {"none", "rle"}},
        {"targa", {"none", "rle"}},
    };
    const std::string base = name.substr(0, name.find(':'));
    for (const Choices& choices : table) {
        if (format != choices.format) {
            continue;
        }
        std::string list;
        for (const char* known : choices.names) {
            if (base == known) {
                return "";
            }
            list += (list.empty() ? "" : ", ") + std::string(known);
        }
        return "'" + format + "' files have no compression '" + name + "' (they take " + list + ")";
    }
    return "'" + format + "' files have no compression to choose";
}

OutDepth outputSampleType(const std::string& format, OutDepth requested, int renderDepth)
{
    OutDepth type = requested != OutDepth::Auto ? requested
                    : renderDepth == 8          ? OutDepth::Uint8
                    : renderDepth == 16         ? OutDepth::Uint16
                                                : OutDepth::Float;
    // OpenImageIO 2.4's RLA writer loses samples at the ends of rows of 8-bit and 16-bit images (a noisy
    // picture's right edge reads back as zeros) and stores half samples' bits as 16-bit integers; its float
    // files read back whole.
    if (format == "rla") {
        return OutDepth::Float;
    }
    if (format == "png" && (type == OutDepth::Half || type == OutDepth::Float)) {
        return OutDepth::Uint16;
    }
    if (format == "openexr" && type == OutDepth::Uint8) {
        return OutDepth::Half;
    }
    if (format == "openexr" && type == OutDepth::Uint16) {
        return OutDepth::Float;
    }
    return type;
}

OutDepth sampleTypeOf(TypeDesc type)
{
    return type == TypeDesc::UINT8 ? OutDepth::Uint8
           : type == TypeDesc::UINT16 ? OutDepth::Uint16
           : type == TypeDesc::HALF   ? OutDepth::Half
                                      : OutDepth::Float;
}

TypeDesc typeDescOf(OutDepth type)
{
    return type == OutDepth::Uint8 ? TypeDesc::UINT8
           : type == OutDepth::Uint16 ? TypeDesc::UINT16
           : type == OutDepth::Half   ? TypeDesc::HALF
                                      : TypeDesc::FLOAT;
}

bool describesLayout(const std::string& name)
{
    static const char* const prefixes[] = {"oiio:", "tiff:", "jpeg:", "png:", "openexr:chunkCount",
                                           "openexr:lineOrder", "openexr:levelmode", "openexr:roundingmode",
                                           "webp:", "gif:", "bmp:", "dpx:", "compression", "planarconfig",
                                           "ImageDescription", "textureformat", "wrapmodes", "tile"};
    for (const char* prefix : prefixes) {
        if (name.rfind(prefix, 0) == 0 && name != "oiio:ColorSpace") {
            return true;
        }
    }
    return false;
}

}  // namespace udn::render
