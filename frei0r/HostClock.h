// The frame's time in seconds from the time a frei0r host passes. frei0r's rule, which MLT and GStreamer keep,
// is seconds; ffmpeg's frei0r filter passes milliseconds. By default the unit follows the code that calls the
// plug-in, so the wave travels at the same speed in every host without the user knowing.
#pragma once

#include "frei0r/Frei0rParams.h"

namespace udn {

// Whether the shared object or program at `path` is ffmpeg's filter library (libavfilter) or an ffmpeg
// program that may carry it built in (ffmpeg, ffplay), whose frei0r filter passes milliseconds.
bool objectPassesMilliseconds(const char* path);

// Whether the code at address `caller` lies in such an object, by its name or, for a program or library that
// carries libavfilter inside under another name (a static ffmpeg started as ffmpeg_g), by a dynamic symbol that
// only libavfilter defines; false when the address belongs to no object or nothing tells.
bool callerPassesMilliseconds(const void* caller);

// The time in seconds: hostTime divided by 1000 when the unit is milliseconds, or when it is Auto and the
// caller passes milliseconds.
double frameSeconds(double hostTime, TimeUnit unit, bool callerPassesMilliseconds);

// Whether `seconds` can be a frame's time: finite and within about 30 years of zero. ffmpeg's frames that lost
// their time stamp arrive at about -3.7e17 seconds, every one at the same.
bool isFrameTime(double seconds);

}  // namespace udn
