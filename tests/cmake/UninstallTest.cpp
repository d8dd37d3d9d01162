// The uninstall script: it removes exactly what an install manifest lists, the files and then the folders the
// install made once they are empty, never what the manifest does not name (other plug-ins in a host's folder
// that was there before, a file the user put in a folder the install made, the target of a listed link), and
// refuses a manifest it cannot trust before removing anything. Each test lays out a prefix as `cmake --install`
// of the frei0r plug-in does and lists it as that install does, and runs a copy of the build's script beside
// that manifest, as the build folder holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/shared/Shell.h"

namespace udn {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::run;
using test::shellQuoted;

// The files `cmake --install --component frei0r` puts under its prefix.
const char* const INSTALLED[] = {
    "lib/frei0r-1/undulon.so",
    "share/kdenlive/effects/frei0r_undulon.xml",
    "share/shotcut/qml/filters/undulon/meta.qml",
    "share/shotcut/qml/filters/undulon/ui.qml",
};

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        fs::create_directories(build_);
        fs::copy_file(UDN_UNINSTALL_SCRIPT, build_ / "uninstall.cmake");
    }

    // Installs the plug-in's files under the prefix and lists them with the folders made for them, as CMake
    // writes a manifest (one absolute path a line, no newline after the last).
    void install()
    {
        std::vector<std::string> lines;
        for (const char* file : INSTALLED) {
            const fs::path path = prefix_ / file;
            for (fs::path folder = path.parent_path(); !fs::exists(folder); folder = folder.parent_path()) {
                lines.push_back(folder.string());
            }
            writeFile(path, file);
            lines.push_back(path.string());
        }
        writeManifest(lines);
    }

    void writeManifest(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        writeFile(manifest_, text);
    }

    // Runs the uninstall; returns its exit status and keeps what it said.
    int uninstall()
    {
        const fs::path log = scratch_.path() / "uninstall.txt";
        const int status = run(shellQuoted(UDN_CMAKE_COMMAND) + " -P " + shellQuoted((build_ / "uninstall.cmake").string()) +
                               " >" + shellQuoted(log.string()) + " 2>&1");
        said_ = fileText(log);
        return status;
    }

    const test::ScratchFolder scratch_{"udn-uninstall"};
    const fs::path build_ = scratch_.path() / "build";
    const fs::path prefix_ = scratch_.path() / "prefix";
    const fs::path manifest_ = build_ / "install_manifest_frei0r.txt";
    std::string said_;
};

// The folders that were there before (a host's, holding other plug-ins) stay with what else they hold; those
// the install made go, the prefix among them. A second run finds nothing to do.
TEST_F(Uninstall, RemovesWhatWasInstalledAndNothingElse)
{
    writeFile(prefix_ / "lib/frei0r-1/other.so", "another plug-in");
    writeFile(prefix_ / "share/shotcut/qml/filters/other/meta.qml", "another filter");
    install();
    ASSERT_EQ(uninstall(), 0) << said_;
    for (const char* file : INSTALLED) EXPECT_FALSE(fs::exists(prefix_ / file)) << file;
    EXPECT_FALSE(fs::exists(prefix_ / "share/shotcut/qml/filters/undulon"));
    EXPECT_FALSE(fs::exists(prefix_ / "share/kdenlive"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "lib/frei0r-1/other.so"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/shotcut/qml/filters/other/meta.qml"));
    EXPECT_FALSE(fs::exists(manifest_));

    ASSERT_EQ(uninstall(), 0) << said_;
    EXPECT_NE(said_.find("Nothing to uninstall"), std::string::npos) << said_;
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "lib/frei0r-1/other.so"));
}

// Into an empty place, the install made every folder, and the uninstall leaves nothing.
TEST_F(Uninstall, LeavesNothingOfAnInstallIntoANewPrefix)
{
    install();
    ASSERT_EQ(uninstall(), 0) << said_;
    EXPECT_FALSE(fs::exists(prefix_)) << said_;
}

