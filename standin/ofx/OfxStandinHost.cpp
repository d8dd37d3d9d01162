// The suites are plain functions over the handles they are given; what depends on the host (its processor count)
// is the last host made, which is all a test needs.
#include "standin/ofx/OfxStandinHost.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/Platform.h"
#include "standin/ofx/HostThreadPool.h"

namespace udn::standin::ofx {
namespace {

// Overwritten by each Host constructor and read by multiThreadNumCPUs; atomic because a plug-in
// may ask from another thread. It reads 4 until a host is made.
std::atomic<unsigned> hostCpus{4};

// A property set handle is the address of the PropertySet itself, so it stays good just as long as
// the object that holds the set.
PropertySet* setOf(OfxPropertySetHandle h)
{
    return reinterpret_cast<PropertySet*>(h);
}

// Reads one element, and on failure leaves *out alone. The status tells the cases apart: a null
// argument, a name never set, an index past the end, or another stored type. Nothing is converted,
// so a value stored as int 1 and read as double gives kOfxStatErrValue.
template <class T>
OfxStatus getValue(OfxPropertySetHandle h, const char* name, int index, T* out)
{
    if (h == nullptr || name == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    const auto it = setOf(h)->values.find(name);
    if (it == setOf(h)->values.end()) return kOfxStatErrUnknown;
    if (index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return kOfxStatErrBadIndex;
    const Value& v = it->second[static_cast<std::size_t>(index)];
    if (const T* t = std::get_if<T>(&v)) {
        *out = *t;
        return kOfxStatOK;
    }
    return kOfxStatErrValue;
}

// Writes one element, creating the property when the name is new. Indices run from 0 to 64, which
// bounds how far a single call can grow the vector.
template <class T>
OfxStatus setValue(OfxPropertySetHandle h, const char* name, int index, T value)
{
    if (h == nullptr || name == nullptr || index < 0 || index > 64) return kOfxStatErrBadHandle;
    auto& values = setOf(h)->values[name];
    // Gaps are filled with T's empty value: setting index 2 of a new int property leaves 0, 0,
    // value. A shorter write never shrinks the property.
    if (values.size() <= static_cast<std::size_t>(index)) values.resize(static_cast<std::size_t>(index) + 1, T{});
    values[static_cast<std::size_t>(index)] = value;
    return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) { return setValue<void*>(h, n, i, v); }
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v)
{
    // Null is turned away first, because building a std::string from a null pointer is undefined.
    // The explicit std::string makes the set keep its own copy instead of the plug-in's pointer.
    return v == nullptr ? kOfxStatErrValue : setValue<std::string>(h, n, i, v);
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) { return setValue(h, n, i, v); }
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) { return setValue(h, n, i, v); }
// Stops at the first failure and keeps what was already written: a count of 70 stores indices 0 to
// 64, then fails at 65. A count of 0 or less stores nothing and succeeds.
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int count, const double* v)
{
    for (int i = 0; i < count; ++i) {
        const OfxStatus st = setValue(h, n, i, v[i]);
        if (st != kOfxStatOK) return st;
    }
    return kOfxStatOK;
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) { return getValue(h, n, i, v); }
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) { return getValue(h, n, i, v); }
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) { return getValue(h, n, i, v); }
// Written out instead of using getValue because the caller gets a pointer into the stored string,
// not a copy. That pointer goes stale once the property is changed or its set is destroyed.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v)
{
    if (h == nullptr || n == nullptr || v == nullptr) return kOfxStatErrBadHandle;
    const auto it = setOf(h)->values.find(n);
    if (it == setOf(h)->values.end()) return kOfxStatErrUnknown;
    if (i < 0 || static_cast<std::size_t>(i) >= it->second.size()) return kOfxStatErrBadIndex;
    auto* s = std::get_if<std::string>(&it->second[static_cast<std::size_t>(i)]);
    if (s == nullptr) return kOfxStatErrValue;
    *v = s->data();
    return kOfxStatOK;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count)
{
    if (h == nullptr || n == nullptr || count == nullptr) return kOfxStatErrBadHandle;
    *count = static_cast<int>(setOf(h)->count(n));
    return kOfxStatOK;
}

