// A GStreamer application in miniature: it plays a pipeline, sets a string property of the element named "f"
// to each value in turn while the pipeline plays, as an editor's text field does for every key typed, then reads
// the property back and prints it. Exits 0 when every step worked; a filter that faults ends it with the fault.
// GStreamer is loaded at run time and its few calls are declared here, so no development package is needed.
// Usage: HOST PIPELINE PROPERTY VALUE...
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

// GStreamer's and GObject's names for what is used here.
constexpr int GST_STATE_NULL = 1;
constexpr int GST_STATE_PLAYING = 4;
constexpr int GST_STATE_CHANGE_SUCCESS = 1;
constexpr std::uint64_t TEN_SECONDS_NS = 10000000000ull;

struct Gst {
    void (*init)(int*, char***);
    void* (*parseLaunch)(const char*, void**);
    void* (*binGetByName)(void*, const char*);
    int (*setState)(void*, int);
    int (*getState)(void*, int*, int*, std::uint64_t);
    void (*objectUnref)(void*);
    void (*set)(void*, const char*, ...);
    void (*get)(void*, const char*, ...);
    void (*free)(void*);
};

template <class F>
bool bind(void* library, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (slot == nullptr) std::fprintf(stderr, "missing %s\n", name);
    return slot != nullptr;
}

bool load(Gst& g)
{
    void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (gst == nullptr || gobject == nullptr || glib == nullptr) {
        std::fprintf(stderr, "cannot load GStreamer: %s\n", dlerror());
        return false;
    }
    return bind(gst, g.init, "gst_init") && bind(gst, g.parseLaunch, "gst_parse_launch") &&
           bind(gst, g.binGetByName, "gst_bin_get_by_name") && bind(gst, g.setState, "gst_element_set_state") &&
           bind(gst, g.getState, "gst_element_get_state") && bind(gst, g.objectUnref, "gst_object_unref") &&
           bind(gobject, g.set, "g_object_set") && bind(gobject, g.get, "g_object_get") &&
           bind(glib, g.free, "g_free");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    Gst g{};
    if (!load(g)) return 2;
    g.init(nullptr, nullptr);
    void* error = nullptr;
    void* pipeline = g.parseLaunch(argv[1], &error);
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "cannot build the pipeline\n");
        return 1;
    }
    void* element = g.binGetByName(pipeline, "f");
    int state = 0;
    if (element == nullptr || g.setState(pipeline, GST_STATE_PLAYING) == 0 ||
        g.getState(pipeline, &state, nullptr, TEN_SECONDS_NS) != GST_STATE_CHANGE_SUCCESS ||
        state != GST_STATE_PLAYING) {
        std::fprintf(stderr, "the pipeline does not play\n");
        return 1;
    }
    for (int i = 3; i < argc; ++i) g.set(element, argv[2], argv[i], nullptr);
    char* back = nullptr;
    g.get(element, argv[2], &back, nullptr);
    std::printf("%s\n", back != nullptr ? back : "(null)");
    g.free(back);
    g.setState(pipeline, GST_STATE_NULL);
    g.objectUnref(element);
    g.objectUnref(pipeline);
    return 0;
}
