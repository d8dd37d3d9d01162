// OpenImageIO reading and writing, channel mapping and the alpha convention at the file boundary.
#include "tools/render/ImageFiles.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "tools/render/HostValues.h"
#include "tools/render/RenderErrors.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Any depth other than 8 or 16 counts as float, so the host depth 32 needs no case of its own.
TypeDesc channelType(int depth)
{
    return depth == 8 ? TypeDesc::UINT8 : depth == 16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
}

// Makes a library message fit for one error line: "a\nb\n" becomes "a b". Breaks turn into spaces
// first, so that those at the end are trimmed along with real trailing spaces.
std::string oneLine(std::string text)
{
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r') {
            ch = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Which file channels feed the host's red, green, blue and alpha; -1 alpha means opaque.
struct ChannelMap {
    // The three colour indices are valid channels of the file, and may be equal: a grey file feeds
    // all three from channel 0.
    int r, g, b, a;
};

// An alpha channel marked by the file wins over position. Without a mark, the second of two
// channels or the fourth of four or more is taken as alpha, while one or three channels mean an
// opaque picture.
ChannelMap mapChannels(const ImageSpec& spec)
{
    const int n = spec.nchannels;
    int alpha = spec.alpha_channel;
    if (n <= 2) {
        if (alpha < 0 && n == 2) {
            alpha = 1;
        }
        return {0, 0, 0, alpha};
    }
    if (alpha < 0 && n >= 4) {
        alpha = 3;
    }
    return {0, 1, 2, alpha};
}

// Turns interleaved file samples into the host's pixels, whose alpha comes first and whose colour
// is not multiplied by it. The samples must hold width * height * nchannels values, and full is
// the value of T that means opaque. fileSamples goes the other way.
template <class T>
void fillHost(HostImage& image, const std::vector<T>& samples, int nchannels, const ChannelMap& map, T full,
              bool premultiplied)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The cast comes before the multiplication, so the whole offset is computed in size_t
            // and a large picture does not overflow int.
            const T* px = samples.data() + (static_cast<std::size_t>(y) * image.width + x) * nchannels;
            const T a = map.a >= 0 ? px[map.a] : full;
            T rgb[3] = {px[map.r], px[map.g], px[map.b]};
            for (T& c : rgb) {
                if (premultiplied) {
                    if constexpr (std::is_same_v<T, float>) {
                        c = unpremultiplyFloat(c, a);
                    } else {
                        c = static_cast<T>(unpremultiplyInt(c, a, full));
                    }
                }
            }
            // Colour was divided by alpha in the file's own range, where full applies. Only the
            // finished 16-bit values are converted to the host's range below, so swapping the two
            // steps would pair host values with the wrong full.
            const T channels[4] = {a, rgb[0], rgb[1], rgb[2]};
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same_v<T, std::uint16_t>) {
                    image.set<std::uint16_t>(x, y, c, fileToHost16(channels[c]));
                } else {
                    image.set<T>(x, y, c, channels[c]);
                }
            }
        }
    }
}

// Builds the interleaved samples a writer takes, in the order red, green, blue and, with four
// channels, alpha. 16-bit values are brought to the file's range before the multiplication,
// because full is given in that range.
template <class T>
std::vector<T> fileSamples(const HostImage& image, int nchannels, T full, bool premultiplied)
{
    std::vector<T> samples(static_cast<std::size_t>(image.width) * image.height * nchannels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            T host[4];
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same_v<T, std::uint16_t>) {
                    host[c] = hostToFile16(image.get<std::uint16_t>(x, y, c));
                } else {
                    host[c] = image.get<T>(x, y, c);
                }
            }
            const T a = host[HOST_A];
            T* px = samples.data() + (static_cast<std::size_t>(y) * image.width + x) * nchannels;
            for (int c = 0; c < 3; ++c) {
                // Relies on the host's red, green and blue being consecutive channels starting at
                // HOST_R.
                T v = host[HOST_R + c];
                if (premultiplied) {
                    if constexpr (std::is_same_v<T, float>) {
                        v = premultiplyFloat(v, a);
                    } else {
                        v = static_cast<T>(premultiplyInt(v, a, full));
                    }
                }
                px[c] = v;
            }
            // With three channels alpha is dropped here. writeResultFile never asks for
            // premultiplied colour in that case, so the colour goes out undivided and
            // unmultiplied.
            if (nchannels == 4) {
                px[3] = a;
            }
        }
    }
    return samples;
}

