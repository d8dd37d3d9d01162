// Reading a layer file and writing a result file through OpenImageIO.
#include "renderer/files/ImageFiles.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Platform.h"
#include "renderer/files/FormatRules.h"
#include "renderer/files/PngDeflate.h"
#include "renderer/files/ReadBack.h"
#include "renderer/files/RunMemory.h"
#include "renderer/RenderErrors.h"
#include "renderer/files/SafeWrite.h"
#include "renderer/files/SampleConversion.h"
#include "renderer/StageTimes.h"
#include "renderer/files/WebpPixels.h"

namespace udn::render {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

TypeDesc channelType(int depth)
{
    return depth == 8 ? TypeDesc::UINT8 : depth == 16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
}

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

// Writers that write files themselves (TIFF) report a failed write without its cause; where the system's
// error is one of a full disk or a size limit, it is the cause the user needs.
std::string systemReason(int error)
{
    const bool noRoom = error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO;
    return noRoom ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

std::string rectText(long long x, long long y, long long w, long long h)
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + w) + " " + std::to_string(y + h);
}

// Every pixel's alpha is full: nothing is lost where a format has no alpha.
bool opaque(const HostImage& image)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool full = image.depth == 8    ? image.get<std::uint8_t>(x, y, HOST_A) == 255
                              : image.depth == 16 ? image.get<std::uint16_t>(x, y, HOST_A) == 32768
                                                  : image.get<float>(x, y, HOST_A) >= 1.0f;
            if (!full) {
                return false;
            }
        }
    }
    return true;
}

// The image library converts rows of more than 64 MiB through a buffer of "read_chunk" rows (256 unless set),
// whatever the image's height: past the memory that needs, it fails where our own estimate fits. Called
// when a read ran out of memory: says so where that is the cause.
void refuseLibraryRowLimit(const std::string& path, const ImageSpec& spec)
{
    const double row = static_cast<double>(spec.scanline_bytes(true));
    if (spec.tile_width > 0 || row <= 64.0 * (1 << 20)) {
        return;
    }
    int chunk = 256;
    OIIO::getattribute("read_chunk", chunk);
    throw RenderFailure("cannot read input '" + path + "': its rows of " + std::to_string(spec.width) +
                        " pixels are " + std::to_string(static_cast<long long>(row / 1e6)) +
                        " MB each, and the image library reads rows over 64 MB " + std::to_string(chunk) +
                        " at a time (" + sizeText(row * chunk) + "), more than this process may use");
}

// The frames an animated PNG says it holds (its acTL chunk, before the first image data), 1 for a still. The
// image library reads only the default image and does not say the file holds more.
unsigned long animatedPngFrames(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 1;
    }
    unsigned long frames = 1;
    unsigned char header[8];
    if (std::fread(header, 1, 8, file) == 8) {
        unsigned char chunk[12];
        while (std::fread(chunk, 1, 8, file) == 8) {
            const unsigned long length = (static_cast<unsigned long>(chunk[0]) << 24) | (chunk[1] << 16) |
                                         (chunk[2] << 8) | chunk[3];
            const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
            if (type == "IDAT" || type == "IEND") {
                break;
            }
            if (type == "acTL" && length >= 4 && std::fread(chunk, 1, 4, file) == 4) {
                frames = (static_cast<unsigned long>(chunk[0]) << 24) | (chunk[1] << 16) | (chunk[2] << 8) | chunk[3];
                break;
            }
            if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) {  // the data and its CRC
                break;
            }
        }
    }
    std::fclose(file);
    return frames;
}

}  // namespace

int defaultRenderDepth(int fileDepth)
{
    return fileDepth == 8 ? 8 : 32;
}

void checkInputFile(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        throw RenderFailure("cannot read input '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        throw RenderFailure("cannot read input '" + path + "': it is a folder");
    }
    // The image library probes a file by reading it, format after format: a device such as /dev/zero never
    // ends, and a pipe with no writer never opens.
    if (!S_ISREG(st.st_mode)) {
        throw RenderFailure("cannot read input '" + path + "': it is " +
                            (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                             : S_ISFIFO(st.st_mode)                     ? "a pipe"
                             : S_ISSOCK(st.st_mode)                     ? "a socket"
                                                                        : "not a regular file") +
                            ", not an image file");
    }
}

