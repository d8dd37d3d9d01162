// Contact sheet composition and labels.
#include "renderer/demo/ContactSheet.h"

#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "renderer/files/ImageFiles.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// Lays rendered stills out on one opaque 8-bit sheet and writes it as an image file.
// writeContactSheet sizes the grid, fills it with dark grey, blends the stills over checkerboard
// cells, then adds labels through a separate text buffer and hands the sheet to writeResultFile.
// The cell position is worked out twice, once for pictures and once for labels, so both formulas
// must change together. Labels need a font file and a working text renderer; without either the
// sheet is still written, only unlabelled.
constexpr int LABEL_HEIGHT = 36;
constexpr int LABEL_SIZE = 13;
constexpr int LABEL_CHAR_WIDTH = 7;  // a generous average at LABEL_SIZE
constexpr int GAP = 8;
// Tried in order; the first file that exists serves for all labels.
const char* const LABEL_FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

// Straight colour over an opaque background, both 8-bit.
std::uint8_t composite(std::uint8_t colour, std::uint8_t alpha, std::uint8_t background)
{
    // Adding 127, just under half of 255, rounds to the nearest value instead of down: colour 200
    // at alpha 100 over 150 is 43250 / 255 = 169.6, which becomes 170. Alpha 0 gives back the
    // background and alpha 255 the colour, both exactly.
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// Breaks a label after underscores so that no line is longer than `width` characters where possible.
std::vector<std::string> wrapLabel(const std::string& label, std::size_t width)
{
    // Starting with one empty line keeps back() valid, and an empty label comes back as a single
    // empty line.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < label.size()) {
        std::size_t end = label.find('_', start);
        end = end == std::string::npos ? label.size() : end + 1;
        const std::string word = label.substr(start, end - start);
        // The underscore stays with the word before it and counts towards the width. With width 8,
        // "01_sine_height" gives "01_sine_" (3 + 5 fits) and then "height". The empty check lets a
        // word longer than the width stand on its own line without a blank one before it.
        if (!lines.back().empty() && lines.back().size() + word.size() > width) {
            lines.emplace_back();
        }
        lines.back() += word;
        start = end;
    }
    return lines;
}

}  // namespace

void writeContactSheet(const std::string& path, const std::vector<SheetEntry>& entries, int layerWidth,
                       int layerHeight, int margin, int columns, const OutputKind& kind)
{
    const int cellW = layerWidth + 2 * margin;
    const int cellH = layerHeight + 2 * margin;
    // Rounds up so a part-filled last row gets its space: 13 entries in 4 columns make 16 / 4 = 4
    // rows. `columns` must be at least 1, as it divides here and below.
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    const int sheetW = GAP + columns * (cellW + GAP);
    const int sheetH = GAP + rows * (cellH + LABEL_HEIGHT + GAP);

    HostImage sheet(sheetW, sheetH, 8);
    for (int y = 0; y < sheetH; ++y) {
        for (int x = 0; x < sheetW; ++x) {
            sheet.set<std::uint8_t>(x, y, HOST_A, 255);
            for (int c = HOST_R; c <= HOST_B; ++c) {
                sheet.set<std::uint8_t>(x, y, c, 40);
            }
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SheetEntry& entry = entries[i];
        const int cellX = GAP + static_cast<int>(i % columns) * (cellW + GAP);
        const int cellY = GAP + static_cast<int>(i / columns) * (cellH + LABEL_HEIGHT + GAP);
        for (int y = 0; y < cellH; ++y) {
            for (int x = 0; x < cellW; ++x) {
                // A checkerboard shows what is transparent; a thin frame marks the layer's own bounds.
                const bool acrossLayer = y >= margin - 1 && y <= margin + layerHeight;
                const bool alongLayer = x >= margin - 1 && x <= margin + layerWidth;
                // The frame lies one pixel outside the layer, so it hides none of the layer's own
                // area; with a margin of 0 it falls outside the cell and is not drawn.
                const bool layerEdge = ((x == margin - 1 || x == margin + layerWidth) && acrossLayer) ||
                                       ((y == margin - 1 || y == margin + layerHeight) && alongLayer);
                std::uint8_t bg = ((x / 8 + y / 8) % 2) ? 200 : 150;
                if (layerEdge) {
                    bg = 90;
                }
                // Turns a cell position into a pixel of the still. With margin 40 and rect.left
                // -12, the still's column 0 lands at x = 28; with rect.left -50, x = 0 already
                // reads column 10, so the first ten columns are cut.
                const int lx = x - margin - entry.rect.left;
                const int ly = y - margin - entry.rect.top;
                for (int c = HOST_R; c <= HOST_B; ++c) {
                    std::uint8_t v = bg;
                    if (lx >= 0 && ly >= 0 && lx < entry.image.width && ly < entry.image.height) {
                        v = composite(entry.image.get<std::uint8_t>(lx, ly, c),
                                      entry.image.get<std::uint8_t>(lx, ly, HOST_A), bg);
                    }
                    sheet.set<std::uint8_t>(cellX + x, cellY + y, c, v);
                }
            }
        }
    }

    // Labels are drawn with OpenImageIO's text renderer when a font file is present.
    const char* font = nullptr;
    for (const char* candidate : LABEL_FONTS) {
        if (std::filesystem::exists(candidate)) {
            font = candidate;
            break;
        }
    }
    if (font != nullptr) {
        OIIO::ImageBuf text(OIIO::ImageSpec(sheetW, sheetH, 4, OIIO::TypeDesc::FLOAT));
        OIIO::ImageBufAlgo::zero(text);
        bool drawn = true;
        for (std::size_t i = 0; i < entries.size() && drawn; ++i) {
            const int cellX = GAP + static_cast<int>(i % columns) * (cellW + GAP);
            const int cellY = GAP + static_cast<int>(i / columns) * (cellH + LABEL_HEIGHT + GAP);
            const float white[4] = {1, 1, 1, 1};
            const std::vector<std::string> lines = wrapLabel(entries[i].label, cellW / LABEL_CHAR_WIDTH);
            // Two lines at most: their baselines lie 15 and 30 pixels below the cell, inside the
            // 36-pixel label strip. A third at 45 would run into the next row of cells.
            for (std::size_t k = 0; k < lines.size() && k < 2 && drawn; ++k) {
                drawn = OIIO::ImageBufAlgo::render_text(text, cellX + 2, cellY + cellH + 15 + static_cast<int>(k) * 15,
                                                        lines[k], LABEL_SIZE, font, white);
            }
        }
        // One failed line drops the labels of the whole sheet, so it never shows only some of
        // them.
        if (drawn) {
            for (int y = 0; y < sheetH; ++y) {
                for (int x = 0; x < sheetW; ++x) {
                    const float a = text.getchannel(x, y, 0, 3);
                    if (a > 0.0f) {
                        for (int c = HOST_R; c <= HOST_B; ++c) {
                            const float v = sheet.get<std::uint8_t>(x, y, c) * (1 - a) + 255.0f * a;
                            sheet.set<std::uint8_t>(x, y, c, static_cast<std::uint8_t>(v + 0.5f));
                        }
                    }
                }
            }
        }
    }

    ResultPlacement placement;
    placement.layerWidth = sheetW;
    placement.layerHeight = sheetH;
    writeResultFile(path, sheet, placement, AlphaMode::Straight, kind);
}

}  // namespace udn::render