// The entries are matched by position, so their order must follow the fields of the suite struct.
// The null slots are functions this host does not implement.
const OfxPropertySuiteV1 propertySuite = {
    propSetPointer, propSetString, propSetDouble, propSetInt, nullptr, nullptr, propSetDoubleN, nullptr,
    propGetPointer, propGetString, propGetDouble, propGetInt, nullptr, nullptr, nullptr,        nullptr,
    nullptr,        propGetDimension};

Effect* effectOf(OfxImageEffectHandle h)
{
    return reinterpret_cast<Effect*>(h);
}

OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* out)
{
    if (e == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = effectOf(e)->props.handle();
    return kOfxStatOK;
}
// The parameter set handle is the address of the effect's own params member, which paramSetOf
// casts back. It is the same for a descriptor and an instance, each with its own set.
OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* out)
{
    if (e == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<OfxParamSetHandle>(&effectOf(e)->params);
    return kOfxStatOK;
}
// Defining a name a second time returns the existing clip's properties instead of adding a clip,
// unlike paramDefine, which refuses a duplicate.
OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* out)
{
    if (e == nullptr || name == nullptr) return kOfxStatErrBadHandle;
    Effect& effect = *effectOf(e);
    Clip* clip = effect.clip(name);
    if (clip == nullptr) {
        // Clips are held by pointer, so the handles given out stay valid when the vector grows.
        effect.clips.push_back(std::make_unique<Clip>());
        clip = effect.clips.back().get();
        clip->name = name;
    }
    if (out != nullptr) *out = clip->props.handle();
    return kOfxStatOK;
}
OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip, OfxPropertySetHandle* p)
{
    if (e == nullptr || name == nullptr || clip == nullptr) return kOfxStatErrBadHandle;
    Clip* c = effectOf(e)->clip(name);
    if (c == nullptr) return kOfxStatErrUnknown;
    *clip = reinterpret_cast<OfxImageClipHandle>(c);
    if (p != nullptr) *p = c->props.handle();
    return kOfxStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out)
{
    if (clip == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<Clip*>(clip)->props.handle();
    return kOfxStatOK;
}
// Hands out the image currently attached to the clip, whatever time or region is asked for. A clip
// without an image gives kOfxStatFailed and leaves *out alone.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*, OfxPropertySetHandle* out)
{
    if (clip == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    const std::shared_ptr<Image>& image = reinterpret_cast<Clip*>(clip)->image;
    if (!image) return kOfxStatFailed;
    // Counts the fetches not yet matched by clipReleaseImage. The count does not own the image:
    // the shared pointers do, so one of them must outlive the plug-in's use of the handle.
    ++image->held;
    *out = image->props.handle();
    return kOfxStatOK;
}
OfxStatus clipReleaseImage(OfxPropertySetHandle h)
{
    if (h == nullptr) return kOfxStatErrBadHandle;
    // An image's property set is its first member.
    --reinterpret_cast<Image*>(h)->held;
    return kOfxStatOK;
}
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* out)
{
    if (clip == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<Clip*>(clip)->regionOfDefinition;
    return kOfxStatOK;
}
// Polled by the plug-in while it renders, so the flag is loaded atomically and another thread may
// raise it in the middle of a render. A null effect reads as not aborted.
int abortRender(OfxImageEffectHandle e)
{
    return e != nullptr ? effectOf(e)->aborted.load() : 0;
}

const OfxImageEffectSuiteV1 effectSuite = {getPropertySet,
                                           getParamSet,
                                           clipDefine,
                                           clipGetHandle,
                                           clipGetPropertySet,
                                           clipGetImage,
                                           clipReleaseImage,
                                           clipGetRegionOfDefinition,
                                           abortRender,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

ParamSet* paramSetOf(OfxParamSetHandle h)
{
    return reinterpret_cast<ParamSet*>(h);
}
Param* paramOf(OfxParamHandle h)
{
    return reinterpret_cast<Param*>(h);
}

// Adds a parameter to the set and fails with kOfxStatErrExists on a name already there, since find
// returns the first match and a second one could never be reached.
OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* out)
{
    if (set == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
    ParamSet& params = *paramSetOf(set);
    if (params.find(name) != nullptr) return kOfxStatErrExists;
    auto param = std::make_unique<Param>();
    param->name = name;
    param->type = type;
    // Taken before the move, which leaves param null. The Param itself stays where it is on the
    // heap, so the handle remains good.
    if (out != nullptr) *out = param->props.handle();
    params.params.push_back(std::move(param));
    return kOfxStatOK;
}
OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* out, OfxPropertySetHandle* p)
{
    if (set == nullptr || name == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    Param* param = paramSetOf(set)->find(name);
    if (param == nullptr) return kOfxStatErrUnknown;
    *out = reinterpret_cast<OfxParamHandle>(param);
    if (p != nullptr) *p = param->props.handle();
    return kOfxStatOK;
}
OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* out)
{
    if (set == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = paramSetOf(set)->props.handle();
    return kOfxStatOK;
}
OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* out)
{
    if (param == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = paramOf(param)->props.handle();
    return kOfxStatOK;
}

// A host keeps whole numbers for integer, boolean and choice parameters, whatever it was told.
int wholeNumber(double v)
{
    // NaN is the one value unequal to itself. It has to be caught here, as it would pass both
    // range tests below and reach the cast.
    if (!(v == v)) return 0;
    // Values outside the int range are clamped, because casting them is undefined. Within it the
    // cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (v <= -2147483648.0) return INT_MIN;
    if (v >= 2147483647.0) return INT_MAX;
    return static_cast<int>(v);
}

// Takes the plug-in's output pointers from args according to the parameter's type: one double, two
// doubles in x, y order, or one int. The types cannot be checked, so a wrong branch would write
// through a pointer of the wrong kind. Any other type is refused before an argument is taken.
OfxStatus readParam(Param& p, va_list args)
{
    if (p.type == kOfxParamTypeDouble) {
        *va_arg(args, double*) = p.value[0];
    } else if (p.type == kOfxParamTypeDouble2D) {
        *va_arg(args, double*) = p.value[0];
        *va_arg(args, double*) = p.value[1];
    } else if (p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeBoolean || p.type == kOfxParamTypeChoice) {
        *va_arg(args, int*) = wholeNumber(p.value[0]);
    } else {
        return kOfxStatErrBadHandle;
    }
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...)
{
    if (param == nullptr) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, param);
    const OfxStatus st = readParam(*paramOf(param), args);
    va_end(args);
    return st;
}
// The time is accepted and ignored: parameters are not animated here, so the answer equals that of
// paramGetValue.
OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...)
{
    if (param == nullptr) return kOfxStatErrBadHandle;
    va_list args;
    // va_start must name the last fixed parameter, which is time here and param in paramGetValue.
    va_start(args, time);
    const OfxStatus st = readParam(*paramOf(param), args);
    va_end(args);
    return st;
}

const OfxParameterSuiteV1 parameterSuite = {paramDefine, paramGetHandle, paramSetGetPropertySet, paramGetPropertySet,
                                            paramGetValue, paramGetValueAtTime};

OfxStatus multiThread(OfxThreadFunctionV1 fn, unsigned int count, void* arg)
{
    return runOnHostThreads(fn, count, arg);
}
OfxStatus multiThreadNumCPUs(unsigned int* n)
{
    if (n == nullptr) return kOfxStatErrBadHandle;
    *n = hostCpus.load();
    return kOfxStatOK;
}

const OfxMultiThreadSuiteV1 threadSuite = {multiThread, multiThreadNumCPUs};

// Formats a plug-in's message and appends it to the effect as "type: text", with "?" for a null
// type. A message without an effect is dropped, though the callers still report success.
void record(void* handle, const char* type, const char* format, va_list args)
{
    if (handle == nullptr) return;
    char text[1024];
    // The size bound cuts longer messages to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    Effect& effect = *static_cast<Effect*>(handle);
    // Render threads may report at the same time. Formatting works on a local buffer, so the lock
    // covers just the append.
    const std::lock_guard<std::mutex> hold(effect.messageLock);
    effect.messages.push_back(std::string(type != nullptr ? type : "?") + ": " + text);
}
OfxStatus message(void* handle, const char* type, const char*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record(handle, type, format, args);
    va_end(args);
    return kOfxStatOK;
}
OfxStatus persistentMessage(void* handle, const char* type, const char*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The prefix lets a test tell the two kinds apart: type "error" with text "bad" is kept as
    // "persistent error: bad". The temporary string lives until record returns, so its c_str() is
    // valid throughout.
    record(handle, (std::string("persistent ") + (type != nullptr ? type : "?")).c_str(), format, args);
    va_end(args);
    return kOfxStatOK;
}
// Succeeds without touching the list, so messages already recorded remain there to be inspected.
OfxStatus clearPersistentMessage(void*)
{
    return kOfxStatOK;
}

const OfxMessageSuiteV2 messageSuiteV2 = {message, persistentMessage, clearPersistentMessage};
// Version 1 has the first function alone; the rest of the record is not the host's to promise.
const OfxMessageSuiteV2 messageSuiteV1 = {message, nullptr, nullptr};

// Ties a host's property set to its Host, so that fetchSuite, which is given nothing but the
// handle, can find the options. The owner is null once that Host is destroyed.
struct HostProps : PropertySet {
    Host* owner = nullptr;
};

// Answers by exact name and version, and with null for whatever the options switch off. Each suite
// has its own switch, while messageSuite is a level: 2 offers versions 1 and 2, 1 offers version 1
// alone, and 0 offers neither.
const void* fetchSuite(OfxPropertySetHandle hostProps, const char* name, int version)
{
    if (hostProps == nullptr || name == nullptr) return nullptr;
    // The downcast holds because the handles put into an OfxHost by the Host constructor all
    // belong to a HostProps.
    const Host* owner = static_cast<HostProps*>(setOf(hostProps))->owner;
    if (owner == nullptr) return nullptr;
    const HostOptions& o = owner->options();
    const std::string n = name;
    if (n == kOfxPropertySuite && version == 1 && o.propertySuite) return &propertySuite;
    if (n == kOfxImageEffectSuite && version == 1 && o.effectSuite) return &effectSuite;
    if (n == kOfxParameterSuite && version == 1 && o.parameterSuite) return &parameterSuite;
    if (n == kOfxMultiThreadSuite && version == 1 && o.threadSuite) return &threadSuite;
    if (n == kOfxMessageSuite && version == 2 && o.messageSuite >= 2) return &messageSuiteV2;
    if (n == kOfxMessageSuite && version == 1 && o.messageSuite >= 1) return &messageSuiteV1;
    return nullptr;
}

// Size of one pixel, as channel size times channel count: short RGB is 2 * 3 = 6 bytes. A depth
// other than byte or short counts as 4 bytes a channel, and components other than RGB as four
// channels.
std::size_t pixelBytes(const char* depth, const char* components)
{
    const std::size_t channel = std::strcmp(depth, kOfxBitDepthByte) == 0 ? 1 : std::strcmp(depth, kOfxBitDepthShort) == 0 ? 2 : 4;
    return channel * (std::strcmp(components, kOfxImageComponentRGB) == 0 ? 3 : 4);
}

}  // namespace