LayerFile readLayerFile(const std::string& path, int depth, AlphaMode alpha, const ReadPlan& plan)
{
    checkInputFile(path);
    // Without this hint OpenImageIO associates alpha on reading PNG and unassociated TIFF, which would turn
    // a transparent pixel's colour into black and change every semi-transparent value.
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto open = [&] {
        std::unique_ptr<ImageInput> opened = ImageInput::open(path, &config);
        if (!opened) {
            const std::string why = oneLine(OIIO::geterror());
            // OpenEXR's reader allocates its buffers while opening, before the file's size reaches us.
            if (why.find("bad_alloc") != std::string::npos) {
                throw RenderFailure("cannot read input '" + path + "': out of memory while opening it");
            }
            throw RenderFailure("cannot read input '" + path + "': " + why);
        }
        return opened;
    };
    std::unique_ptr<ImageInput> in = open();
    const ImageSpec spec = in->spec();
    if (spec.deep) {
        throw RenderFailure("cannot read input '" + path + "': it is a deep image (several samples per pixel), "
                            "which the renderer does not support; flatten it first (oiiotool IN --flatten -o OUT)");
    }
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1) {
        throw RenderFailure("cannot read input '" + path + "': not a 2D image");
    }
    auto outside = [](long long x, long long y, long long w, long long h) {
        return x < -COORDINATE_LIMIT || y < -COORDINATE_LIMIT || x + w > COORDINATE_LIMIT ||
               y + h > COORDINATE_LIMIT;
    };
    if (outside(spec.x, spec.y, spec.width, spec.height) ||
        outside(spec.full_x, spec.full_y, spec.full_width, spec.full_height)) {
        throw RenderFailure("cannot read input '" + path + "': its pixels lie at " +
                            rectText(spec.x, spec.y, spec.width, spec.height) + " (display window " +
                            rectText(spec.full_x, spec.full_y, spec.full_width, spec.full_height) +
                            "), beyond the coordinates " + std::to_string(-COORDINATE_LIMIT) + " to " +
                            std::to_string(COORDINATE_LIMIT) + " the renderer accepts");
    }
    // A video or a multi-page file would otherwise render its first image only, as if that were all. The
    // image library calls every GIF a movie, even of one frame; a GIF's frames are its subimages.
    const std::string format = in->format_name();
    if ((spec.get_int_attribute("oiio:Movie", 0) != 0 && format != "gif") || in->seek_subimage(1, 0) ||
        (format == "png" && animatedPngFrames(path) > 1)) {
        OIIO::geterror();
        throw RenderFailure("cannot read input '" + path +
                            "': it holds several images (video or animation frames, or pages); render an image "
                            "sequence instead (e.g. ffmpeg -i in.mp4 f_%04d.png, then --frames)");
    }
    // Looking for a second image leaves some readers unable to decode the first (WebP's then fills it in and
    // says it could not decode it): the pixels come from a reader that never looked.
    in->close();
    in = open();
    const int fileDepth = spec.format == TypeDesc::UINT8 ? 8 : spec.format == TypeDesc::UINT16 ? 16 : 32;
    const int hostDepth = depth == 0 ? defaultRenderDepth(fileDepth) : depth;
    const ChannelRule rule = channelRule(format);
    std::vector<std::string> names;
    for (int c = 0; c < spec.nchannels; ++c) {
        names.push_back(spec.channel_name(c));
    }
    const ChannelMap map = mapChannels(names, spec.alpha_channel, rule);
    const bool storedPremultiplied =
        rule.alpha == AlphaStorage::Premultiplied ||
        (rule.alpha == AlphaStorage::Tagged && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 1);
    const bool premultiplied =
        map.a >= 0 && (alpha == AlphaMode::Premultiplied || (alpha == AlphaMode::Auto && storedPremultiplied));

    // Channels besides colour and alpha: carried along, read as float.
    std::vector<int> extraIndex;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c != map.r && c != map.g && c != map.b && c != map.a) {
            extraIndex.push_back(c);
        }
    }
    const int extraChannels = static_cast<int>(extraIndex.size());
    FrameFootprint footprint =
        frameFootprint(plan.output, plan.outDepth != OutDepth::Auto ? plan.outDepth : sampleTypeOf(spec.format),
                       hostDepth, static_cast<double>(spec.width) * spec.height, extraChannels, plan.pipelined);
    footprint.layerDsPixels = std::ceil(static_cast<double>(spec.width) / plan.downsampleX) *
                              std::ceil(static_cast<double>(spec.height) / plan.downsampleY);
    footprint.outputPixels = footprint.layerDsPixels;  // at least; the render checks the real size
    footprint.fileChannels = spec.nchannels;
    footprint.filePixelBytes = static_cast<double>(spec.pixel_bytes(true));
    // The PNG reader decodes the whole image before it hands out the first row; tiles are read whole.
    footprint.wholeFileBuffered = spec.tile_width > 0 || format == "png";
    refuseBeyondMemory(footprint, "cannot read input '" + path + "': " + std::to_string(spec.width) + " x " +
                                      std::to_string(spec.height) + " pixels" +
                                      (spec.nchannels > 4 ? " of " + std::to_string(spec.nchannels) + " channels" : "") +
                                      " need");
    try {
        // The frame is allocated once the first rows have read: a file that only claims a large size fails
        // before it costs anything.
        LayerFile layer{HostImage(), fileDepth, premultiplied, {}, {}, {}};
        // A camera's picture is often stored turned, with an Orientation tag telling viewers how to show it.
        // The wave runs over the pixels as stored and the tag is carried over, so the output shows turned the
        // same way as the input; the wave's directions are those of the stored pixels.
        const int orientation = spec.get_int_attribute("Orientation", 1);
        if (orientation != 1) {
            layer.notes.push_back("input '" + path + "' is shown turned (Orientation " + std::to_string(orientation) +
                                  "); the wave is applied to its pixels as stored, and the output keeps the tag");
        }
        layer.kind.type = sampleTypeOf(spec.format);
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
        layer.kind.channelNames = map.names;
        if (!extraIndex.empty()) {
            auto extra = std::make_shared<ExtraChannels>();
            extra->width = spec.width;
            extra->height = spec.height;
            // Every channel as float a band of rows at a time (tiled files whole), the extra ones kept. A band
            // is 32 rows at least, whole chunks of a compressed EXR, so no chunk is decoded twice.
            const std::size_t rowSamples = static_cast<std::size_t>(spec.width) * spec.nchannels;
            const std::size_t rowsIn4Mb = (std::size_t(4) << 20) / (rowSamples * sizeof(float));
            const std::size_t wholeChunks = (rowsIn4Mb + 31) / 32 * 32;
            const int band = spec.tile_width > 0 ? spec.height
                                                 : static_cast<int>(std::min<std::size_t>(
                                                       std::max<std::size_t>(wholeChunks, 32),
                                                       static_cast<std::size_t>(spec.height)));
            std::vector<float> rows(rowSamples * static_cast<std::size_t>(band));
            extra->samples.resize(static_cast<std::size_t>(spec.width) * spec.height * extraIndex.size());
            for (int y = 0; y < spec.height; y += band) {
                const int count = std::min(band, spec.height - y);
                const bool read = spec.tile_width > 0
                                      ? in->read_image(0, 0, 0, spec.nchannels, TypeDesc::FLOAT, rows.data())
                                      : in->read_scanlines(0, 0, spec.y + y, spec.y + y + count, 0, 0,
                                                           spec.nchannels, TypeDesc::FLOAT, rows.data());
                if (!read) {
                    throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
                }
                const std::size_t first = static_cast<std::size_t>(y) * spec.width;
                const std::size_t pixels = static_cast<std::size_t>(count) * spec.width;
                for (std::size_t i = 0; i < pixels; ++i) {
                    for (std::size_t k = 0; k < extraIndex.size(); ++k) {
                        extra->samples[(first + i) * extraIndex.size() + k] = rows[i * spec.nchannels + extraIndex[k]];
                    }
                }
            }
            for (const int c : extraIndex) {
                extra->names.push_back(spec.channel_name(c));
                extra->types.push_back(spec.channelformat(c));
            }
            layer.kind.extra = extra;
        }

        const int n = spec.nchannels;
        // What the reader said while opening (libtiff's warnings on harmless tags) is not damage.
        in->geterror();
        auto readAll = [&](auto sample) {
            using T = decltype(sample);
            // Scanline files in bands of rows of about 1 MB, so only one whole frame is held and the band
            // stays in the processor's caches; tiled files whole.
            const std::size_t rowSamples = static_cast<std::size_t>(spec.width) * n;
            const int band = spec.tile_width > 0 ? spec.height
                                                 : static_cast<int>(std::clamp<std::size_t>(
                                                       (std::size_t(1) << 20) / (rowSamples * sizeof(T)), 1,
                                                       static_cast<std::size_t>(spec.height)));
            FrameVector<T> samples(rowSamples * static_cast<std::size_t>(band));
            const bool ownWebp = format == "webp" && map.a >= 0;
            const std::vector<std::uint8_t> webp =
                ownWebp ? webpStraightRgba(path, spec.width, spec.height) : std::vector<std::uint8_t>();
            if (ownWebp && webp.empty()) {
                throw RenderFailure("cannot read input '" + path + "': libwebp cannot decode it");
            }
            for (int y = 0; y < spec.height; y += band) {
                const int rows = std::min(band, spec.height - y);
                bool read = false;
                try {
                    read = !webp.empty() ? OIIO::convert_pixel_values(TypeDesc::UINT8,
                                                                      webp.data() + rowSamples * y,
                                                                      channelType(hostDepth), samples.data(),
                                                                      static_cast<int>(rowSamples) * rows)
                           : spec.tile_width > 0
                               ? in->read_image(0, 0, 0, n, channelType(hostDepth), samples.data())
                               : in->read_scanlines(0, 0, spec.y + y, spec.y + y + rows, 0, 0, n,
                                                    channelType(hostDepth), samples.data());
                } catch (const std::bad_alloc&) {
                    refuseLibraryRowLimit(path, spec);
                    throw;
                }
                if (!read) {
                    throw RenderFailure("cannot read input '" + path + "': " + oneLine(in->geterror()));
                }
                if (y == 0) {
                    layer.image = HostImage::unfilled(spec.width, spec.height, hostDepth);
                }
                fillHost<T>(layer.image, samples.data(), y, rows, n, map, premultiplied);
            }
        };
        if (hostDepth == 8) {
            readAll(std::uint8_t{});
        } else if (hostDepth == 16) {
            readAll(std::uint16_t{});
        } else {
            readAll(float{});
        }
        // Some readers fill what is missing and only leave a message behind.
        std::string pending = oneLine(in->geterror());
        if (pending.size() > 160) {  // a message per row may follow
            pending = pending.substr(0, 160) + "...";
        }
        if (!pending.empty()) {
            layer.damage = "input '" + path + "' is damaged; the part the image library could not read is "
                           "filled in (" + oneLine(OIIO::Strutil::replace(pending, " (\"" + path + "\")", "", true)) + ")";
        }
        return layer;
    } catch (const std::bad_alloc&) {
        throw RenderFailure("cannot read input '" + path + "': out of memory for its " + std::to_string(spec.width) +
                            " x " + std::to_string(spec.height) + " pixels");
    }
}

