// Decimal and ratio parsing into exact fractions, and their fitting into the host's 32-bit time units.
#include "renderer/session/HostTimes.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "renderer/options/OptionValues.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

constexpr std::int64_t LONG_MAX_32 = std::numeric_limits<A_long>::max();
constexpr std::int64_t ULONG_MAX_32 = std::numeric_limits<A_u_long>::max();

// Decimals beyond these are below any time step a host can express.
constexpr int MAX_PLACES = 17;
constexpr std::int64_t MAX_WHOLE = 1000000000;

// Unsigned, so no overflow check of a sanitiser needs a runtime helper that libgcc lacks; every value here is
// a magnitude well inside 128 bits.
using Wide = unsigned __int128;

std::int64_t gcd(std::int64_t a, std::int64_t b)
{
    a = a < 0 ? -a : a;
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}

// A plain decimal such as "-2.25", kept exact as a fraction.
Rational parseDecimal(const std::string& option, const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    std::int64_t scale = 1;
    int places = 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9') {
            throw UsageError(option + ": '" + text + "' is not a decimal number");
        }
        digits = true;
        if (!point) {
            whole = whole * 10 + (ch - '0');
            if (whole > MAX_WHOLE) {
                throw UsageError(option + ": '" + text + "' is too large");
            }
        } else if (places < MAX_PLACES) {
            fraction = fraction * 10 + (ch - '0');
            scale *= 10;
            ++places;
        }
    }
    if (!digits) {
        throw UsageError(option + ": '" + text + "' is not a decimal number");
    }
    // whole <= 1e9 and scale <= 1e17 could overflow 64 bits together; such a value keeps its decimals only
    // as far as they fit.
    while (scale > 1 && whole > (std::numeric_limits<std::int64_t>::max() - fraction) / scale) {
        fraction /= 10;
        scale /= 10;
        --places;
    }
    const std::int64_t num = whole * scale + fraction;
    const std::int64_t g = gcd(num, scale);
    return {(negative ? -num : num) / g, scale / g, places};
}

// The fraction with the smallest denominator in [ln/ld, hn/hd], 0 <= low <= high (continued fractions).
void simplestBetween(Wide ln, Wide ld, Wide hn, Wide hd, Wide& p, Wide& q)
{
    const Wide whole = ln / ld;
    if (whole * ld == ln) {
        p = whole;
        q = 1;
        return;
    }
    if ((whole + 1) * hd <= hn) {
        p = whole + 1;
        q = 1;
        return;
    }
    // Both ends lie in (whole, whole + 1): x = whole + 1 / y with y between the reciprocals.
    Wide p2 = 0;
    Wide q2 = 1;
    simplestBetween(hd, hn - whole * hd, ld, ln - whole * ld, p2, q2);
    p = whole * p2 + q2;
    q = p2;
}

// The fraction nearest to num / den (den > 0) whose denominator is at most maxDen (continued fractions: the
// last convergent within the bound, or the best semiconvergent after it).
void nearestWithin(Wide num, Wide den, Wide maxDen, Wide& p, Wide& q)
{
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    Wide n = num, d = den;
    while (d != 0) {
        const Wide a = n / d;
        const Wide q2 = q0 + a * q1;
        if (q2 > maxDen) {
            break;
        }
        const Wide p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const Wide r = n - a * d;
        n = d;
        d = r;
    }
    if (d == 0) {
        p = p1;
        q = q1;
        return;
    }
    const Wide k = (maxDen - q0) / q1;
    const Wide sp = p0 + k * p1;
    const Wide sq = q0 + k * q1;
    // |num/den - sp/sq| against |num/den - p1/q1|, both scaled by den.
    auto distance = [&](Wide pp, Wide qq) {
        const Wide a = num * qq;
        const Wide b = pp * den;
        return std::pair<Wide, Wide>{a > b ? a - b : b - a, qq};
    };
    const auto [ds, dsq] = distance(sp, sq);
    const auto [d1, d1q] = distance(p1, q1);
    if (ds * d1q < d1 * dsq) {
        p = sp;
        q = sq;
    } else {
        p = p1;
        q = q1;
    }
}

}  // namespace

