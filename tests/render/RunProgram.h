// Runs the built undulon-render as a separate process, as a user would, and collects what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace udn::render::test {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `scratch` is a folder for the captured streams (kept apart from the folders a test inspects); `env` holds
// NAME=VALUE settings for the program's environment, or a bare NAME to remove a variable. A fileSizeLimit
// of 0 or more caps the size of every file the program writes, as a full disk does: writes beyond it fail
// with EFBIG (the signal the kernel would send is ignored, as a program that checks its writes sees it).
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& scratch,
                             const std::vector<std::string>& env = {}, long long fileSizeLimit = -1)
{
    const std::string outPath = scratch + "/stdout.txt";
    const std::string errPath = scratch + "/stderr.txt";
    std::vector<std::string> all = {UDN_RENDER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    ProgramRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& setting : env) {
            const std::size_t eq = setting.find('=');
            if (eq == std::string::npos) {
                unsetenv(setting.c_str());
            } else {
                setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
            }
        }
        if (fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = readWhole(outPath);
    run.err = readWhole(errPath);
    return run;
}

}  // namespace udn::render::test