namespace {

// The image's red, green, blue and alpha at 8 bits, as the image library converts deeper samples.
FrameVector<std::uint8_t> samplesOf8Bits(const HostImage& image, bool premultiplied)
{
    if (image.depth == 8) {
        return fileSamples<std::uint8_t>(image, 4, premultiplied);
    }
    FrameVector<std::uint8_t> narrow(static_cast<std::size_t>(image.width) * image.height * 4);
    const int count = static_cast<int>(narrow.size());
    if (image.depth == 16) {
        OIIO::convert_pixel_values(TypeDesc::UINT16, fileSamples<std::uint16_t>(image, 4, premultiplied).data(),
                                   TypeDesc::UINT8, narrow.data(), count);
    } else {
        OIIO::convert_pixel_values(TypeDesc::FLOAT, fileSamples<float>(image, 4, premultiplied).data(),
                                   TypeDesc::UINT8, narrow.data(), count);
    }
    return narrow;
}

std::vector<std::string> writeResult(const std::string& path, const HostImage& image,
                                     const ResultPlacement& placement, AlphaMode alpha, const OutputKind& kind)
{
    StageClock clock(Stage::Encode);
    // A link is written through: the file it points at is replaced, beside itself.
    const std::string target = resolveOutputPath(path);
    std::unique_ptr<TemporaryFile> temporary;
    auto fail = [&](const std::string& why) {
        std::string text = why;
        // The library's messages name the file it was given; the user knows the target.
        if (temporary) {
            text = OIIO::Strutil::replace(text, temporary->writerPath(), path, true);
            text = OIIO::Strutil::replace(text, temporary->path(), path, true);
        }
        temporary.reset();
        throw RenderFailure("cannot write output '" + path + "': " + oneLine(text));
    };
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) {
        fail(writerStartFailure(OIIO::geterror()) + " for its " + std::to_string(image.width) + " x " +
             std::to_string(image.height) + " pixels");
    }
    std::vector<std::string> notes;
    const std::string format = out->format_name();
    const std::string refused = refusedOutputFormat(format);
    if (!refused.empty()) {
        fail(refused);
    }
    const std::string tooLarge = sizeRefusal(format, image.width, image.height);
    if (!tooLarge.empty()) {
        fail(tooLarge);
    }
    const ChannelRule channels = channelRule(format);
    const OutDepth type = outputSampleType(format, kind.type, image.depth);
    // Extra channels are the layer's own: they belong only to a result that covers exactly the layer.
    const ExtraChannels* extra = kind.extra.get();
    if (extra != nullptr && (!channels.extra || placement.originX != kind.layerX || placement.originY != kind.layerY ||
                             image.width != extra->width || image.height != extra->height)) {
        std::string names;
        for (const std::string& name : extra->names) {
            names += (names.empty() ? "" : ", ") + name;
        }
        notes.push_back("the input's channels " + names + " are left out: " +
                        (!channels.extra ? "the output format cannot hold them"
                                     : "the result does not cover exactly the layer"));
        extra = nullptr;
    }
    // Alpha where the input had it or the result needs it; and before extra channels in a format whose
    // readers take the fourth channel for alpha.
    const bool inputAlpha = kind.channelNames.size() > 3;
    const bool opaqueResult = opaque(image);
    const bool hasAlpha = out->supports("alpha") != 0;
    const int nchannels =
        hasAlpha && (inputAlpha || !opaqueResult || (extra != nullptr && !channels.marksAlpha)) ? 4 : 3;
    if (!hasAlpha && !opaqueResult) {
        notes.push_back("'" + format + "' files hold no alpha; the result's transparency is left out");
    }
    const bool premultiplied =
        nchannels == 4 && (alpha == AlphaMode::Premultiplied ||
                           (alpha == AlphaMode::Auto && channels.alpha == AlphaStorage::Premultiplied));

