// Times as the host counts them: exact fractions of whole numbers (a time, a step and a scale, each in 32
// bits). Decimals and ratios from the command line are kept exact, and reach the host without a rounding step
// of our own where they fit its units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/interface/Host.h"

namespace udn::render {

// An exact decimal number or ratio as a fraction. `places` is the number of decimals given (0 for whole
// numbers and ratios), which says how close a replacement must stay when the exact fraction does not fit.
struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;  // always positive
    int places = 0;
};

// The host time of one frame, in the host's units.
struct HostTime {
    A_long currentTime = 0;
    A_long timeStep = 1;
    A_u_long timeScale = 1;
};

// A decimal ("-2.25") or, with allowRatio, a ratio of whole numbers ("30000/1001"), kept exact. Throws
// UsageError naming `option`.
Rational parseRational(const std::string& option, const std::string& text, bool allowRatio);

// `value` itself when its numerator and denominator fit the bounds; otherwise the fraction with the
// smallest denominator that rounds to the same decimals as given (value.places), when that one fits.
std::optional<Rational> fitFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen);

// The fraction nearest to `value` whose numerator and denominator fit the bounds; none when even the
// bounds' own extremes cannot come near (only where maxNum / 1 is below the value).
std::optional<Rational> nearestFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen);

// Host time of a single render at `seconds`, as a host takes it: the fraction itself where it fits the host's
// integers, else the simplest one with the same decimals, else the nearest one they hold. Throws UsageError
// when the time is beyond the host's range.
HostTime hostTimeAt(const Rational& seconds);
// The host time is exactly `seconds`.
bool holdsExactly(const HostTime& time, const Rational& seconds);
// Host time of frame n of a sequence at fps frames per second (frame n at n / fps seconds).
HostTime hostTimeOfFrame(long long frame, const Rational& fps);
// The frame rate as the host will count it for frames up to `lastFrame`: fps itself, or the simplest
// fraction with the same decimals when fps's own does not fit. Throws UsageError when none fits.
Rational sequenceRate(const Rational& fps, long long lastFrame);

}  // namespace udn::render