std::optional<Rational> nearestFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen)
{
    const bool negative = value.num < 0;
    const Wide magnitude = negative ? static_cast<Wide>(-(value.num + 1)) + 1 : static_cast<Wide>(value.num);
    const Wide den = static_cast<Wide>(value.den);
    // The numerator bound caps the denominator too: p is about value × q.
    Wide bound = static_cast<Wide>(maxDen);
    if (magnitude != 0) {
        bound = std::min(bound, static_cast<Wide>(maxNum) * den / magnitude);
    }
    for (; bound >= 1; --bound) {
        Wide p = 0;
        Wide q = 1;
        nearestWithin(magnitude, den, bound, p, q);
        if (p <= static_cast<Wide>(maxNum)) {
            const auto num = static_cast<std::int64_t>(p);
            return Rational{negative ? -num : num, static_cast<std::int64_t>(q), value.places};
        }
    }
    return std::nullopt;
}

bool holdsExactly(const HostTime& time, const Rational& seconds)
{
    return static_cast<__int128>(time.currentTime) * seconds.den ==
           static_cast<__int128>(seconds.num) * static_cast<__int128>(time.timeScale);
}

Rational parseRational(const std::string& option, const std::string& text, bool allowRatio)
{
    const std::size_t slash = text.find('/');
    if (!allowRatio || slash == std::string::npos) {
        return parseDecimal(option, text);
    }
    const auto [a, b] = splitPair(option, text, '/');
    const long long num = parseInteger(option, a);
    const long long den = parseInteger(option, b);
    if (den <= 0 || num < -MAX_WHOLE || num > MAX_WHOLE || den > MAX_WHOLE) {
        throw UsageError(option + ": '" + text + "' is not a ratio of whole numbers with a positive divisor");
    }
    const std::int64_t g = gcd(num, den);
    return {num / g, den / g, 0};
}

std::optional<Rational> fitFraction(const Rational& value, std::int64_t maxNum, std::int64_t maxDen)
{
    if (value.num <= maxNum && value.num >= -maxNum && value.den >= 1 && value.den <= maxDen) {
        return value;
    }
    if (value.places <= 0) {
        return std::nullopt;
    }
    // Every number within half a unit of the last decimal given reads as the same decimal.
    Wide scale = 1;
    for (int i = 0; i < value.places; ++i) {
        scale *= 10;
    }
    const bool negative = value.num < 0;
    const Wide magnitude = negative ? static_cast<Wide>(-(value.num + 1)) + 1 : static_cast<Wide>(value.num);
    const Wide n = magnitude * (scale / value.den);  // the value as n / scale
    Wide p = 0;
    Wide q = 1;
    simplestBetween(n == 0 ? 0 : 2 * n - 1, 2 * scale, 2 * n + 1, 2 * scale, p, q);
    if (p > static_cast<Wide>(maxNum) || q < 1 || q > static_cast<Wide>(maxDen)) {
        return std::nullopt;
    }
    const auto num = static_cast<std::int64_t>(p);
    return Rational{negative ? -num : num, static_cast<std::int64_t>(q), value.places};
}

HostTime hostTimeAt(const Rational& seconds)
{
    std::optional<Rational> t = fitFraction(seconds, LONG_MAX_32, ULONG_MAX_32);
    if (!t) {
        t = nearestFraction(seconds, LONG_MAX_32, ULONG_MAX_32);
    }
    // Beyond the host's range nothing is near: that is a mistake, not a rounding.
    if (!t || seconds.num / seconds.den > LONG_MAX_32 || seconds.num / seconds.den < -LONG_MAX_32) {
        throw UsageError("--time: the value does not fit the host's time units");
    }
    // One step is one unit of the scale; a single render has no frame rate of its own.
    return {static_cast<A_long>(t->num), 1, static_cast<A_u_long>(t->den)};
}

Rational sequenceRate(const Rational& fps, long long lastFrame)
{
    const std::int64_t frames = lastFrame > 0 ? lastFrame : 1;
    const std::optional<Rational> rate = fitFraction(fps, ULONG_MAX_32, LONG_MAX_32 / frames);
    if (!rate) {
        throw UsageError("--frames/--fps: frame " + std::to_string(lastFrame) + " does not fit the host's time units");
    }
    return *rate;
}

HostTime hostTimeOfFrame(long long frame, const Rational& fps)
{
    // Frame n is at n / fps = n × den / num seconds: the scale is fps's numerator, one frame is den units.
    const std::int64_t units = static_cast<std::int64_t>(frame) * fps.den;
    if (fps.den > LONG_MAX_32 || units > LONG_MAX_32 || units < -LONG_MAX_32 || fps.num > ULONG_MAX_32) {
        throw UsageError("--frames/--fps: frame " + std::to_string(frame) + " does not fit the host's time units");
    }
    return {static_cast<A_long>(units), static_cast<A_long>(fps.den), static_cast<A_u_long>(fps.num)};
}

}  // namespace udn::render