// The result's samples as float, followed in each pixel by the extra channels as they were read.
std::vector<float> withExtraChannels(const HostImage& image, int nchannels, bool premultiplied,
                                     const ExtraChannels& extra)
{
    // extra.samples is indexed by the image's own pixel numbers, so both must have the same size
    // and layout. writeResultFile drops the extra channels beforehand when they do not.
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    const std::size_t extraCount = extra.names.size();
    std::vector<float> colour;
    float scale = 1.0f;
    if (image.depth == 8) {
        const auto samples = fileSamples<std::uint8_t>(image, nchannels, 255, premultiplied);
        // Each 8-bit or 16-bit integer has an exact float, so the only rounding is in the division
        // by scale below, where 51 / 255 gives 0.2.
        colour.assign(samples.begin(), samples.end());
        scale = 255.0f;
    } else if (image.depth == 16) {
        const auto samples = fileSamples<std::uint16_t>(image, nchannels, 65535, premultiplied);
        colour.assign(samples.begin(), samples.end());
        scale = 65535.0f;
    } else {
        colour = fileSamples<float>(image, nchannels, 1.0f, premultiplied);
    }
    // Floats per output pixel. With four colour channels and two extra ones it is 6, so the second
    // extra of pixel 3 lands at 3 * 6 + 4 + 1 = 23.
    const std::size_t total = static_cast<std::size_t>(nchannels) + extraCount;
    std::vector<float> all(pixels * total);
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < nchannels; ++c) {
            all[i * total + static_cast<std::size_t>(c)] = colour[i * static_cast<std::size_t>(nchannels) + c] / scale;
        }
        for (std::size_t k = 0; k < extraCount; ++k) {
            all[i * total + static_cast<std::size_t>(nchannels) + k] = extra.samples[i * extraCount + k];
        }
    }
    return all;
}

// Returns the extension with its dot, or an empty string. A dot before the last slash belongs to a
// folder, so "shots.v2/frame" has no extension.
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

// A name beside the target that keeps its extension, since the writer is chosen by extension.
std::string temporaryPathFor(const std::string& path)
{
    // For "/out/f_0001.png" in process 4242 this gives "/out/.f_0001.partial-4242.png". Staying in
    // the target's folder keeps the later rename within one file system. The process number
    // separates processes, but two writers of one target inside the same process would share the
    // name.
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string ext = extensionOf(path);
    std::string base = path.substr(dir.size());
    base = base.substr(0, base.size() - ext.size());
    return dir + "." + base + ".partial-" + std::to_string(static_cast<long>(getpid())) + ext;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever. An empty search text leaves the input unchanged.
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Sample types outside the three tested, such as 32-bit integers or doubles, are recorded as
// Float.
OutDepth typeKind(TypeDesc type)
{
    return type == TypeDesc::UINT8 ? OutDepth::Uint8
           : type == TypeDesc::UINT16 ? OutDepth::Uint16
           : type == TypeDesc::HALF   ? OutDepth::Half
                                      : OutDepth::Float;
}

// Auto has no sample type of its own and would come out as float, so writeResultFile replaces it
// with a real type before calling this.
TypeDesc typeDesc(OutDepth type)
{
    return type == OutDepth::Uint8 ? TypeDesc::UINT8
           : type == OutDepth::Uint16 ? TypeDesc::UINT16
           : type == OutDepth::Half   ? TypeDesc::HALF
                                      : TypeDesc::FLOAT;
}

// Attributes that describe a file's layout or our own reading of it, not the picture: never carried over.
bool describesLayout(const std::string& name)
{
    // These are prefixes, not whole names: "tile" also catches any longer name that begins with
    // it. The colour space is the one "oiio:" attribute kept, because it says how to interpret the
    // picture's values.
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

// How a format keeps where the result sits; checked against what each writer really does, since the
// writers' own capability answers are not reliable (PNG keeps an origin it says it cannot; GIF, WebP and
// JPEG 2000 crash on one).
struct OriginRule {
    bool origin;          // keeps a data-window origin
    bool negativeOrigin;  // ... even a negative one
    bool displayWindow;   // keeps a display window apart from the data window
};

OriginRule originRule(const std::string& format)
{
    if (format == "openexr" || format == "rla") {
        return {true, true, true};
    }
    if (format == "tiff" || format == "dpx") {
        return {true, false, true};
    }
    if (format == "png" || format == "iff") {
        return {true, true, false};
    }
    // A format not named above is taken to hold neither an origin nor a display window, which
    // makes writeResultFile leave the origin out and report it in a note.
    return {false, false, false};
}

// Gives left, top, right and bottom, the last two exclusive: x 10, y 20, width 100 and height 50
// read "10 20 110 70".
std::string rectText(int x, int y, int w, int h)
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + w) + " " + std::to_string(y + h);
}

