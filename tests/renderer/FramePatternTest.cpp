// Frame-number placeholders in file names.
#include "renderer/sequence/FramePattern.h"

#include <gtest/gtest.h>

#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

TEST(FramePatternTest, PlaceholdersExpandToPaddedFrameNumbers)
{
    struct Row {
        const char* name;
        const char* path;
        long long frame;
        const char* expected;
        bool present;
    };
    // The sign is not part of the padded width: -3 under four marks gives -0003, where C's own
    // %04d would give -003. A double percent shrinks to one only if the name has a placeholder,
    // but an escaped mark loses its backslash either way.
    const Row rows[] = {
        {"four marks", "out/f_####.png", 7, "out/f_0007.png", true},
        {"one mark, no padding", "f#.exr", 12, "f12.exr", true},
        {"number wider than the marks", "f_##.png", 1234, "f_1234.png", true},
        {"printf with padding", "f_%04d.tif", 42, "f_0042.tif", true},
        {"printf without padding", "f_%d.tif", 42, "f_42.tif", true},
        {"negative frame", "f_####.png", -3, "f_-0003.png", true},
        {"escaped percent beside a placeholder", "100%%_%03d.png", 5, "100%_005.png", true},
        {"no placeholder", "plain.png", 9, "plain.png", false},
        {"no placeholder keeps a double percent as given", "a%%b.png", 9, "a%%b.png", false},
        {"unknown printf form is literal", "a%sb_#.png", 1, "a%sb_1.png", true},
        {"escaped mark in a still's name", "take\\#2/shot\\#\\#.png", 9, "take#2/shot##.png", false},
        {"escaped mark beside a placeholder", "take\\#2/f_###.png", 7, "take#2/f_007.png", true},
        {"escaped mark and percents", "a%%\\#b.png", 3, "a%%#b.png", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FramePattern pattern = parseFramePattern(row.path);
        EXPECT_EQ(pattern.present, row.present);
        // Called for names without a placeholder as well: the frame number is then ignored and the
        // name comes back with its escaped marks resolved.
        EXPECT_EQ(framePath(pattern, row.frame), row.expected);
    }
}

TEST(FramePatternTest, TwoPlaceholdersAreRefused)
{
    // A run of marks is one placeholder, so it takes separate runs, two printf forms or one of
    // each to make two.
    for (const char* path : {"a_#_#.png", "a_%04d_##.png", "%d%d.png"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(parseFramePattern(path), UsageError);
    }
}

}  // namespace
}  // namespace udn::render
