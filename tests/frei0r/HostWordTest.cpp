// String parameters as hosts hand them: frei0r's form, GStreamer's wrapper driving the plug-in through its whole
// sequence (its property cache, an instance built from it, words set while the element runs), and host text
// that is no word, reported escaped.
#include "frei0r/HostWord.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frei0r/Frei0rParams.h"
#include "tests/frei0r/Frei0rModule.h"

namespace udn {
namespace {

using test::Frei0rModule;

// GStreamer 1.22's frei0r wrapper, as its source reads and as a tracing filter saw it call: the element's class
// asks a 640 x 480 instance for every default and keeps copies; each element keeps a cache of values (strings
// duplicated); an instance is built at the negotiated size and given every cached value in frei0r's form; a
// string set while an instance exists is duplicated and handed over as the characters themselves, then kept
// in the cache; reading a property asks the instance, in frei0r's form.
class WrapperModel {
public:
    WrapperModel(unsigned width, unsigned height) : m_(Frei0rModule::get()), width_(width), height_(height)
    {
        f0r_plugin_info_t info{};
        m_.pluginInfo(&info);
        f0r_instance_t probe = m_.construct(640, 480);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            m_.paramInfo(&param, i);
            Value v{};
            m_.getParam(probe, &v, i);
            if (param.type == F0R_PARAM_STRING) v.s = strdup(v.s);
            types_.push_back(param.type);
            cache_.push_back(v);
        }
        m_.destruct(probe);
        build();
    }
    ~WrapperModel()
    {
        m_.destruct(instance_);
        for (std::size_t i = 0; i < cache_.size(); ++i) {
            if (types_[i] == F0R_PARAM_STRING) std::free(cache_[i].s);
        }
    }
    WrapperModel(const WrapperModel&) = delete;
    WrapperModel& operator=(const WrapperModel&) = delete;

    void setStringWhileRunning(int index, const char* word)
    {
        char* s = strdup(word);
        m_.setParam(instance_, s, index);
        std::free(cache_[index].s);
        cache_[index].s = s;
    }
    // The same, for bytes no text field would hold.
    void setBytesWhileRunning(int index, const void* bytes, std::size_t size)
    {
        char* s = static_cast<char*>(std::malloc(size));
        std::memcpy(s, bytes, size);
        m_.setParam(instance_, s, index);
        std::free(cache_[index].s);
        cache_[index].s = s;
    }
    std::string getString(int index) const
    {
        char* s = nullptr;
        m_.getParam(instance_, &s, index);
        return s != nullptr ? std::string(s) : std::string("<null>");
    }
    // New caps: the instance is built again from the cache.
    void renegotiate()
    {
        m_.destruct(instance_);
        build();
    }
    std::vector<std::uint32_t> frame(const std::vector<std::uint32_t>& in) const
    {
        std::vector<std::uint32_t> out(in.size());
        m_.update2(instance_, 0.25, in.data(), nullptr, nullptr, out.data());
        return out;
    }

private:
    union Value {
        double d;
        f0r_param_color_t color;
        f0r_param_position_t position;
        char* s;
    };

    void build()
    {
        instance_ = m_.construct(width_, height_);
        for (std::size_t i = 0; i < cache_.size(); ++i) m_.setParam(instance_, &cache_[i], static_cast<int>(i));
    }

