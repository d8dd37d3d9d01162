// Configuring the project where the frei0r header cannot be found: the configure says what is missing and how to
// get it, the plug-in's target and its install fail in the same words (never ninja's "unknown target", never an
// install that succeeds having installed nothing), and asking for the plug-in explicitly stops the configure.
// Each case configures a plug-in-only tree of its own (no tests, no renderer) in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/shared/Shell.h"

namespace udn {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::run;
using test::shellQuoted;

// Runs a command with its output in `log`; returns its exit status and leaves the output in `said`.
int runLogged(const std::string& command, const fs::path& log, std::string& said)
{
    const int status = run(command + " >" + shellQuoted(log.string()) + " 2>&1");
    said = fileText(log);
    return status;
}

// The folder the build found frei0r.h in, for a configure that must not find it there; empty when it has none.
std::string foundHeaderFolder()
{
    const std::string dir = UDN_FREI0R_INCLUDE_DIR;
    return dir.empty() || dir.find("NOTFOUND") != std::string::npos ? std::string() : dir;
}

// The plug-in-only configure of the project into `build`, with the compilers and generator of this build.
std::string configureCommand(const fs::path& build, const std::string& options)
{
    return shellQuoted(UDN_CMAKE_COMMAND) + " -S " + shellQuoted(UDN_SOURCE_DIR) + " -B " + shellQuoted(build.string()) +
           " -G " + shellQuoted(UDN_GENERATOR) + " -DCMAKE_C_COMPILER=" + shellQuoted(UDN_C_COMPILER) +
           " -DCMAKE_CXX_COMPILER=" + shellQuoted(UDN_CXX_COMPILER) +
           " -DUNDULON_BUILD_TESTS=OFF -DUNDULON_BUILD_RENDER=OFF " + options;
}

struct ConfigureCase {
    const char* name;
    const char* options;         // beyond the plug-in-only ones; NOWHERE stands for a folder without frei0r.h
    bool hideFoundHeader;        // CMAKE_IGNORE_PATH names the folder the header is in, as if it were not installed
    bool configures;             // false: the configure itself must stop
    const char* reason;          // words the configure, the target and the install must all say
};

const ConfigureCase CASES[] = {
    {"header_not_installed", "", true, true, "frei0r.h was not found"},
    {"include_dir_without_header", "-DFREI0R_INCLUDE_DIR=NOWHERE", false, true, "holds no frei0r.h"},
    {"asked_for_and_not_installed", "-DUNDULON_BUILD_FREI0R=ON", true, false, "frei0r.h was not found"},
    {"asked_for_with_a_bad_include_dir", "-DUNDULON_BUILD_FREI0R=yes -DFREI0R_INCLUDE_DIR=NOWHERE", false, false,
     "holds no frei0r.h"},
};

void PrintTo(const ConfigureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Frei0rConfigure : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(Frei0rConfigure, SaysWhatIsMissing)
{
    const ConfigureCase& c = GetParam();
    const test::ScratchFolder scratch("udn-frei0r-configure");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path build = scratch.path() / "build";
    const fs::path nowhere = scratch.path() / "nowhere";
    fs::create_directories(nowhere);

    std::string options = c.options;
    if (const std::size_t at = options.find("NOWHERE"); at != std::string::npos) {
        options.replace(at, 7, shellQuoted(nowhere.string()));
    }
    if (c.hideFoundHeader && !foundHeaderFolder().empty()) {
        options += " -DCMAKE_IGNORE_PATH=" + shellQuoted(foundHeaderFolder());
    }
    const std::string cmake = shellQuoted(UDN_CMAKE_COMMAND);
    const std::string configure = configureCommand(build, options);
    std::string said;
    const int configured = runLogged(configure, scratch.path() / "configure.txt", said);
    EXPECT_NE(said.find(c.reason), std::string::npos) << configure << "\n" << said;
    EXPECT_NE(said.find("frei0r-plugins-dev"), std::string::npos) << said;
    if (!c.configures) {
        EXPECT_NE(configured, 0) << "the configure went on without the plug-in it was asked for:\n" << said;
        EXPECT_NE(said.find("UNDULON_BUILD_FREI0R is ON"), std::string::npos) << said;
        return;
    }
    ASSERT_EQ(configured, 0) << configure << "\n" << said;
    EXPECT_NE(said.find("is not built"), std::string::npos) << said;

    const std::string target = cmake + " --build " + shellQuoted(build.string()) + " --target undulon_frei0r";
    EXPECT_NE(runLogged(target, scratch.path() / "build.txt", said), 0) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << target << "\n" << said;
    EXPECT_EQ(said.find("unknown target"), std::string::npos) << said;

    const fs::path prefix = scratch.path() / "prefix";
    const std::string install = cmake + " --install " + shellQuoted(build.string()) + " --component frei0r --prefix " +
                                shellQuoted(prefix.string());
    EXPECT_NE(runLogged(install, scratch.path() / "install.txt", said), 0) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << install << "\n" << said;
    EXPECT_FALSE(fs::exists(prefix / "lib" / "frei0r-1" / "undulon.so"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Frei0rConfigure, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A value the option does not take is refused, not read as OFF.
TEST(Frei0rConfigureOption, RefusesAnUnknownValue)
{
    const test::ScratchFolder scratch("udn-frei0r-configure");
    ASSERT_FALSE(scratch.path().empty());
    const std::string configure = configureCommand(scratch.path() / "build", "-DUNDULON_BUILD_FREI0R=maybe");
    std::string said;
    EXPECT_NE(runLogged(configure, scratch.path() / "configure.txt", said), 0) << said;
    EXPECT_NE(said.find("it takes AUTO, ON or OFF"), std::string::npos) << said;
}

}  // namespace
}  // namespace udn