// Writes all of `bytes` to a new file and makes sure they reached the disk; false with errno on failure.
bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // O_EXCL makes this fail if the name already exists, so an existing file is never overwritten
    // and a link is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A single call may take only part of the data, so each round goes on from done. A call
        // interrupted by a signal before writing anything is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk. The code is
            // kept in a variable because closing the descriptor may overwrite errno, which the
            // caller turns into its message.
            const int saved = n == 0 ? ENOSPC : errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    // Closing can itself report a delayed write error on some file systems, so its answer counts
    // as part of the result.
    return ::close(fd) == 0;
}

// A file the writer made itself: flushed to the disk.
bool syncFile(const std::string& path)
{
    // Flushing works on the file and not on the descriptor that wrote it, so opening it again just
    // for reading is enough.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// The finished file reads back as the image written: a writer that stopped short, or wrote nothing while
// reporting success, is caught here. `wholeImage` reads every pixel, for writers whose output we did not
// see byte by byte.
std::string checkReadsBack(const std::string& path, int width, int height, bool wholeImage)
{
    // An empty result means success, otherwise it is the reason. Width and height are compared
    // with those expected, but sample values are only decoded, not compared with the image.
    std::unique_ptr<ImageInput> in = ImageInput::open(path);
    if (!in) {
        return OIIO::geterror();
    }
    const ImageSpec& spec = in->spec();
    if (spec.width != width || spec.height != height) {
        return "the file written does not hold the whole image";
    }
    if (wholeImage) {
        std::vector<float> samples(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
        if (!in->read_image(0, 0, 0, spec.nchannels, TypeDesc::FLOAT, samples.data())) {
            return in->geterror();
        }
    }
    return {};
}

// "f.png" gives ".", "/f.png" gives "/" and "out/f.png" gives "out", so the result can be opened
// or examined as a folder in each case.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The rename itself reaches the disk.
void syncFolderOf(const std::string& path)
{
    // Failure is ignored on purpose of the flow: the file is already in place under its final name
    // by now, and the caller has no step left to undo.
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// A 16-bit file is rendered in float, not at 16 bits. Only 8-bit files keep their own depth by
// default.
int defaultRenderDepth(int fileDepth)
{
    return fileDepth == 8 ? 8 : 32;
}

// Reads a single 2D image into host pixels and records in kind what a writer needs to make a
// similar file. A depth of 0 picks the default for the file's type. Every refusal is a
// RenderFailure, which frameFileIsWhole relies on to tell a broken frame from a finished one.
LayerFile readLayerFile(const std::string& path, int depth, AlphaMode alpha)
{
    // Asking the system first gives its own reason, such as a missing file or a denied folder, in
    // place of the library's message.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        throw RenderFailure("cannot read input '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        throw RenderFailure("cannot read input '" + path + "': it is a folder");
    }
    // Without this hint OpenImageIO associates alpha on reading PNG and unassociated TIFF, which would turn
    // a transparent pixel's colour into black and change every semi-transparent value.
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    if (!in) {
        throw RenderFailure("cannot read input '" + path + "': " + oneLine(OIIO::geterror()));
    }
    const ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1) {
        throw RenderFailure("cannot read input '" + path + "': not a 2D image");
    }
    // A video or a multi-page file would otherwise render its first image only, as if that were all.
    if (spec.get_int_attribute("oiio:Movie", 0) != 0 || in->seek_subimage(1, 0)) {
        // Fetching the library's pending message also clears it, so it cannot turn up in a later,
        // unrelated error.
        OIIO::geterror();
        throw RenderFailure("cannot read input '" + path +
                            "': it holds several images (video frames or pages); render an image sequence "
                            "instead (e.g. ffmpeg -i in.mp4 f_%04d.png, then --frames)");
    }
    // The test above tried to move to a second image, so the reader is put back on the first
    // before pixels are read. For an ordinary file that earlier move is expected to fail.
    if (!in->seek_subimage(0, 0)) {
        throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
    }
    // Half, float and any other sample type count as 32 here. The finer distinction is kept in
    // layer.kind.type.
    const int fileDepth = spec.format == TypeDesc::UINT8 ? 8 : spec.format == TypeDesc::UINT16 ? 16 : 32;
    const int hostDepth = depth == 0 ? defaultRenderDepth(fileDepth) : depth;
    const ChannelMap map = mapChannels(spec);
    // Without an alpha channel there is nothing to divide by, whatever mode is asked for. In Auto
    // the colour counts as premultiplied unless the reader marks the file as unassociated, so an
    // EXR with alpha is divided and a PNG with alpha is left alone.
    const bool premultiplied =
        map.a >= 0 && (alpha == AlphaMode::Premultiplied ||
                       (alpha == AlphaMode::Auto && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 1));

    LayerFile layer{HostImage(spec.width, spec.height, hostDepth), fileDepth, premultiplied, {}};
    layer.kind.type = typeKind(spec.format);
    layer.kind.dataX = spec.x;
    layer.kind.dataY = spec.y;
    layer.kind.fullX = spec.full_x;
    layer.kind.fullY = spec.full_y;
    layer.kind.fullWidth = spec.full_width;
    layer.kind.fullHeight = spec.full_height;
    auto attributes = std::make_shared<OIIO::ParamValueList>();
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        if (!describesLayout(p.name().string())) {
            attributes->push_back(p);
        }
    }
    layer.kind.attributes = attributes;
    // Collects the channels that feed neither colour nor alpha. In a file with R, G, B, A and Z in
    // that order, only index 4 is left over.
    std::vector<int> extraIndex;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c != map.r && c != map.g && c != map.b && c != map.a) {
            extraIndex.push_back(c);
        }
    }
    if (!extraIndex.empty()) {
        auto extra = std::make_shared<ExtraChannels>();
        extra->width = spec.width;
        extra->height = spec.height;
        // This read is separate from the host's below and is in float whatever the host depth, so
        // an extra channel such as depth in float is not squeezed into 8 bits.
        std::vector<float> all(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
        if (!in->read_image(0, 0, 0, spec.nchannels, TypeDesc::FLOAT, all.data())) {
            throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
        }
        const std::size_t pixels = static_cast<std::size_t>(spec.width) * spec.height;
        extra->samples.resize(pixels * extraIndex.size());
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t k = 0; k < extraIndex.size(); ++k) {
                extra->samples[i * extraIndex.size() + k] = all[i * spec.nchannels + extraIndex[k]];
            }
        }
        for (const int c : extraIndex) {
            extra->names.push_back(spec.channel_name(c));
            // The channel's own type is remembered beside its float samples, so the writer can ask
            // for the same type again even if it differs from the colour's.
            extra->types.push_back(spec.channelformat(c));
        }
        layer.kind.extra = extra;
    }

    const std::size_t count = static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels;
    const int n = spec.nchannels;
    // One reader serves all three sample types. The library converts from the file's type to the
    // host depth, so an 8-bit 255 read at 16 bits arrives as 65535. The vector's element type must
    // match hostDepth, as it does in each branch below.
    auto read = [&](auto& samples) {
        if (!in->read_image(0, 0, 0, n, channelType(hostDepth), samples.data())) {
            throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
        }
    };
    if (hostDepth == 8) {
        std::vector<std::uint8_t> samples(count);
        read(samples);
        fillHost<std::uint8_t>(layer.image, samples, n, map, 255, premultiplied);
    } else if (hostDepth == 16) {
        std::vector<std::uint16_t> samples(count);
        read(samples);
        fillHost<std::uint16_t>(layer.image, samples, n, map, 65535, premultiplied);
    } else {
        std::vector<float> samples(count);
        read(samples);
        fillHost<float>(layer.image, samples, n, map, 1.0f, premultiplied);
    }
    return layer;
}