    const Frei0rModule& m_;
    unsigned width_;
    unsigned height_;
    std::vector<int> types_;
    std::vector<Value> cache_;
    f0r_instance_t instance_ = nullptr;
};

std::vector<std::uint32_t> stripes(unsigned width, unsigned height)
{
    std::vector<std::uint32_t> in(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i / 3) % 2 != 0 ? 0xFF20C0E0u : 0xFF402010u;
    return in;
}

// Every word of every string parameter, set while the element runs, is taken (each word's bytes read as an
// address lead nowhere, which a plug-in reading frei0r's form follows into a fault), and stays through a new
// instance built from the cache.
TEST(GStreamerWrapper, EveryWordSetWhileRunningIsTaken)
{
    WrapperModel gst(32, 24);
    for (int i = 0; i < frei0rParamCount(); ++i) {
        const char* list = frei0rParamWords(i);
        if (list == nullptr) continue;
        for (const std::string& word : choiceEntries(list)) {
            if (word == "(-") continue;
            SCOPED_TRACE(testing::Message() << "parameter " << i << " word " << word);
            gst.setStringWhileRunning(i, word.c_str());
            EXPECT_EQ(gst.getString(i), word);
        }
        gst.renegotiate();
        const std::vector<std::string> words = choiceEntries(list);
        EXPECT_EQ(gst.getString(i), words.back()) << "parameter " << i << " after new caps";
    }
}

// A word set while running changes the frames as the same word set in frei0r's form does.
TEST(GStreamerWrapper, AWordSetWhileRunningRendersAsInFrei0rsForm)
{
    const std::vector<std::uint32_t> in = stripes(40, 30);
    WrapperModel gst(40, 30);
    const std::vector<std::uint32_t> sine = gst.frame(in);
    gst.setStringWhileRunning(0, "square");
    gst.setStringWhileRunning(17, "wrap-around");
    const std::vector<std::uint32_t> running = gst.frame(in);
    test::Frei0rInstance direct(40, 30);
    direct.setString(0, "square");
    direct.setString(17, "wrap-around");
    std::vector<std::uint32_t> expected(in.size());
    direct.update(0.25, in.data(), expected.data());
    EXPECT_NE(sine, running);
    EXPECT_EQ(running, expected);
}

bool printableAscii(const std::string& text)
{
    for (const char c : text) {
        if ((c < 0x20 || c > 0x7e) && c != '\n') return false;
    }
    return true;
}

// Typing into a text field sets every prefix while the clip plays: none is a word, so each keeps the value,
// and whatever the message quotes reaches stderr escaped. Bytes whose first eight, read as an address, lead
// nowhere are reported as the host's own characters.
TEST(GStreamerWrapper, TextThatIsNoWordKeepsTheValueAndIsReportedEscaped)
{
    testing::internal::CaptureStderr();
    std::string said;
    {
        WrapperModel gst(16, 16);
        gst.setStringWhileRunning(5, "center");
        for (const char* typed : {"s", "st", "sta", "start", "start-", "start-p", "start-poin", "start-pointt"}) {
            gst.setStringWhileRunning(5, typed);
            EXPECT_EQ(gst.getString(5), "center") << typed;
        }
        const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08zz";
        gst.setBytesWhileRunning(5, bytes, sizeof bytes);
        EXPECT_EQ(gst.getString(5), "center");
        gst.setStringWhileRunning(5, "start-point");
        EXPECT_EQ(gst.getString(5), "start-point");
        said = testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(printableAscii(said)) << said;
    EXPECT_NE(said.find("undulon: Pinning does not take \"\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08zz\", so it keeps "
                        "its previous value; it takes none, all-edges, center,"),
              std::string::npos)
        << said;
}

// A page of the test's own, with an unreadable page after it.
class GuardedPage {
public:
    GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* mapped = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            base_ = static_cast<char*>(mapped);
            if (mprotect(base_ + size_, size_, PROT_NONE) != 0) base_ = nullptr;
        }
    }
    ~GuardedPage()
    {
        if (base_ != nullptr) munmap(base_, 2 * size_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    char* start() const { return base_; }
    // `bytes` placed to end exactly where the readable page does.
    char* atEnd(const char* bytes, std::size_t length) const
    {
        char* at = base_ + size_ - length;
        std::memcpy(at, bytes, length);
        return at;
    }
    char* unreadable() const { return base_ + size_; }

private:
    std::size_t size_;
    char* base_ = nullptr;
};

TEST(HostWord, ReadsEitherFormAndNeverTheUnreadable)
{
    GuardedPage page;
    ASSERT_NE(page.start(), nullptr);
    const char* const words = "none|all-edges|(-|start-point";
    const char* center = "all-edges";
    const char* separator = "(-";
    const char* none = nullptr;
    const char* guarded = page.unreadable();
    const char* endsUnterminated = page.atEnd("sta", 3);
    // Texts stored at multiples of 256 bytes into the page: a pointer to one has a zero low byte, so its own
    // bytes read as the empty text and never as typed text.
    std::strcpy(page.start(), "cen\xfftre\x1b[m");
    const char* badBytes = page.start();
    std::memset(page.start() + 256, 'x', 100);
    page.start()[356] = '\0';
    const char* longText = page.start() + 256;
    struct Row {
        const char* name;
        const void* value;
        bool given;
        std::string text;
        bool cut;
    };
    const Row rows[] = {
        {"frei0r's form", &center, true, "all-edges", false},
        {"the characters", "start-point", true, "start-point", false},
        {"a null text", &none, false, "", false},
        {"no value", nullptr, false, "", false},
        {"a separator is no word", &separator, true, "(-", false},
        {"frei0r's form of an unknown word", &badBytes, true, "cen\xfftre\x1b[m", false},
        {"a pointer to an unreadable page", &guarded, true, "", false},
        {"characters running into an unreadable page", endsUnterminated, true, "sta", true},
        {"a text longer than is read", &longText, true, std::string(HOST_WORD_LIMIT, 'x'), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HostWord w = readHostWord(row.value, words);
        EXPECT_EQ(w.given, row.given);
        if (!row.given) continue;
        EXPECT_EQ(w.text, row.text);
        EXPECT_EQ(w.cut, row.cut);
    }
}

// ffmpeg and MLT hand frei0r's form; a word there that is no word of the parameter is quoted with its bad
// bytes escaped.
TEST(HostWord, BadBytesInAWordAreReportedEscaped)
{
    GuardedPage page;
    ASSERT_NE(page.start(), nullptr);
    std::strcpy(page.start(), "ease\xc3\xa9-\"in\"\\\x1b[31m");
    testing::internal::CaptureStderr();
    {
        test::Frei0rInstance f(8, 8);
        f.setString(11, page.start());
        EXPECT_EQ(f.getString(11), "linear");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "undulon: Falloff Curve does not take \"ease\\xc3\\xa9-\\\"in\\\"\\\\\\x1b[31m\", so it keeps its "
              "previous value; it takes linear, smooth, ease-in, ease-out\n");
}

}  // namespace
}  // namespace udn
