// Each band unpacks the source rows it reaches first, evaluates its rows tile by tile into one row buffer and
// packs them into the output image, whichever way its rows run. The float copy of the source comes from a small
// cache kept for the process: a host may make an instance for every frame (MLT does), and the copy is the one
// large buffer of a render.
#include "ofx/OfxImageRender.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cpu/BandJob.h"
#include "cpu/BandTileWalk.h"
#include "cpu/CpuRender.h"
#include "cpu/SharedBandPool.h"
#include "cpu/SourceRows.h"
#include "ofx/OfxGeometry.h"
#include "setup/FrameBuilder.h"

namespace udn {
namespace {

constexpr std::size_t KEPT_SOURCES = 2;  // renders at once that find a copy ready

std::mutex sourceLock;
std::vector<std::unique_ptr<SourceRows>>& idleSources()
{
    static auto* const idle = new std::vector<std::unique_ptr<SourceRows>>;
    return *idle;
}

std::unique_ptr<SourceRows> takeSource()
{
    {
        const std::lock_guard<std::mutex> hold(sourceLock);
        auto& idle = idleSources();
        if (!idle.empty()) {
            std::unique_ptr<SourceRows> kept = std::move(idle.back());
            idle.pop_back();
            return kept;
        }
    }
    return std::unique_ptr<SourceRows>(new (std::nothrow) SourceRows);
}

void giveSource(std::unique_ptr<SourceRows> source) noexcept
{
    const std::lock_guard<std::mutex> hold(sourceLock);
    auto& idle = idleSources();
    if (idle.size() < KEPT_SOURCES) {
        try {
            idle.push_back(std::move(source));
        } catch (const std::bad_alloc&) {
        }
    }
}

struct SourceLease {
    std::unique_ptr<SourceRows> rows = takeSource();
    ~SourceLease()
    {
        if (rows) giveSource(std::move(rows));
    }
};

struct AbortRequested {};

struct OfxBandJob {
    UDNFrame frame;
    SourceRows* source;
    unsigned char* top;   // the window's top-left pixel
    std::ptrdiff_t step;  // bytes from one row of the window to the one below
    std::size_t pixelBytes;
    PackRun pack;
    std::int32_t width;
    std::int32_t height;
    const OfxRenderHost* host;
    std::atomic<bool> aborted{false};
};

unsigned char* pixelAt(const OfxImageView& image, int x, int y)
{
    return static_cast<unsigned char*>(image.data) + static_cast<std::ptrdiff_t>(y - image.bounds.y1) * image.rowBytes +
           static_cast<std::ptrdiff_t>(x - image.bounds.x1) * static_cast<std::ptrdiff_t>(ofxPixelBytes(image.format));
}

void renderBand(void* context, std::int32_t band)
{
    OfxBandJob& job = *static_cast<OfxBandJob*>(context);
    if (job.host->abort != nullptr && job.host->abort(job.host->effect) != 0) {
        job.aborted.store(true, std::memory_order_relaxed);
        throw AbortRequested{};
    }
    const RowRange rows = bandRows(band, RENDER_BAND_ROWS, job.height);
    job.source->ensureReach(job.frame, rows);
    std::vector<udn_f4> row(static_cast<std::size_t>(job.width));  // throws std::bad_alloc
    walkBandTiles(
        job.frame, job.source->pixels(), rows, [&row](std::int32_t) { return row.data(); },
        [&job](std::int32_t y, std::int32_t tile, std::int32_t tileEnd, const udn_f4* values) {
            job.pack(values + tile, job.top + job.step * y + static_cast<std::ptrdiff_t>(job.pixelBytes) * tile,
                     static_cast<std::size_t>(tileEnd - tile));
        });
}

void onHostThread(unsigned int, unsigned int, void* arg)
{
    takeBands(*static_cast<BandJob*>(arg));
}

// On the host's threads where it has more than one to give; otherwise, or when it cannot start them (a nested
// call), on the shared pool. Bands are repeatable, so a job the host gave up on is run again whole.
void runBands(std::int32_t count, OfxBandJob& job)
{
    const OfxMultiThreadSuiteV1* threads = job.host->threads;
    unsigned int cpus = 0;
    if (count > 1 && threads != nullptr && threads->multiThread != nullptr && threads->multiThreadNumCPUs != nullptr &&
        threads->multiThreadNumCPUs(&cpus) == kOfxStatOK && cpus > 1) {
        BandJob bands;
        bands.count = count;
        bands.fn = &renderBand;
        bands.context = &job;
        const unsigned int wanted = std::min<unsigned int>(cpus, static_cast<unsigned int>(count));
        if (threads->multiThread(&onHostThread, wanted, &bands) == kOfxStatOK) {
            bands.failure.rethrowIfRaised();
            return;
        }
    }
    runBandsOnSharedPool(count, &job, &renderBand);
}

std::int32_t extent(int a, int b)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(b) - a);
}

}  // namespace