// An empty string means the format may be written. The name must be the library's format name, not
// a file extension.
std::string refusedOutputFormat(const std::string& format)
{
    // One writer discards the picture, the other prints it on the terminal.
    if (format == "null" || format == "term") return "'" + format + "' is not a file format";
    // OpenImageIO 2.4's HEIF writer reads past the end of the scanlines it is given, and its IFF reader past
    // its tile buffer when the written file is read back to check it.
    if (format == "heif" || format == "iff") {
        return "'" + format + "' files cannot be written: the image library reads past its buffers for them";
    }
    return "";
}

// Finds out what can be known without writing: the writer is created but never opened, so no file
// appears. An unusable name is a UsageError and a missing folder a RenderFailure. Missing
// permission or space shows only in writeResultFile.
void checkOutputFormat(const std::string& path)
{
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();  // clears the library's pending message
        throw UsageError("no image format is known for output '" + path + "'");
    }
    const std::string format = out->format_name();
    const std::string refused = refusedOutputFormat(format);
    if (!refused.empty()) {
        throw UsageError("output '" + path + "': " + refused);
    }
    struct stat st{};
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw RenderFailure("cannot write output '" + path + "': the folder '" + folder + "' does not exist");
    }
}

std::string writableFormats()
{
    std::string list;
    const std::string all = OIIO::get_string_attribute("extension_list");
    // Each entry has the form "tiff:tif,tiff" and becomes "tiff (tif tiff)". Formats the library
    // can only read yield no writer and are skipped, as are the refused ones.
    for (const auto& entry : OIIO::Strutil::splitsv(all, ";")) {
        const std::size_t colon = entry.find(':');
        const std::string format(entry.substr(0, colon));
        const std::string extensions(entry.substr(colon + 1));
        std::unique_ptr<ImageOutput> out = ImageOutput::create(format);
        if (!out || !refusedOutputFormat(format).empty()) {
            OIIO::geterror();
            continue;
        }
        list += (list.empty() ? "" : "; ") + format + " (" + replaceAll(extensions, ",", " ") + ")";
    }
    return list;
}

