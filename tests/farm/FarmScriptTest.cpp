// undulon-farm run as a user runs it, with a stand-in sbatch on PATH that keeps the job script and its options;
// the kept job script is then run as Slurm runs an array task, from another folder, with the array's variables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

using test::ProgramRun;
using test::runCommand;

constexpr int TASKS = 2;  // frames 0-3 in two tasks

class FarmScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A submission folder laid out as the README's example: the script under farm/, the renderer under
        // build/renderer/, so that the script's own search finds it.
        std::filesystem::create_directories(site.path("farm"));
        std::filesystem::create_directories(site.path("build/renderer"));
        std::filesystem::create_directories(site.path("out"));
        std::filesystem::create_directories(site.path("bin"));
        std::filesystem::create_directories(elsewhere.path("start"));
        std::filesystem::copy_file(UDN_FARM_SCRIPT, site.path("farm/undulon-farm"));
        std::filesystem::create_symlink(UDN_RENDER_EXE, site.path("build/renderer/undulon-render"));
        // A 6 x 4 picture in binary PPM.
        std::ofstream ppm(site.path("in.ppm"), std::ios::binary);
        ppm << "P6\n6 4\n255\n";
        for (int i = 0; i < 6 * 4 * 3; ++i) {
            ppm.put(static_cast<char>(i * 37 % 256));
        }
        ppm.close();
        // Keeps its options one a line and the job script; answers as `sbatch --parsable` does.
        const std::string sbatch = site.path("bin/sbatch");
        std::ofstream(sbatch) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << kept.path("options") << "'\ncat > '"
                              << kept.path("job.sh") << "'\necho 4242\n";
        chmod(sbatch.c_str(), 0755);
    }

    // Runs the farm script from the submission folder, as `farm/undulon-farm ARGS`.
    ProgramRun farm(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> argv = {"/bin/bash", "farm/undulon-farm"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all = {"PATH=" + site.path("bin") + ":/usr/bin:/bin", "CDPATH"};
        all.insert(all.end(), env.begin(), env.end());
        return runCommand(argv, scratch.path(""), all, site.path(""));
    }

    // Runs the submitted job script as array task `k` of 1-TASKS, started in a folder of its own (as with
    // sbatch --chdir, or on a node where the submission folder is not the current one).
    ProgramRun task(int k)
    {
        const std::string n = std::to_string(TASKS);
        return runCommand({"/bin/bash", kept.path("job.sh")}, scratch.path(""),
                          {"SLURM_ARRAY_TASK_ID=" + std::to_string(k), "SLURM_ARRAY_TASK_MIN=1",
                           "SLURM_ARRAY_TASK_MAX=" + n, "SLURM_ARRAY_TASK_COUNT=" + n, "SLURM_ARRAY_TASK_STEP=1",
                           "CDPATH"},
                          elsewhere.path("start"));
    }

    test::TempDir site;       // where the user submits from
    test::TempDir elsewhere;  // where the tasks start
    test::TempDir kept;       // what the stand-in sbatch was given
    test::TempDir scratch;
};