    std::vector<std::string> channelNames = {"R", "G", "B", "A"};
    if (channels.names && kind.channelNames.size() >= 3) {
        channelNames.assign(kind.channelNames.begin(), kind.channelNames.begin() + 3);
        // An alpha the input did not have belongs to the colour's layer.
        const std::size_t dot = channelNames[0].rfind('.');
        channelNames.push_back(inputAlpha ? kind.channelNames[3]
                                          : (dot == std::string::npos ? "" : channelNames[0].substr(0, dot + 1)) + "A");
    }
    channelNames.resize(static_cast<std::size_t>(nchannels));
    if (extra != nullptr) {
        // A file holds each name once: an extra channel named as a rendered one (a grey file's second
        // channel, which its reader calls G) cannot keep its name.
        for (const std::string& name : extra->names) {
            if (std::find(channelNames.begin(), channelNames.end(), name) != channelNames.end()) {
                notes.push_back("the input's channels are left out: its channel " + name +
                                " has the name of a rendered channel");
                extra = nullptr;
                break;
            }
        }
    }
    const int extraCount = extra != nullptr ? static_cast<int>(extra->names.size()) : 0;
    ImageSpec spec(image.width, image.height, nchannels + extraCount, typeDescOf(type));
    if (kind.attributes) {
        for (const OIIO::ParamValue& p : *kind.attributes) {
            spec.extra_attribs.push_back(p);
        }
    }
    const OriginRule rule = originRule(format);
    auto within = [&rule](long long x, long long y, long long w, long long h) {
        const long long lowest = rule.negativeOrigin ? -rule.limit : 0;
        return x >= lowest && y >= lowest && x + w <= rule.limit && y + h <= rule.limit;
    };
    const bool originFits =
        rule.origin && within(placement.originX, placement.originY, image.width, image.height);
    if (originFits) {
        spec.x = placement.originX;
        spec.y = placement.originY;
    } else if (placement.originX != 0 || placement.originY != 0) {
        notes.push_back("'" + format + "' files cannot hold the result's origin; images are written without it, "
                        "with their rectangle in the file's description");
    }
    if (rule.displayWindow && within(placement.fullX, placement.fullY, placement.layerWidth, placement.layerHeight)) {
        spec.full_x = placement.fullX;
        spec.full_y = placement.fullY;
        spec.full_width = placement.layerWidth;
        spec.full_height = placement.layerHeight;
    } else {
        spec.full_x = spec.x;
        spec.full_y = spec.y;
        spec.full_width = spec.width;
        spec.full_height = spec.height;
    }
    spec.channelnames = channelNames;
    spec.alpha_channel = nchannels == 4 ? 3 : -1;
    if (extra != nullptr) {
        // Only a format that keeps names keeps each channel's own sample type; elsewhere the extra channels
        // take the colour's: not every writer takes mixed types (RLA's spun forever on them).
        if (channels.names) {
            spec.channelformats.assign(static_cast<std::size_t>(nchannels), typeDescOf(type));
        }
        for (int k = 0; k < extraCount; ++k) {
            spec.channelnames.push_back(extra->names[static_cast<std::size_t>(k)]);
            if (channels.names) {
                spec.channelformats.push_back(extra->types[static_cast<std::size_t>(k)]);
            }
            if (extra->names[static_cast<std::size_t>(k)] == "Z") {
                spec.z_channel = nchannels + k;
            }
        }
    }
    // Samples are written as given: the convention was applied above, and without this OpenImageIO would
    // divide PNG colour by alpha once more. A format that tags its convention is told premultiplied samples
    // are (TIFF tags them so; Targa's writer divides them and tags them straight).
    spec.attribute("oiio:UnassociatedAlpha", premultiplied && channels.alpha == AlphaStorage::Tagged ? 0 : 1);
    if (!kind.compression.empty()) {
        spec.attribute("compression", kind.compression);
    }
    spec.attribute("ImageDescription", "undulon-render rect " + resultRectText(placement, image.width, image.height));

