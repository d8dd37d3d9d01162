// Reading a string parameter's word in frei0r's form or in the form GStreamer's wrapper uses on a running element.
#include "frei0r/HostWord.h"

#include <cstring>

#include "platform/Platform.h"
#include "setup/Controls.h"

namespace udn {

namespace {

struct TextAt {
    bool readable = false;    // at least one byte could be read
    bool terminated = false;  // a NUL ends it within the limit
    std::string text;
};

TextAt textAt(const void* at)
{
    TextAt t;
    char bytes[HOST_WORD_LIMIT + 1];
    const std::size_t read = copyReadableText(at, bytes, sizeof bytes);
    t.readable = read > 0;
    const void* nul = std::memchr(bytes, '\0', read);
    t.terminated = nul != nullptr;
    const std::size_t length = t.terminated ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                            : (read < HOST_WORD_LIMIT ? read : HOST_WORD_LIMIT);
    t.text.assign(bytes, length);
    return t;
}

bool namesAWord(const TextAt& t, const char* words)
{
    return t.terminated && choiceNumber(words, t.text.c_str()) != 0;
}

bool readsAsTyped(const TextAt& t)
{
    if (!t.terminated || t.text.empty()) return false;
    for (const char c : t.text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

HostWord reported(const TextAt& t)
{
    HostWord w;
    w.given = true;
    w.text = t.text;
    w.cut = !t.terminated;
    return w;
}

}  // namespace

HostWord readHostWord(const void* value, const char* words)
{
    if (value == nullptr) return HostWord{};
    const char* pointed = nullptr;
    const bool pointerRead = copyReadableBytes(value, &pointed, sizeof pointed) == sizeof pointed;
    const TextAt frei0rForm = pointerRead && pointed != nullptr ? textAt(pointed) : TextAt{};
    if (namesAWord(frei0rForm, words)) return reported(frei0rForm);
    // The characters themselves. A real pointer's own bytes do not spell a word of ours: a 64-bit address has
    // two zero top bytes, so they would be a six-letter word with a letter or hyphen in the address's sixth
    // byte, which Linux's program, heap, library and stack addresses (0x55, 0x56, 0x7f) never have.
    const TextAt characters = textAt(value);
    if (namesAWord(characters, words)) return reported(characters);
    if (pointerRead && pointed == nullptr) return HostWord{};
    if (readsAsTyped(frei0rForm)) return reported(frei0rForm);
    if (readsAsTyped(characters)) return reported(characters);
    return reported(frei0rForm.readable ? frei0rForm : characters);
}

}  // namespace udn