// The typed getters are for host-side code and throw where the suite functions return a status:
// std::out_of_range for a missing name or index, std::bad_variant_access for another stored type.
int PropertySet::getInt(const std::string& name, int index) const
{
    return std::get<int>(values.at(name).at(static_cast<std::size_t>(index)));
}
double PropertySet::getDouble(const std::string& name, int index) const
{
    return std::get<double>(values.at(name).at(static_cast<std::size_t>(index)));
}
std::string PropertySet::getString(const std::string& name, int index) const
{
    return std::get<std::string>(values.at(name).at(static_cast<std::size_t>(index)));
}
// A property never set counts as 0, so callers can test for presence without an exception and
// without creating an entry.
std::size_t PropertySet::count(const std::string& name) const
{
    const auto it = values.find(name);
    return it == values.end() ? 0 : it->second.size();
}

// Returns the first parameter of that name, or null. The set keeps ownership, and the pointer
// doubles as the handle given to plug-ins.
Param* ParamSet::find(const std::string& name)
{
    for (auto& p : params) {
        if (p->name == name) return p.get();
    }
    return nullptr;
}

Clip* Effect::clip(const std::string& name)
{
    for (auto& c : clips) {
        if (c->name == name) return c.get();
    }
    return nullptr;
}

// Every host record ever made, kept for the process: a plug-in may keep a host's address, and a new host at an
// old one's address would look like the old host to it.
struct HostRecord {
    HostProps props;
    OfxHost host{};
};
// Guards the list of records against hosts made on several threads; the records' contents are not
// covered by it.
std::mutex recordLock;
std::vector<std::unique_ptr<HostRecord>>& hostRecords()
{
    // Allocated and never freed, so the records also outlive the destruction of static objects at
    // exit, when a plug-in may still hold a host address.
    static auto* const all = new std::vector<std::unique_ptr<HostRecord>>;
    return *all;
}

