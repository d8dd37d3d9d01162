// The built frei0r plug-in, loaded with dlopen as ffmpeg and MLT load it, and its entry points.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
#include <frei0r.h>
}

namespace udn::test {

// Calls the plug-in through the same C entry points a host uses. The first get() opens the library
// and fills a table of function pointers, and each Frei0rInstance borrows that table and passes
// its own handle along. Neither calls init or deinit, so a test that wants them goes through the
// table.
struct Frei0rModule {
    void* handle = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;
    void (*update2)(f0r_instance_t, double, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*,
                    std::uint32_t*) = nullptr;

    // Loaded once per process, like a host that keeps its plug-ins.
    static const Frei0rModule& get()
    {
        // Initialising a local static is thread-safe, so tests may construct instances on several
        // threads. If load throws, the next call tries again.
        static const Frei0rModule module = load(UDN_FREI0R_PLUGIN_PATH);
        return module;
    }

private:
    template <class F>
    static void bind(void* handle, F& slot, const char* name)
    {
        // The cast takes its signature from the slot, so the compiler cannot notice a name bound
        // to the wrong member.
        slot = reinterpret_cast<F>(dlsym(handle, name));
        if (slot == nullptr) throw std::runtime_error(std::string("missing entry point ") + name);
    }

    static Frei0rModule load(const char* path)
    {
        Frei0rModule m;
        // RTLD_NOW makes an unresolved function fail here instead of at its first call in
        // mid-test.
        m.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (m.handle == nullptr) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
        bind(m.handle, m.init, "f0r_init");
        bind(m.handle, m.deinit, "f0r_deinit");
        bind(m.handle, m.pluginInfo, "f0r_get_plugin_info");
        bind(m.handle, m.paramInfo, "f0r_get_param_info");
        bind(m.handle, m.construct, "f0r_construct");
        bind(m.handle, m.destruct, "f0r_destruct");
        bind(m.handle, m.setParam, "f0r_set_param_value");
        bind(m.handle, m.getParam, "f0r_get_param_value");
        bind(m.handle, m.update, "f0r_update");
        bind(m.handle, m.update2, "f0r_update2");
        return m;
    }
};

// One instance, destroyed on every way out of a test.
class Frei0rInstance {
public:
    Frei0rInstance(unsigned width, unsigned height) : m_(Frei0rModule::get()), instance_(m_.construct(width, height))
    {
    }
    ~Frei0rInstance()
    {
        if (instance_ != nullptr) m_.destruct(instance_);
    }
    // A copy would destruct the same handle twice.
    Frei0rInstance(const Frei0rInstance&) = delete;
    Frei0rInstance& operator=(const Frei0rInstance&) = delete;

    f0r_instance_t get() const { return instance_; }
    // Booleans go through here too, since frei0r passes them as doubles: 1.0 at index 16 turns
    // Show Falloff on.
    void setDouble(int index, double v) const { m_.setParam(instance_, &v, index); }
    void setPosition(int index, double x, double y) const
    {
        f0r_param_position_t p{x, y};
        m_.setParam(instance_, &p, index);
    }
    void setString(int index, const char* s) const
    {
        // frei0r expects a pointer to the char pointer. A null s therefore arrives as a valid
        // pointer to a null string, not as a null parameter.
        f0r_param_string p = const_cast<char*>(s);
        m_.setParam(instance_, &p, index);
    }
    double getDouble(int index) const
    {
        // Comes back unchanged when the plug-in writes nothing, as tests expect for index -1.
        double v = -12345.0;
        m_.getParam(instance_, &v, index);
        return v;
    }
    std::string getString(int index) const
    {
        f0r_param_string p = nullptr;
        m_.getParam(instance_, &p, index);
        return p != nullptr ? std::string(p) : std::string("<null>");
    }
    void update(double time, const std::uint32_t* in, std::uint32_t* out) const { m_.update(instance_, time, in, out); }

private:
    // Must stay declared before instance_, whose initialiser calls construct through it.
    const Frei0rModule& m_;
    f0r_instance_t instance_;
};

}  // namespace udn::test