// The picture goes to a temporary file, is flushed and read back, and only then renamed over the
// target, so a failure before the rename leaves an earlier target as it was. The returned notes
// tell what the format could not hold; failures are thrown as RenderFailure.
std::vector<std::string> writeResultFile(const std::string& path, const HostImage& image,
                                         const ResultPlacement& placement, AlphaMode alpha, const OutputKind& kind)
{
    const std::string temporary = temporaryPathFor(path);
    bool temporaryMade = false;
    // Does not return, and the code after each call depends on that. The reason is passed in as
    // finished text, so removing the temporary file cannot disturb the errno it was made from.
    auto fail = [&](const std::string& why) {
        if (temporaryMade) {
            std::remove(temporary.c_str());
        }
        // The library's messages name the file it was given; the user knows the target.
        throw RenderFailure("cannot write output '" + path + "': " + oneLine(replaceAll(why, temporary, path)));
    };
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        fail(OIIO::geterror());
    }
    std::vector<std::string> notes;
    const std::string format = out->format_name();
    const std::string refused = refusedOutputFormat(format);
    if (!refused.empty()) {
        fail(refused);
    }
    const bool exr = format == "openexr";
    const int nchannels = out->supports("alpha") ? 4 : 3;
    // In Auto only EXR gets premultiplied colour. A format without alpha gets plain colour even
    // when Premultiplied is asked for, since the reader would have no alpha to divide by.
    const bool premultiplied =
        nchannels == 4 && (alpha == AlphaMode::Premultiplied || (alpha == AlphaMode::Auto && exr));

    // The input's sample type unless asked otherwise, as near as the format holds it: PNG has no floats
    // (16-bit keeps the most), EXR no integers (half holds every 8-bit value, 16-bit values need float).
    OutDepth type = kind.type != OutDepth::Auto ? kind.type
                    : image.depth == 8           ? OutDepth::Uint8
                    : image.depth == 16          ? OutDepth::Uint16
                                                 : OutDepth::Float;
    // These adjustments apply to a requested type as well as to a derived one. An EXR asked for 8
    // bits becomes half and stays so, because the last test looks only for 16 bits.
    if (format == "png" && (type == OutDepth::Half || type == OutDepth::Float)) {
        type = OutDepth::Uint16;
    }
    if (exr && type == OutDepth::Uint8) {
        type = OutDepth::Half;
    }
    if (exr && type == OutDepth::Uint16) {
        type = OutDepth::Float;
    }
    // Extra channels are the layer's own: they belong only to a result that covers exactly the layer.
    const ExtraChannels* extra = kind.extra.get();
    // Size alone is not enough: a result of the layer's size but shifted by a pixel would pair
    // each extra sample with the wrong colour, so the origin must match too.
    if (extra != nullptr && (out->supports("nchannels") == 0 || placement.originX != kind.layerX ||
                             placement.originY != kind.layerY || image.width != extra->width ||
                             image.height != extra->height)) {
        std::string names;
        for (const std::string& name : extra->names) {
            names += (names.empty() ? "" : ", ") + name;
        }
        notes.push_back("the input's channels " + names + " are left out: " +
                        (out->supports("nchannels") == 0 ? "the output format cannot hold them"
                                                         : "the result does not cover exactly the layer"));
        // From here on a null pointer stands for "no extra channels", and the channel count, the
        // formats and the write call all follow it.
        extra = nullptr;
    }
    const int extraCount = extra != nullptr ? static_cast<int>(extra->names.size()) : 0;
    ImageSpec spec(image.width, image.height, nchannels + extraCount, typeDesc(type));
    if (kind.attributes) {
        // Carried over before the settings below, so that those made through spec.attribute
        // replace an inherited attribute of the same name.
        for (const OIIO::ParamValue& p : *kind.attributes) {
            spec.extra_attribs.push_back(p);
        }
    }
    const OriginRule rule = originRule(format);
    // Both coordinates have to fit. A TIFF result at (-5, 0) is written with no origin at all
    // rather than with half of it, and gets the note below.
    const bool originFits = rule.origin && (rule.negativeOrigin || (placement.originX >= 0 && placement.originY >= 0));
    if (originFits) {
        spec.x = placement.originX;
        spec.y = placement.originY;
    } else if (placement.originX != 0 || placement.originY != 0) {
        notes.push_back("'" + format + "' files cannot hold the result's origin; images are written without it, "
                        "with their rectangle in the file's description");
    }
    if (rule.displayWindow) {
        spec.full_x = placement.fullX;
        spec.full_y = placement.fullY;
        spec.full_width = placement.layerWidth;
        spec.full_height = placement.layerHeight;
    } else {
        // With no separate display window, the full window is set equal to the data window, so the
        // two do not contradict each other.
        spec.full_x = spec.x;
        spec.full_y = spec.y;
        spec.full_width = spec.width;
        spec.full_height = spec.height;
    }
    spec.channelnames = nchannels == 4 ? std::vector<std::string>{"R", "G", "B", "A"}
                                       : std::vector<std::string>{"R", "G", "B"};
    spec.alpha_channel = nchannels == 4 ? 3 : -1;
    if (extra != nullptr) {
        // Once formats are given per channel, the list needs one entry for each channel in the
        // order of channelnames: the colour type for the first ones, then each extra's own type.
        spec.channelformats.assign(static_cast<std::size_t>(nchannels), typeDesc(type));
        for (int k = 0; k < extraCount; ++k) {
            spec.channelnames.push_back(extra->names[static_cast<std::size_t>(k)]);
            spec.channelformats.push_back(extra->types[static_cast<std::size_t>(k)]);
            // Only a channel named exactly "Z" is marked as depth; other extras are known by name
            // alone.
            if (extra->names[static_cast<std::size_t>(k)] == "Z") {
                spec.z_channel = nchannels + k;
            }
        }
    }
    // Samples are written as given: the convention was applied above, and without this OpenImageIO would
    // divide PNG colour by alpha once more.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // The input's compression is not inherited, as describesLayout drops it on reading. With
    // nothing requested here, the writer uses its own default.
    if (!kind.compression.empty()) {
        spec.attribute("compression", kind.compression);
    }
    spec.attribute("ImageDescription", "undulon-render rect " + rectText(placement.originX, placement.originY,
                                                                          image.width, image.height));

    // Where the writer can, it writes into memory and the file is written here, every byte checked: some
    // writers (PNG) do not notice a full disk. TIFF's writer reads back what it wrote, which memory output
    // does not offer; it reports a failed write itself.
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    // The order matters: the memory target is offered only when the format is not TIFF and the
    // writer supports it. If the writer declines it, inMemory is false and the library writes the
    // temporary file itself.
    const bool inMemory = format != "tiff" && out->supports("ioproxy") != 0 && out->set_ioproxy(&memory);
    if (!out->open(inMemory ? path : temporary, spec)) {
        // A failed open may already have created the file, so it is marked for removal before fail
        // runs.
        temporaryMade = !inMemory;
        fail(out->geterror());
    }
    temporaryMade = !inMemory;
    bool written = false;
    if (extra != nullptr) {
        // All channels go through one float buffer here, and the library converts each to the type
        // listed in channelformats.
        written = out->write_image(TypeDesc::FLOAT, withExtraChannels(image, nchannels, premultiplied, *extra).data());
    } else if (image.depth == 8) {
        const auto samples = fileSamples<std::uint8_t>(image, nchannels, 255, premultiplied);
        written = out->write_image(TypeDesc::UINT8, samples.data());
    } else if (image.depth == 16) {
        const auto samples = fileSamples<std::uint16_t>(image, nchannels, 65535, premultiplied);
        written = out->write_image(TypeDesc::UINT16, samples.data());
    } else {
        const auto samples = fileSamples<float>(image, nchannels, 1.0f, premultiplied);
        written = out->write_image(TypeDesc::FLOAT, samples.data());
    }
    if (!written) {
        // The message is taken before closing, since closing may replace it with another.
        const std::string why = out->geterror();
        out->close();
        fail(why);
    }
    // Some writers finish their data only on closing, so a failure here means an incomplete file
    // even though the write itself succeeded.
    if (!out->close()) {
        fail(out->geterror());
    }
    out.reset();
    if (inMemory) {
        // Set before the attempt, so that a file cut short by a full disk is removed by fail.
        temporaryMade = true;
        if (bytes.empty() || !writeWholeFile(temporary, bytes)) {
            fail(bytes.empty() ? std::string("the writer produced no data") : std::strerror(errno));
        }
    } else if (!syncFile(temporary)) {
        fail(std::strerror(errno));
    }
    // When the bytes were written here, each write was already checked and reading the header is
    // enough. When the library wrote the file, every pixel is decoded.
    const std::string unreadable = checkReadsBack(temporary, image.width, image.height, !inMemory);
    if (!unreadable.empty()) {
        fail("the file written does not read back (" + unreadable + ")");
    }
    // On POSIX systems the rename replaces an existing target in one step, so another program sees
    // either the old file or the complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(std::string("cannot rename the finished file into place: ") + std::strerror(errno));
    }
    syncFolderOf(path);
    return notes;
}

}  // namespace udn::render