// Builds the OfxHost that a plug-in will see and files it in the permanent list. The processor
// count goes to the shared hostCpus, so making a second host changes what the first one reports as
// well.
Host::Host(HostOptions options) : options_(options)
{
    hostCpus.store(options.cpus);
    auto record = std::make_unique<HostRecord>();
    record->props.owner = this;
    record->props.set(kOfxPropName, {std::string("example.undulon.StandinHost")});
    record->host = OfxHost{record->props.handle(), &fetchSuite};
    // Points into the heap record, which does not move when the unique_ptr is handed to the list
    // or when the list grows.
    host_ = &record->host;
    const std::lock_guard<std::mutex> hold(recordLock);
    hostRecords().push_back(std::move(record));
}

Host::~Host()
{
    // The record stays; a plug-in that still asks it for suites finds none.
    static_cast<HostProps*>(setOf(host_->host))->owner = nullptr;
}

// Loads the binary and takes its first plug-in; further ones are ignored. Throws
// std::runtime_error when the library cannot be loaded or offers no plug-in. It has to succeed
// before call, describe or createInstance, which all go through plugin_.
void Host::load(const std::string& binary)
{
    const LibraryHandle library = loadLibrary(binary.c_str());
    if (library == nullptr) throw std::runtime_error("cannot load " + binary);
    auto count = reinterpret_cast<int (*)()>(resolveSymbol(library, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxPlugin* (*)(int)>(resolveSymbol(library, "OfxGetPlugin"));
    // The order matters: both symbols are tested for null before they are called, and the count is
    // checked before plug-in 0 is asked for.
    if (count == nullptr || get == nullptr || count() < 1 || get(0) == nullptr) {
        throw std::runtime_error(binary + " exports no OpenFX plug-in");
    }
    plugin_ = get(0);
    // OpenFX wants the host set before the first action, since the plug-in fetches its suites
    // through it. No action is sent here.
    plugin_->setHost(host_);
}

// Sends one action to the plug-in's entry point. The effect's address serves as the handle that
// effectOf and record cast back, and a missing property set is passed as a null handle.
OfxStatus Host::call(const char* action, Effect* effect, PropertySet* in, PropertySet* out)
{
    return plugin_->mainEntry(action, effect, in != nullptr ? in->handle() : nullptr,
                              out != nullptr ? out->handle() : nullptr);
}

// Runs the two describe actions on a fresh descriptor, which the plug-in fills through clipDefine
// and paramDefine. The second runs even if the first fails, and both statuses can be collected.
// The returned reference ends with the next describe, which replaces the descriptor.
Effect& Host::describe(OfxStatus* describeStatus, OfxStatus* contextStatus)
{
    descriptor_ = std::make_unique<Effect>();
    const OfxStatus d = call(kOfxActionDescribe, descriptor_.get());
    PropertySet in;
    in.set(kOfxImageEffectPropContext, {std::string(kOfxImageEffectContextFilter)});
    const OfxStatus c = call(kOfxImageEffectActionDescribeInContext, descriptor_.get(), &in);
    if (describeStatus != nullptr) *describeStatus = d;
    if (contextStatus != nullptr) *contextStatus = c;
    return *descriptor_;
}

// Makes an instance from the descriptor's parameters and clips, then tells the plug-in. The copies
// have their own property sets, so changing an instance leaves the descriptor as it was. The
// instance is returned even when the action fails, so the caller has to look at the status.
std::unique_ptr<Effect> Host::createInstance(Effect& descriptor, OfxStatus* status)
{
    auto instance = std::make_unique<Effect>();
    instance->props.set(kOfxImageEffectPropContext, {std::string(kOfxImageEffectContextFilter)});
    for (const auto& p : descriptor.params.params) {
        auto copy = std::make_unique<Param>();
        copy->name = p->name;
        copy->type = p->type;
        copy->props = p->props;
        for (int i = 0; i < 2; ++i) {
            // Elements the plug-in gave no default for keep the Param's initial value. The test
            // also ensures that the lookup below finds an existing element.
            if (copy->props.count(kOfxParamPropDefault) <= static_cast<std::size_t>(i)) continue;
            const Value& v = copy->props.values[kOfxParamPropDefault][static_cast<std::size_t>(i)];
            // Both number types end up as double: an int default of 3 becomes 3.0, and readParam
            // turns it back. A default of another type, such as a string, leaves the value alone.
            if (const int* n = std::get_if<int>(&v)) copy->value[i] = *n;
            if (const double* d = std::get_if<double>(&v)) copy->value[i] = *d;
        }
        instance->params.params.push_back(std::move(copy));
    }
    for (const auto& c : descriptor.clips) {
        auto copy = std::make_unique<Clip>();
        copy->name = c->name;
        copy->props = c->props;
        copy->props.set(kOfxImageClipPropConnected, {1});
        instance->clips.push_back(std::move(copy));
    }
    // Sent last, because the plug-in may look up its clip and parameter handles during this
    // action.
    const OfxStatus st = call(kOfxActionCreateInstance, instance.get());
    if (status != nullptr) *status = st;
    return instance;
}

// Builds a zero-filled image with the properties a plug-in reads. The data property points at the
// bottom row, y1, in either layout. For bounds 0, 0, 4, 3 in byte RGBA with padBytes 8, a row
// takes 4 * 4 + 8 = 24 bytes and the storage 72; top-down, the data starts at offset 48 and the
// row step is -24.
std::shared_ptr<Image> makeImage(const OfxRectI& bounds, const char* depth, const char* components, bool topDown,
                                 int padBytes, const char* premultiplication)
{
    auto image = std::make_shared<Image>();
    const int w = bounds.x2 - bounds.x1;
    const int h = bounds.y2 - bounds.y1;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(w) * static_cast<std::ptrdiff_t>(pixelBytes(depth, components)) + padBytes;
    // A height of 0 or less gives empty storage, and the pointer shift below is skipped for it as
    // well.
    image->storage.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(h > 0 ? h : 0), 0);
    unsigned char* data = image->storage.data();
    if (topDown && h > 0) data += static_cast<std::ptrdiff_t>(h - 1) * rowBytes;
    // The property is a raw pointer into storage, so resizing storage later would leave it
    // dangling.
    image->props.set(kOfxImagePropData, {static_cast<void*>(data)});
    image->props.set(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    image->props.set(kOfxImagePropRowBytes, {static_cast<int>(topDown ? -rowBytes : rowBytes)});
    image->props.set(kOfxImageEffectPropPixelDepth, {std::string(depth)});
    image->props.set(kOfxImageEffectPropComponents, {std::string(components)});
    image->props.set(kOfxImageEffectPropPreMultiplication, {std::string(premultiplication)});
    image->props.set(kOfxImagePropPixelAspectRatio, {1.0});
    return image;
}

// Finds a pixel from the image's own properties, so it works for both row orders. In the 4 by 3
// top-down example of makeImage, pixel 2, 1 lies at 48 - 24 + 2 * 4 = 32. Nothing checks x and y,
// which must lie within the bounds.
unsigned char* pixelAddress(Image& image, int x, int y)
{
    const auto* data = static_cast<unsigned char*>(std::get<void*>(image.props.values.at(kOfxImagePropData).at(0)));
    const int rowBytes = image.props.getInt(kOfxImagePropRowBytes);
    const std::size_t bytes =
        pixelBytes(image.props.getString(kOfxImageEffectPropPixelDepth).c_str(),
                   image.props.getString(kOfxImageEffectPropComponents).c_str());
    return const_cast<unsigned char*>(data) + static_cast<std::ptrdiff_t>(y - image.props.getInt(kOfxImagePropBounds, 1)) * rowBytes +
           static_cast<std::ptrdiff_t>(x - image.props.getInt(kOfxImagePropBounds, 0)) * static_cast<std::ptrdiff_t>(bytes);
}

// Sets what the plug-in will read next, without sending it an action. Both slots are overwritten,
// though one-value types read just the first. Integer types are stored as given and rounded off in
// readParam.
void setParam(Effect& effect, const std::string& name, double value, double second)
{
    Param* p = effect.params.find(name);
    if (p == nullptr) throw std::runtime_error("no parameter " + name);
    p->value[0] = value;
    p->value[1] = second;
}

// Builds the in-arguments of a render action, with one scale for both axes. The element types
// matter: time and scale are stored as double and the window as int, because getValue converts
// nothing.
PropertySet renderArgs(double time, const OfxRectI& window, double scale)
{
    PropertySet args;
    args.set(kOfxPropTime, {time});
    args.set(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    args.set(kOfxImageEffectPropRenderScale, {scale, scale});
    return args;
}

}  // namespace udn::standin::ofx
