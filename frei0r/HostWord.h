// The word a host hands a string parameter, read in either of the two forms hosts hand it, without ever
// following an address the host's value does not really hold.
#pragma once

#include <cstddef>
#include <string>

namespace udn {

// What a host handed a string parameter.
struct HostWord {
    bool given = false;  // false for a null text: nothing to take and nothing to report
    std::string text;    // the word, or the host's text when it names none (at most HOST_WORD_LIMIT bytes)
    bool cut = false;    // the host's text went on beyond HOST_WORD_LIMIT bytes (or into unreadable memory)
};

// The most bytes of a host's text that are read: far more than the longest word.
constexpr std::size_t HOST_WORD_LIMIT = 64;

// Reads a string value. frei0r's form is a pointer to the host's char*, as ffmpeg, MLT and GStreamer's
// wrapper at an instance's construction pass it; GStreamer's wrapper passes the characters themselves when a
// property is set on a running element. The reading that names one of `words` ('|'-separated) is taken, the
// frei0r form first. When neither does, the text reported is the one that reads as typed text (printable
// ASCII), the frei0r form first again, else whichever could be read: the other reading is then bytes of an
// address or of whatever lay behind one. Every byte goes through copyReadableBytes, so a value in either
// form, or a bad one, is read without a fault.
HostWord readHostWord(const void* value, const char* words);

}  // namespace udn
