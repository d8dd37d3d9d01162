// The demo's test picture.
#include "renderer/demo/DemoPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace udn::render {
namespace {

struct Rgba {
    double r, g, b, a;
};

// Hue in [0, 1) at full saturation, scaled by value.
Rgba hue(double h, double value)
{
    const double k[3] = {std::fmod(5.0 + h * 6.0, 6.0), std::fmod(3.0 + h * 6.0, 6.0), std::fmod(1.0 + h * 6.0, 6.0)};
    double c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = value * (1.0 - std::max(0.0, std::min({k[i], 4.0 - k[i], 1.0})));
    }
    return {c[0], c[1], c[2], 1.0};
}

Rgba over(const Rgba& top, const Rgba& under)
{
    const double a = top.a + under.a * (1.0 - top.a);
    if (a <= 0.0) {
        return {0, 0, 0, 0};
    }
    auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1.0 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

std::uint8_t to8(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

HostImage makeDemoPicture(int width, int height, int border)
{
    HostImage image(width, height, 8);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double radius = std::min(width, height) * 0.16;
    const int cell = 40;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            Rgba c{0, 0, 0, 0};
            const bool inside = x >= border && x < width - border && y >= border && y < height - border;
            if (inside) {
                const int col = (x - border) / cell;
                const int row = (y - border) / cell;
                c = hue(col / 7.0, 1.0 - 0.12 * row);
                // Dark grid lines show every bend of the warp.
                if ((x - border) % cell < 2 || (y - border) % cell < 2) {
                    c = {0.08, 0.08, 0.08, 1.0};
                }
                // A white disc with a black ring around the centre.
                const double d = std::hypot(px - cx, py - cy);
                if (d < radius) {
                    c = d > radius - 4 ? Rgba{0, 0, 0, 1} : Rgba{1, 1, 1, 1};
                }
                // A yellow triangle in the upper left.
                const double tx = px - (border + 30);
                const double ty = py - (border + 20);
                if (ty >= 0 && ty < 60 && tx >= 30 - ty / 2 && tx <= 30 + ty / 2) {
                    c = {1.0, 0.9, 0.1, 1.0};
                }
                // A black square outline in the lower right.
                const double sx = px - (width - border - 90);
                const double sy = py - (height - border - 80);
                if (sx >= 0 && sx < 60 && sy >= 0 && sy < 60 && (sx < 5 || sx >= 55 || sy < 5 || sy >= 55)) {
                    c = {0, 0, 0, 1};
                }
                // A half-transparent blue band across the lower third shows how alpha is treated.
                if (py > height * 0.62 && py < height * 0.70) {
                    c = over({0.1, 0.3, 1.0, 0.5}, c);
                }
            }
            image.set<std::uint8_t>(x, y, HOST_A, to8(c.a));
            image.set<std::uint8_t>(x, y, HOST_R, to8(c.r));
            image.set<std::uint8_t>(x, y, HOST_G, to8(c.g));
            image.set<std::uint8_t>(x, y, HOST_B, to8(c.b));
        }
    }
    return image;
}

}  // namespace udn::render
