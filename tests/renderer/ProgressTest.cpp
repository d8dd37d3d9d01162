// Progress lines of a sequence: in place on a terminal, one per frame otherwise.
#include "renderer/sequence/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace udn::render {
namespace {

// Flushing and rewinding is required before reading a stream that was just written. The text is
// gathered from the start of the file, so a test sees all that was printed, control characters
// included.
std::string contents(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    int ch;
    while ((ch = std::fgetc(file)) != EOF) {
        text += static_cast<char>(ch);
    }
    return text;
}

TEST(ProgressTest, LineGivesFrameElapsedAndTheRestAtTheSameRate)
{
    // 2 of 5 frames in 3 s: 1.5 s per frame, 3 frames left.
    EXPECT_EQ(SequenceProgress::formatLine(2, 5, 3.0), "frame 2 of 5, elapsed 3.0 s, remaining about 4.5 s");
    // With no frames left the estimate is 10.0 / 5 * 0, so the last line ends at zero.
    EXPECT_EQ(SequenceProgress::formatLine(5, 5, 10.0), "frame 5 of 5, elapsed 10.0 s, remaining about 0.0 s");
}

TEST(ProgressTest, PlainLinesWhenNotATerminal)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    double now = 100.0;
    // The clock is handed in and reads `now` by reference, so the test moves time by assignment.
    // Elapsed time counts from construction: 101.0 - 100.0 gives the first line's 1.0 s.
    SequenceProgress progress(file, 2, false, [&] { return now; });
    now = 101.0;
    progress.frameDone(1);
    now = 102.0;
    progress.frameDone(2);
    progress.finish();
    EXPECT_EQ(contents(file), "frame 1 of 2, elapsed 1.0 s, remaining about 1.0 s\n"
                              "frame 2 of 2, elapsed 2.0 s, remaining about 0.0 s\n");
    std::fclose(file);
}

TEST(ProgressTest, OneLineRewrittenInPlaceOnATerminal)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    double now = 0.0;
    SequenceProgress progress(file, 2, true, [&] { return now; });
    now = 0.5;
    progress.frameDone(1);
    now = 1.0;
    progress.frameDone(2);
    progress.finish();
    // The carriage return goes back to the line's start and the escape sequence clears what a
    // longer earlier line would leave behind. The newline comes once, from finish().
    EXPECT_EQ(contents(file), "\rframe 1 of 2, elapsed 0.5 s, remaining about 0.5 s\x1b[K"
                              "\rframe 2 of 2, elapsed 1.0 s, remaining about 0.0 s\x1b[K\n");
    std::fclose(file);
}

TEST(ProgressTest, AnAbandonedInPlaceLineIsEndedSoTheNextMessageStartsAfresh)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // finish() is not called, as when an error ends the run; leaving this scope must write the
        // newline before "error" is printed.
        SequenceProgress progress(file, 3, true, [] { return 0.0; });
        progress.frameDone(1);
    }
    std::fputs("error\n", file);
    EXPECT_EQ(contents(file), "\rframe 1 of 3, elapsed 0.0 s, remaining about 0.0 s\x1b[K\nerror\n");
    std::fclose(file);
}

}  // namespace
}  // namespace udn::render
