// Runs the built undulon-render (or another command) as a separate process, as a user would, and collects
// what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace udn::render::test {

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;     // the signal that ended it, if one did
    long maxResidentKb = 0;  // its peak resident memory
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number of lines the program printed.
inline long lineCount(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Starts a command (argv[0] is the program's path); `scratch` is a folder for the captured streams (kept apart
// from the folders a test inspects); `env` holds NAME=VALUE settings for the command's environment, or a bare
// NAME to remove a variable; a non-empty `workDir` is the folder it starts in. A fileSizeLimit of 0 or more
// caps the size of every file the command writes, as a full disk does; with sizeSignalIgnored the signal the
// kernel sends then is ignored (writes fail with EFBIG, as a program that checks its writes sees it),
// otherwise the command gets it with its default action, as from a shell with `ulimit -f`. An
// addressSpaceLimit of 0 or more caps the command's memory, as `ulimit -v` does.
inline pid_t startCommand(std::vector<std::string> all, const std::string& scratch,
                          const std::vector<std::string>& env = {}, const std::string& workDir = "",
                          long long fileSizeLimit = -1, bool sizeSignalIgnored = true,
                          long long addressSpaceLimit = -1)
{
    const std::string outPath = scratch + "/stdout.txt";
    const std::string errPath = scratch + "/stderr.txt";
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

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
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        signal(SIGXFSZ, sizeSignalIgnored ? SIG_IGN : SIG_DFL);
        if (fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (addressSpaceLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(addressSpaceLimit), static_cast<rlim_t>(addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// startCommand for the built undulon-render, `args` after the program name.
inline pid_t startProgram(const std::vector<std::string>& args, const std::string& scratch,
                          const std::vector<std::string>& env = {}, long long fileSizeLimit = -1,
                          bool sizeSignalIgnored = true, long long addressSpaceLimit = -1)
{
    std::vector<std::string> all = {UDN_RENDER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    return startCommand(all, scratch, env, "", fileSizeLimit, sizeSignalIgnored, addressSpaceLimit);
}

// Waits for a program started by startProgram and collects what it printed.
inline ProgramRun finishProgram(pid_t pid, const std::string& scratch)
{
    ProgramRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.maxResidentKb = usage.ru_maxrss;
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            run.signal = WTERMSIG(status);
        }
    }
    run.out = readWhole(scratch + "/stdout.txt");
    run.err = readWhole(scratch + "/stderr.txt");
    return run;
}

inline ProgramRun runCommand(const std::vector<std::string>& argv, const std::string& scratch,
                             const std::vector<std::string>& env = {}, const std::string& workDir = "")
{
    return finishProgram(startCommand(argv, scratch, env, workDir), scratch);
}

// As runProgram, for a run that may hang (it did before a fix): a watchdog kills it if it has not ended after
// `patienceSeconds`, so the test always ends and stops what it started. The run then shows signal SIGKILL.
// A safety stop only: nothing asserts how long a run takes.
inline ProgramRun runProgramStoppingAHang(const std::vector<std::string>& args, const std::string& scratch,
                                          int patienceSeconds)
{
    const pid_t pid = startProgram(args, scratch);
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, std::chrono::seconds(patienceSeconds), [&] { return finished; })) {
            kill(pid, SIGKILL);
        }
    });
    // Waited for without reaping, so the watchdog never signals a process id that may have been reused.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    {
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    ended.notify_one();
    watchdog.join();
    return finishProgram(pid, scratch);
}

inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& scratch,
                             const std::vector<std::string>& env = {}, long long fileSizeLimit = -1,
                             bool sizeSignalIgnored = true, long long addressSpaceLimit = -1)
{
    return finishProgram(startProgram(args, scratch, env, fileSizeLimit, sizeSignalIgnored, addressSpaceLimit),
                         scratch);
}

}  // namespace udn::render::test
