// What frei0r hosts show beside each parameter (GStreamer's property blurb, ffmpeg's filter help): the control's
// help line, then how a frei0r value gives the control, written from the control table and the frei0r mapping.
#pragma once

#include <string>

namespace udn {

// How parameter `index` is given as a frei0r value: the words it takes ("One of: sine, square, ..."), what
// 0 to 1 spans and where the line goes beyond it, turns for an angle, the frame for the Start Point. Empty for
// a checkbox, whose on and off need no words, and for an index outside the table.
std::string frei0rValueText(int index);

// The explanation frei0r reports for parameter `index`: the help line, a full stop, the value text. Built once
// and kept for the process (hosts keep the pointer); null outside the table. Never throws: without memory for
// the text it is the help line alone.
const char* frei0rExplanation(int index);

// "a, b, c" from a '|'-separated word list, menu separators left out.
std::string wordsInProse(const char* list);

}  // namespace udn
