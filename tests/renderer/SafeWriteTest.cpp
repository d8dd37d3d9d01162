// The temporary file behind every write: made exclusively under a name nobody can predict, with the mode a
// new file gets, removed on every way out, and never mistaken for a file that took its name.
#include "renderer/files/SafeWrite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using test::TempDir;

// A file that cannot be opened reads as an empty string, so a missing file fails every comparison
// below with non-empty text instead of stopping the test.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SafeWriteTest, TemporaryNamesAreFreshAndBesideTheTarget)
{
    TempDir dir;
    const std::string target = dir.path("out.png");
    const TemporaryFile a(target);
    const TemporaryFile b(target);
    EXPECT_NE(a.path(), b.path());
    for (const TemporaryFile* t : {&a, &b}) {
        // The commit is a rename, which cannot cross file systems, so the temporary file has to be
        // made in the target's own folder.
        EXPECT_EQ(std::filesystem::path(t->path()).parent_path(), std::filesystem::path(target).parent_path());
        EXPECT_EQ(std::filesystem::path(t->path()).extension(), ".png");
        EXPECT_TRUE(std::filesystem::is_regular_file(t->path()));
    }
}

TEST(SafeWriteTest, ANewFileTakesItsModeFromTheUmask)
{
    TempDir dir;
    // The umask belongs to the whole process. A new file's usual 0666 with the bits of 027 taken
    // away leaves 0640, the mode expected below; the old mask goes back before the result is
    // looked at.
    const mode_t old = umask(027);
    {
        TemporaryFile t(dir.path("out.png"));
        ASSERT_TRUE(t.write({1, 2, 3}));
        ASSERT_TRUE(t.commit());
    }
    umask(old);
    struct stat st{};
    ASSERT_EQ(stat(dir.path("out.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SafeWriteTest, WhatWasWrittenIsWhatTheFileHolds)
{
    TempDir dir;
    TemporaryFile t(dir.path("out.png"));
    ASSERT_TRUE(t.write({1, 2, 3, 4, 5}));
    EXPECT_TRUE(t.holds({1, 2, 3, 4, 5}));
    // Same length with only the last byte different, then a matching prefix that is one byte
    // short: the comparison has to cover both the bytes and the length.
    EXPECT_FALSE(t.holds({1, 2, 3, 4, 6}));
    EXPECT_FALSE(t.holds({1, 2, 3, 4}));
    ASSERT_TRUE(t.write({9}));  // a shorter second write leaves nothing of the first
    EXPECT_TRUE(t.holds({9}));
}

TEST(SafeWriteTest, AnExceptionRemovesTheTemporaryFileAndLeavesTheTargetAlone)
{
    TempDir dir;
    std::ofstream(dir.path("out.png")) << "old";
    try {
        // Declared inside the try block, so unwinding destroys it before the folder is listed; its
        // destructor is the only thing that can remove the file here, as commit is never reached.
        TemporaryFile t(dir.path("out.png"));
        ASSERT_TRUE(t.write({1, 2, 3}));
        throw std::runtime_error("allocation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(readWhole(dir.path("out.png")), "old");
}

TEST(SafeWriteTest, AFileThatTookTheTemporaryNameIsNeitherRemovedNorRenamedIntoPlace)
{
    TempDir dir;
    std::string name;
    {
        TemporaryFile t(dir.path("out.png"));
        name = t.path();
        std::ofstream(dir.path("other")) << "someone else's";
        // The rename puts a different file under the temporary name while t still exists. The name
        // alone therefore proves nothing, and commit must refuse because the file found there is
        // not the one t made.
        ASSERT_EQ(std::rename(dir.path("other").c_str(), name.c_str()), 0);
        EXPECT_FALSE(t.commit());
    }
    // Read after the block has ended, so this covers the destructor as well as the refused commit:
    // neither may delete by name alone.
    EXPECT_EQ(readWhole(name), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.png")));
}

TEST(SafeWriteTest, ACommitAfterTheFileIsGoneFailsWithoutTouchingAnything)
{
    TempDir dir;
    // A target that is a folder with something in it: the rename fails and the temporary file is removed.
    std::filesystem::create_directory(dir.path("out.png"));
    std::ofstream(dir.path("out.png/keep")) << "kept";
    TemporaryFile failed(dir.path("out.png"));
    ASSERT_TRUE(failed.write({1, 2, 3}));
    ASSERT_FALSE(failed.commit());
    // Cleared so that the EBADF checked below can only come from the second commit, not from the
    // failed rename before it.
    errno = 0;
    EXPECT_FALSE(failed.commit());
    EXPECT_EQ(errno, EBADF) << "not an interruption: there is no file left to commit";
    EXPECT_EQ(readWhole(dir.path("out.png/keep")), "kept");

    TemporaryFile done(dir.path("new.png"));
    ASSERT_TRUE(done.write({4, 5}));
    ASSERT_TRUE(done.commit());
    // Different text under the target's name would show if a second commit renamed or wrote
    // anything over it.
    std::ofstream(dir.path("new.png")) << "changed since";
    errno = 0;
    EXPECT_FALSE(done.commit());
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(readWhole(dir.path("new.png")), "changed since");
    // Both TemporaryFile objects are still alive here, so it is commit itself, failed or
    // successful, that leaves no temporary name behind, not their destructors.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"new.png", "out.png"}));
}

TEST(SafeWriteTest, LinksResolveToTheFileTheyPointAt)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    // A relative link counts from the folder that holds it: a.png leads to sub/b.png, whose
    // "c.png" then means sub/c.png, not c.png beside a.png. Nothing exists at the end of the
    // chain, and the path must still resolve.
    ASSERT_EQ(symlink("sub/b.png", dir.path("a.png").c_str()), 0);
    ASSERT_EQ(symlink("c.png", dir.path("sub/b.png").c_str()), 0);
    EXPECT_EQ(resolveOutputPath(dir.path("a.png")), dir.path("sub/c.png"));
    EXPECT_EQ(resolveOutputPath(dir.path("plain.png")), dir.path("plain.png"));
    // A link to itself has no end, so resolving must give up with an exception rather than follow
    // it forever.
    ASSERT_EQ(symlink("loop.png", dir.path("loop.png").c_str()), 0);
    EXPECT_ANY_THROW(resolveOutputPath(dir.path("loop.png")));
}

}  // namespace
}  // namespace udn::render