bool ofxImageUsable(const OfxImageView& image)
{
    if (image.data == nullptr || rectEmpty(image.bounds)) return false;
    const std::int64_t width = static_cast<std::int64_t>(image.bounds.x2) - image.bounds.x1;
    const std::int64_t height = static_cast<std::int64_t>(image.bounds.y2) - image.bounds.y1;
    // Each side fits 32 bits here, so the product cannot overflow.
    if (width > INT32_MAX || height > INT32_MAX || width * height > INT32_MAX) return false;
    const std::int64_t rowBytes = image.rowBytes < 0 ? -static_cast<std::int64_t>(image.rowBytes) : image.rowBytes;
    return rowBytes >= width * static_cast<std::int64_t>(ofxPixelBytes(image.format));
}

OfxRenderOutcome renderOfxImage(const FrameRequest& request, const OfxImageView& source,
                                const OfxImageView& destination, const OfxRectI& window, const OfxRenderHost& host)
{
    const std::int32_t srcW = extent(source.bounds.x1, source.bounds.x2);
    const std::int32_t srcH = extent(source.bounds.y1, source.bounds.y2);
    const std::int32_t winW = extent(window.x1, window.x2);
    const std::int32_t winH = extent(window.y1, window.y2);
    OfxBandJob job{};
    buildFrame(request.warp,
               renderGeometry(request, false, BufferExtent{srcW, srcH, srcW}, BufferExtent{winW, winH, winW}),
               job.frame);
    SourceLease lease;
    if (!lease.rows) return OfxRenderOutcome::NoMemory;
    // The engine's rows run top down: its first row is the source's last in memory order.
    const HostRows rows{pixelAt(source, source.bounds.x1, source.bounds.y2 - 1), -source.rowBytes, srcW, srcH,
                        ofxUnpackRun(source.format)};
    if (!lease.rows->start(rows)) return OfxRenderOutcome::NoMemory;
    job.source = lease.rows.get();
    job.top = pixelAt(destination, window.x1, window.y2 - 1);
    job.step = -destination.rowBytes;
    job.pixelBytes = ofxPixelBytes(destination.format);
    job.pack = ofxPackRun(destination.format);
    job.width = winW;
    job.height = winH;
    job.host = &host;
    try {
        runBands(bandCount(winH, RENDER_BAND_ROWS), job);
    } catch (...) {
        if (job.aborted.load(std::memory_order_relaxed)) return OfxRenderOutcome::Aborted;
        passOfxSourceThrough(source, destination, window);
        return OfxRenderOutcome::PassedOver;
    }
    return OfxRenderOutcome::Done;
}

void passOfxSourceThrough(const OfxImageView& source, const OfxImageView& destination, const OfxRectI& window)
{
    constexpr std::size_t CHUNK = 64;
    alignas(16) udn_f4 pixels[CHUNK];
    const UnpackRun unpack = ofxUnpackRun(source.format);
    const PackRun pack = ofxPackRun(destination.format);
    const std::size_t outBytes = ofxPixelBytes(destination.format);
    const bool usable = ofxImageUsable(source);
    for (int y = window.y1; y < window.y2; ++y) {
        unsigned char* out = pixelAt(destination, window.x1, y);
        const OfxRectI covered = intersectRects(OfxRectI{window.x1, y, window.x2, y + 1}, source.bounds);
        const bool any = usable && !rectEmpty(covered);
        const int from = any ? covered.x1 : window.x2;
        const int to = any ? covered.x2 : window.x2;
        std::fill(out, out + static_cast<std::ptrdiff_t>(from - window.x1) * static_cast<std::ptrdiff_t>(outBytes),
                  static_cast<unsigned char>(0));
        for (int x = from; x < to;) {
            const std::size_t n = std::min<std::size_t>(CHUNK, static_cast<std::size_t>(to - x));
            unpack(pixelAt(source, x, y), pixels, n);
            pack(pixels, pixelAt(destination, x, y), n);
            x += static_cast<int>(n);
        }
        unsigned char* rest = pixelAt(destination, to, y);
        std::fill(rest, rest + static_cast<std::ptrdiff_t>(window.x2 - to) * static_cast<std::ptrdiff_t>(outBytes),
                  static_cast<unsigned char>(0));
    }
}

}  // namespace udn