    // Where the writer can, it writes into memory and the file is written here, every byte checked: some
    // writers (PNG) do not notice a full disk.
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    // WebP with alpha is encoded here (WebpPixels.h): the image library's writer would divide it once more.
    const bool ownWebp = format == "webp" && nchannels == 4;
    const bool inMemory =
        ownWebp || (writtenInMemory(format, out->supports("ioproxy") != 0) && out->set_ioproxy(&memory));
    // A PNG's rows are filtered and compressed afterwards (PngDeflate.h): the writer stores them as they are.
    const bool compressAfter = inMemory && format == "png" && kind.compression.empty();
    if (compressAfter) {
        spec.attribute("png:compressionLevel", 0);
        spec.attribute("png:filter", 8);  // PNG_FILTER_NONE
        // Room for the samples stored whole: a filter byte per row, and chunk and block headers.
        const std::size_t samples =
            static_cast<std::size_t>(image.width) * image.height * spec.nchannels * spec.format.size();
        bytes.reserve(samples + samples / 32 + static_cast<std::size_t>(image.height) + (std::size_t(1) << 16));
    }
    temporary = std::make_unique<TemporaryFile>(target);
    if (!ownWebp && !out->open(inMemory ? path : temporary->writerPath(), spec)) {
        fail(out->geterror());
    }
    // What the writer stores: a writer may keep a sample type nearer to what its format holds.
    const ImageSpec writtenSpec = ownWebp ? spec : out->spec();
    // The samples handed to the writer stay until the file is checked against them, where it is.
    FrameVector<std::uint8_t> samples8;
    FrameVector<std::uint16_t> samples16;
    FrameVector<float> samples32;
    std::vector<float> samplesWithExtra;
    HandedSamples handed;
    bool written = false;
    if (ownWebp) {
        bytes = webpFile(samplesOf8Bits(image, premultiplied).data(), image.width, image.height);
        written = !bytes.empty();
    } else {
        if (extra != nullptr) {
            samplesWithExtra = withExtraChannels(image, nchannels, premultiplied, *extra);
            handed = {samplesWithExtra.data(), TypeDesc::FLOAT};
        } else if (image.depth == 8) {
            samples8 = fileSamples<std::uint8_t>(image, nchannels, premultiplied);
            handed = {samples8.data(), TypeDesc::UINT8};
        } else if (image.depth == 16) {
            samples16 = fileSamples<std::uint16_t>(image, nchannels, premultiplied);
            handed = {samples16.data(), TypeDesc::UINT16};
        } else {
            samples32 = fileSamples<float>(image, nchannels, premultiplied);
            handed = {samples32.data(), TypeDesc::FLOAT};
        }
        written = out->write_image(handed.type, handed.data);
    }
    if (!written) {
        const std::string why = ownWebp ? "libwebp could not encode it" : out->geterror() + systemReason(errno);
        out->close();
        fail(why);
    }
    if (!ownWebp && !out->close()) {
        fail(out->geterror() + systemReason(errno));
    }
    out.reset();
    if (inMemory) {
        // Every byte of the encoded file is checked; the samples are not needed again. (Assigning {} would
        // keep their memory.)
        samples8 = FrameVector<std::uint8_t>();
        samples16 = FrameVector<std::uint16_t>();
        samples32 = FrameVector<float>();
        samplesWithExtra = std::vector<float>();
    }
    // The PNG as its writer stored it, kept to check the compressed file against.
    std::vector<unsigned char> storedPng;
    const int threads = static_cast<int>(std::max(1u, logicalProcessorCount()));
    if (compressAfter) {
        std::vector<unsigned char> compressed = compressPng(bytes, threads);
        if (compressed.empty()) {
            fail("the image data could not be compressed");
        }
        storedPng.swap(bytes);
        bytes.swap(compressed);
    }
    clock.to(Stage::Write);
    if (inMemory) {
        if (bytes.empty()) {
            fail("the writer produced no data");
        }
        if (!temporary->write(bytes)) {
            fail(std::strerror(errno));
        }
    }
    if (!temporary->sync()) {
        fail(std::strerror(errno));
    }
    clock.to(Stage::Verify);
    if (inMemory && !temporary->holds(bytes)) {
        fail(errno != 0 ? std::strerror(errno) : "the file does not hold the bytes written");
    }
    // The file holds `bytes` exactly: a PNG compressed here is the picture when they give back its rows.
    if (compressAfter && !samePngImage(bytes, storedPng, threads)) {
        fail("the compressed image data does not give back the picture");
    }
    storedPng = std::vector<unsigned char>();
    // Every byte of a file written here was compared above; a writer that wrote the file itself may have
    // left holes where a write failed unseen (a full disk), which read back as zeros: its samples are compared.
    const std::string unreadable = readBackProblem(format, temporary->path(), writtenSpec, inMemory ? nullptr : &handed);
    if (!unreadable.empty()) {
        fail("the file written does not read back (" + unreadable + ")");
    }
    clock.to(Stage::Write);
    if (!temporary->commit()) {
        fail(std::string("cannot rename the finished file into place: ") + std::strerror(errno));
    }
    return notes;
}

}  // namespace

std::string resultRectText(const ResultPlacement& placement, int width, int height)
{
    return rectText(placement.originX, placement.originY, width, height);
}

std::vector<std::string> writeResultFile(const std::string& path, const HostImage& image,
                                         const ResultPlacement& placement, AlphaMode alpha, const OutputKind& kind)
{
    try {
        return writeResult(path, image, placement, alpha, kind);
    } catch (const std::bad_alloc&) {
        throw RenderFailure("cannot write output '" + path + "': out of memory for its " +
                            std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    }
}

}  // namespace udn::render