// A file the user added to a folder the install made is not the install's: it stays, and with it the folder.
TEST_F(Uninstall, KeepsAFolderItMadeWhenItHoldsSomethingElse)
{
    install();
    writeFile(prefix_ / "share/shotcut/qml/filters/undulon/.notes", "the user's");
    ASSERT_EQ(uninstall(), 0) << said_;
    EXPECT_FALSE(fs::exists(prefix_ / "share/shotcut/qml/filters/undulon/meta.qml"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/shotcut/qml/filters/undulon/.notes"));
    EXPECT_FALSE(fs::exists(prefix_ / "lib"));
}

// A listed path that is now a link is removed as the link: what it points to, outside the install, stays.
// A listed file already removed by hand is passed over, and the rest is still removed.
TEST_F(Uninstall, RemovesALinkNotItsTargetAndPassesOverWhatIsGone)
{
    install();
    const fs::path elsewhere = scratch_.path() / "elsewhere" / "undulon.so";
    writeFile(elsewhere, "not installed by us");
    fs::remove(prefix_ / "lib/frei0r-1/undulon.so");
    fs::create_symlink(elsewhere, prefix_ / "lib/frei0r-1/undulon.so");
    fs::remove(prefix_ / "share/kdenlive/effects/frei0r_undulon.xml");

    ASSERT_EQ(uninstall(), 0) << said_;
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix_ / "lib/frei0r-1/undulon.so")));
    EXPECT_TRUE(fs::is_regular_file(elsewhere));
    EXPECT_NE(said_.find("Already gone: " + (prefix_ / "share/kdenlive/effects/frei0r_undulon.xml").string()),
              std::string::npos)
        << said_;
    EXPECT_FALSE(fs::exists(prefix_ / "share/shotcut/qml/filters/undulon"));
}

// A link put where the install found or made a folder (the file's own folder, or one the install made above
// it) leads to files the install never wrote: the uninstall refuses, and removes nothing, there or anywhere.
TEST_F(Uninstall, RefusesToReachThroughALinkedFolder)
{
    for (const char* linked : {"share/shotcut/qml/filters/undulon", "share/shotcut/qml", "lib/frei0r-1"}) {
        SCOPED_TRACE(linked);
        fs::remove_all(prefix_);
        install();
        const fs::path elsewhere = scratch_.path() / "elsewhere";
        fs::remove_all(elsewhere);
        for (const char* file : INSTALLED) {
            const fs::path relative = fs::path(file).lexically_relative(linked);
            if (!relative.empty() && *relative.begin() != "..") writeFile(elsewhere / relative, "someone's");
        }
        fs::remove_all(prefix_ / linked);
        fs::create_directory_symlink(elsewhere, prefix_ / linked);

        EXPECT_NE(uninstall(), 0) << said_;
        EXPECT_NE(said_.find("through the link " + (prefix_ / linked).string()), std::string::npos) << said_;
        for (const char* file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
        EXPECT_TRUE(fs::exists(manifest_));
    }
}

struct BadEntry {
    const char* name;
    const char* entry;  // PREFIX stands for the prefix
};

const BadEntry BAD_ENTRIES[] = {
    {"relative", "lib/frei0r-1/undulon.so"},
    {"climbs_out", "PREFIX/lib/frei0r-1/../../../elsewhere/kept.txt"},
    {"dot_component", "PREFIX/./lib/frei0r-1/undulon.so"},
    {"doubled_slash", "PREFIX//lib/frei0r-1/undulon.so"},
    {"trailing_slash", "PREFIX/share/kdenlive/effects/"},
};

void PrintTo(const BadEntry& b, std::ostream* os)
{
    *os << b.name;
}

class UninstallRefuses : public Uninstall, public ::testing::WithParamInterface<BadEntry> {};

// One entry it cannot trust, beside good ones, and nothing at all is removed; the manifest stays for a look.
TEST_P(UninstallRefuses, AManifestItCannotTrust)
{
    install();
    writeFile(scratch_.path() / "elsewhere/kept.txt", "outside the install");
    std::string bad = GetParam().entry;
    if (const std::size_t at = bad.find("PREFIX"); at != std::string::npos) bad.replace(at, 6, prefix_.string());
    std::vector<std::string> lines;
    for (const char* file : INSTALLED) lines.push_back((prefix_ / file).string());
    lines.insert(lines.begin() + 2, bad);
    writeManifest(lines);

    EXPECT_NE(uninstall(), 0) << said_;
    EXPECT_NE(said_.find("Nothing was removed"), std::string::npos) << said_;
    for (const char* file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(scratch_.path() / "elsewhere/kept.txt"));
    EXPECT_TRUE(fs::exists(manifest_));
}

INSTANTIATE_TEST_SUITE_P(Entries, UninstallRefuses, ::testing::ValuesIn(BAD_ENTRIES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace udn