TEST_F(FarmScriptTest, EveryTaskOfTheSubmittedJobRendersItsFramesFromAnyFolder)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // after the common arguments
        std::vector<std::string> env;
        std::vector<std::string> sbatchOptions;  // what sbatch must be given besides --parsable
    };
    const Case cases[] = {
        {"no sbatch options", {}, {}, {}},
        {"the renderer beside the script, CDPATH set", {}, {"CDPATH=.:/nonexistent"}, {}},
        {"a relative --renderer, CDPATH set", {"--renderer", "build/renderer/undulon-render"}, {"CDPATH=."}, {}},
        {"sbatch options", {"--", "--chdir=/tmp", "--partition=render"}, {}, {"--chdir=/tmp", "--partition=render"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(site.path("out"));
        std::filesystem::create_directory(site.path("out"));
        std::filesystem::remove(kept.path("job.sh"));
        std::vector<std::string> args = {"in.ppm", "out/f_#.png", "--frames", "0-3", "--tasks", std::to_string(TASKS),
                                         "--wave-height", "2"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun submitted = farm(args, c.env);
        EXPECT_EQ(submitted.exitCode, 0) << submitted.err;
        if (submitted.exitCode != 0) {
            continue;
        }
        EXPECT_NE(submitted.out.find("submitted job 4242"), std::string::npos) << submitted.out;
        std::string expected = "--parsable\n";
        for (const std::string& option : c.sbatchOptions) {
            expected += option + "\n";
        }
        EXPECT_EQ(test::readWhole(kept.path("options")), expected);
        for (int k = 1; k <= TASKS; ++k) {
            const ProgramRun run = task(k);
            EXPECT_EQ(run.exitCode, 0) << "task " << k << ": " << run.err;
            const std::string chunk = k == 1 ? "frames 0-1 of 0-3 (chunk 1/2)" : "frames 2-3 of 0-3 (chunk 2/2)";
            EXPECT_EQ(run.out.rfind(chunk, 0), 0u) << run.out;
        }
        for (const char* frame : {"f_0.png", "f_1.png", "f_2.png", "f_3.png"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(site.path("out/") + frame)) << frame;
        }
    }
}

TEST_F(FarmScriptTest, NothingIsSubmittedThatEveryTaskWouldFailOn)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* said;  // in the renderer's line on stderr
    };
    const Case cases[] = {
        {"a render time in hours", {"in.ppm", "out/f_#.png", "--time", "01:00:00"}, 2, "--time"},
        {"an OUTPUT without a frame number", {"in.ppm", "out/f.png"}, 2, "placeholder"},
        {"a misspelt option", {"in.ppm", "out/f_#.png", "--wave-hieght", "20"}, 2, "wave-hieght"},
        {"a missing input", {"missing.ppm", "out/f_#.png"}, 1, "missing.ppm"},
        {"a missing input frame", {"in_#.ppm", "out/f_#.png"}, 1, "in_0.ppm"},
        {"the dry run checks too", {"in.ppm", "out/f.png", "--dry-run"}, 2, "placeholder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (const char* common : {"--frames", "0-3", "--tasks", "2"}) {
            args.push_back(common);
        }
        const ProgramRun run = farm(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find("undulon-render: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing submitted"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("#SBATCH"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(kept.path("options")));
    }
}

// Bash before 4.4 (still the submit nodes' shell on many clusters) takes "${a[@]}" of an empty array for an
// unset variable under `set -u`, and the bash here cannot be made to behave so (BASH_COMPAT does not bring the
// old rule back), so the script is read instead: every array expansion outside a comment must be the guarded
// form ${a[@]+"${a[@]}"} (the guard itself, or the expansion inside it).
TEST(FarmScriptText, EveryArrayExpansionIsSafeUnderSetUOfBash42)
{
    std::ifstream in(UDN_FARM_SCRIPT);
    ASSERT_TRUE(in.good());
    const std::regex expansion(R"(\$\{!?([A-Za-z_][A-Za-z0-9_]*)\[[@*]\])");
    std::string line;
    int lineNumber = 0;
    int expansions = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '#') {
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), expansion); it != std::sregex_iterator(); ++it) {
            ++expansions;
            const std::string name = (*it)[1];
            const std::size_t at = static_cast<std::size_t>(it->position());
            const std::size_t end = at + static_cast<std::size_t>(it->length());
            const bool isGuard = line.compare(end, 1, "+") == 0;
            const std::string opener = "${" + name + "[@]+\"";
            const bool isGuarded = at >= opener.size() && line.compare(at - opener.size(), opener.size(), opener) == 0;
            EXPECT_TRUE(isGuard || isGuarded) << "line " << lineNumber << ": " << line;
        }
    }
    EXPECT_GT(expansions, 0);  // the script does use arrays: the pattern must have found them
}

}  // namespace
}  // namespace udn::render
