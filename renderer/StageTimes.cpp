// Stage times: totals in nanoseconds per stage, kept in atomics since sequences write on other threads.
#include "renderer/StageTimes.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"

namespace udn::render {
namespace {

constexpr const char* STAGE_NAMES[] = {"start-up", "plug-in", "read", "render", "encode", "write", "verify"};
static_assert(sizeof STAGE_NAMES / sizeof STAGE_NAMES[0] == static_cast<int>(Stage::Count));

std::atomic<long long> totals[static_cast<int>(Stage::Count)];

void add(Stage stage, std::chrono::steady_clock::duration elapsed)
{
    totals[static_cast<int>(stage)] += std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
}

// Seconds since the process started, from its start time in the kernel's clock ticks since boot (10 ms steps
// on most systems); negative when /proc cannot tell.
double secondsSinceStart()
{
    std::ifstream file("/proc/self/stat");
    std::string stat;
    std::getline(file, stat);
    // The fields after the command name, which is in parentheses and may hold anything.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // starttime is field 22 of the line; the command name is field 2, so 19 fields lie between them.
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 -
           static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool wanted()
{
    std::string value;
    return readEnvironment("UDN_RENDER_TIMES", value) && value == "1";
}

}  // namespace

StageClock::StageClock(Stage stage) : stage_(stage), since_(std::chrono::steady_clock::now()) {}

StageClock::~StageClock()
{
    add(stage_, std::chrono::steady_clock::now() - since_);
}

void StageClock::to(Stage stage)
{
    const auto now = std::chrono::steady_clock::now();
    add(stage_, now - since_);
    stage_ = stage;
    since_ = now;
}

void noteStartUp()
{
    if (wanted()) {
        const double seconds = secondsSinceStart();
        if (seconds >= 0) {
            totals[static_cast<int>(Stage::StartUp)] = static_cast<long long>(seconds * 1e9);
        }
    }
}

void printStageTimes(std::FILE* err)
{
    if (!wanted()) {
        return;
    }
    for (int s = 0; s < static_cast<int>(Stage::Count); ++s) {
        std::fprintf(err, "time %-9s %.3f s\n", STAGE_NAMES[s], static_cast<double>(totals[s].load()) * 1e-9);
    }
    std::fprintf(err, "time %-9s %.3f s\n", "total", secondsSinceStart());
    std::fflush(err);
}

}  // namespace udn::render
