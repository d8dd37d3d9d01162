// An OpenFX host in miniature, for tests, the fuzz target and the benchmark: property sets, parameter sets, clips
// with images, the multi-thread and message suites, each of which can be left out to play a host that lacks it.
// It loads the built bundle's binary through the platform layer and calls its entry as a host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ofx/interface/OfxParam.h"

namespace udn::standin::ofx {

using Value = std::variant<int, double, std::string, void*>;

// A property set: named arrays of values of one type each. Reading an absent property or index fails, as a host
// answers kOfxStatErrUnknown / kOfxStatErrBadIndex.
struct PropertySet {
    std::map<std::string, std::vector<Value>> values;

    void set(const std::string& name, std::vector<Value> v) { values[name] = std::move(v); }
    bool has(const std::string& name) const { return values.count(name) != 0; }
    int getInt(const std::string& name, int index = 0) const;
    double getDouble(const std::string& name, int index = 0) const;
    std::string getString(const std::string& name, int index = 0) const;
    std::size_t count(const std::string& name) const;

    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
};

struct Param {
    std::string name;
    std::string type;
    PropertySet props;
    double value[2] = {0.0, 0.0};  // numbers, choices and booleans in value[0]; a 2D value in both
};

struct ParamSet {
    PropertySet props;
    std::vector<std::unique_ptr<Param>> params;  // in definition order
    Param* find(const std::string& name);
};

// An image the host hands out: its properties point into storage, rows bottom first unless rowBytes is negative.
struct Image {
    PropertySet props;
    std::vector<unsigned char> storage;
    std::atomic<int> held{0};  // handed out by clipGetImage and not released yet
};

struct Clip {
    std::string name;
    PropertySet props;
    OfxRectD regionOfDefinition{0, 0, 0, 0};
    std::shared_ptr<Image> image;  // null: clipGetImage fails
};

struct Effect {
    PropertySet props;
    ParamSet params;
    std::vector<std::unique_ptr<Clip>> clips;
    std::atomic<int> aborted{0};
    std::mutex messageLock;
    std::vector<std::string> messages;  // "type: text", in order

    Clip* clip(const std::string& name);
    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

struct HostOptions {
    bool propertySuite = true;
    bool effectSuite = true;
    bool parameterSuite = true;
    bool threadSuite = true;
    int messageSuite = 2;  // 0: none
    unsigned cpus = 4;
};

// The host's side of one loaded plug-in.
class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the binary and gives the plug-in this host; throws std::runtime_error when it cannot.
    void load(const std::string& binary);
    const OfxPlugin& plugin() const { return *plugin_; }
    OfxStatus call(const char* action, Effect* effect, PropertySet* in = nullptr, PropertySet* out = nullptr);

    // The descriptor after describe and describe-in-context (filter), and an instance made from it and created.
    Effect& describe(OfxStatus* describeStatus = nullptr, OfxStatus* contextStatus = nullptr);
    std::unique_ptr<Effect> createInstance(Effect& descriptor, OfxStatus* status = nullptr);

    const HostOptions& options() const { return options_; }

private:
    HostOptions options_;
    PropertySet props_;
    OfxHost* host_;  // kept for the process: the plug-in may keep the address
    const OfxPlugin* plugin_ = nullptr;
    std::unique_ptr<Effect> descriptor_;
};

// An image of w x h pixels at (x1, y1) with the given depth and components, rows bottom first, or top first
// (negative row bytes) when topDown; pad bytes after each row. Filled with zeros.
std::shared_ptr<Image> makeImage(const OfxRectI& bounds, const char* depth, const char* components, bool topDown,
                                 int padBytes = 0, const char* premultiplication = kOfxImageUnPreMultiplied);

// The address of pixel (x, y) of an image made by makeImage.
unsigned char* pixelAddress(Image& image, int x, int y);

// Sets a parameter's value as a host would: numbers, choice indices (0-based, as OpenFX counts them), booleans.
void setParam(Effect& effect, const std::string& name, double value, double second = 0.0);

// The render action's arguments.
PropertySet renderArgs(double time, const OfxRectI& window, double scale = 1.0);

}  // namespace udn::standin::ofx
