// The platform seam on this system: library loading, symbol lookup, processor count, environment, local time.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"

namespace {

using StrlenFunction = std::size_t (*)(const char*);

TEST(Platform, MissingLibraryLoadsAsNull)
{
    EXPECT_EQ(udn::loadLibrary("libudn-no-such-library.so.9"), nullptr);
    EXPECT_EQ(udn::loadLibrary("/nonexistent/dir/libc.so.6"), nullptr);
}

TEST(Platform, ResolvesAnEntryPointOfTheCLibrary)
{
    udn::LibraryHandle libc = udn::loadLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    void* entry = udn::resolveSymbol(libc, "strlen");
    ASSERT_NE(entry, nullptr);
    // Calling through the pointer shows it is the real function, not just some address.
    EXPECT_EQ(reinterpret_cast<StrlenFunction>(entry)("wave"), 4u);
}

TEST(Platform, MissingEntryPointResolvesAsNull)
{
    udn::LibraryHandle libc = udn::loadLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(udn::resolveSymbol(libc, "udn_no_such_entry_point"), nullptr);
}

TEST(Platform, NullLibraryResolvesNothing)
{
    // The global scope knows strlen; a failed load must not reach it.
    EXPECT_EQ(udn::resolveSymbol(nullptr, "strlen"), nullptr);
}

// Counts the CPUs in a kernel list of processors, written as ranges such as "0-3,6,8-9".
unsigned countCpuList(const std::string& list)
{
    unsigned count = 0;
    std::stringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        std::size_t dash = range.find('-');
        unsigned first = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
        unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
        count += last - first + 1;
    }
    return count;
}

// The calling thread's allowed processors as the kernel lists them; empty when not readable.
std::string allowedCpuList()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    const std::string key = "Cpus_allowed_list:";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            const std::size_t start = line.find_first_not_of(" \t", key.size());
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::string();
}

// Restricts the calling thread to the first processor it may use, for one test; the old mask comes back after.
class OneProcessorScope {
public:
    OneProcessorScope()
    {
        CPU_ZERO(&saved_);
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0 && CPU_COUNT(&saved_) >= 2;
        if (!ok_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ok_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessorScope()
    {
        if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

// Without a CPU quota on this process's control group, the count is the processors the kernel lets this thread
// run on; with one it can only be smaller.
TEST(Platform, ProcessorCountIsTheProcessorsThisThreadMayUse)
{
    const std::string list = allowedCpuList();
    if (list.empty()) GTEST_SKIP() << "/proc/thread-self/status has no Cpus_allowed_list here";
    const unsigned allowed = countCpuList(list);
    ASSERT_GE(allowed, 1u);
    const unsigned count = udn::logicalProcessorCount();
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, allowed);
    std::ifstream v1Quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream v2Quota("/sys/fs/cgroup/cpu.max");
    std::string quota;
    const bool limited = (std::getline(v1Quota, quota) && quota != "-1") ||
                         (std::getline(v2Quota, quota) && quota.compare(0, 3, "max") != 0);
    if (!limited) {
        EXPECT_EQ(count, allowed);
    }
}

// A process pinned to one processor (taskset, a Slurm task given one CPU) runs one thread, whatever the machine has.
TEST(Platform, ProcessorCountFollowsTheAffinityMask)
{
    const unsigned before = udn::logicalProcessorCount();
    {
        OneProcessorScope one;
        if (!one.ok()) GTEST_SKIP() << "fewer than two processors to choose from, or the mask cannot be set";
        EXPECT_EQ(udn::logicalProcessorCount(), 1u);
    }
    EXPECT_EQ(udn::logicalProcessorCount(), before);
}

TEST(Platform, QuotaProcessorsRoundTheQuotaUp)
{
    struct Row {
        const char* cpuMax;
        unsigned expected;
    };
    const Row rows[] = {
        {"max 100000", 0},    {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1},
        {"100000 100000", 1}, {"-1 100000", 0},     {"", 0},              {"100000 0", 0},
        {"garbage", 0},       {"300000", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpuMax);
        EXPECT_EQ(udn::quotaProcessors(row.cpuMax), row.expected);
    }
}

TEST(Platform, EnvironmentTellsSetEmptyAndUnsetApart)
{
    const char* name = "UDN_PLATFORM_TEST_VARIABLE";
    std::string value = "stale";

    ASSERT_EQ(setenv(name, "C:\\Temp value", 1), 0);
    EXPECT_TRUE(udn::readEnvironment(name, value));
    EXPECT_EQ(value, "C:\\Temp value");

    ASSERT_EQ(setenv(name, "", 1), 0);
    value = "stale";
    EXPECT_TRUE(udn::readEnvironment(name, value));
    EXPECT_EQ(value, "");

    ASSERT_EQ(unsetenv(name), 0);
    value = "stale";
    EXPECT_FALSE(udn::readEnvironment(name, value));
    EXPECT_EQ(value, "");
}

TEST(Platform, LocalTimeFollowsTheTimeZone)
{
    // 2021-03-04 05:06:07 UTC is 08:06:07 in a zone three hours east of UTC with no daylight saving.
    const char* previous = std::getenv("TZ");
    std::string saved = previous != nullptr ? previous : "";
    ASSERT_EQ(setenv("TZ", "UTC-3", 1), 0);
    tzset();

    std::tm local{};
    bool converted = udn::localTime(std::time_t(1614834367), local);

    if (previous != nullptr) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    ASSERT_TRUE(converted);
    EXPECT_EQ(local.tm_year, 121);
    EXPECT_EQ(local.tm_mon, 2);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 8);
    EXPECT_EQ(local.tm_min, 6);
    EXPECT_EQ(local.tm_sec, 7);
}

// Two readable pages and an unreadable one after them: a copy takes what lies before the unreadable page,
// also when it starts on another page, and nothing from the unreadable page or from address 0.
TEST(Platform, CopyReadableBytesStopsAtTheFirstUnreadablePage)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* base = static_cast<char*>(mapped);
    for (std::size_t i = 0; i < 2 * page; ++i) base[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    struct CopyRow {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::size_t expected;
    };
    const CopyRow rows[] = {
        {"within a page", 5, 40, 40},
        {"across two readable pages", page - 3, 10, 10},
        {"up to the unreadable page", 2 * page - 4, 64, 4},
        {"from two pages before it", page - 8, page + 100, page + 8},
        {"on the unreadable page", 2 * page + 16, 8, 0},
        {"nothing asked", 7, 0, 0},
    };
    for (const CopyRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out(row.size + 1, '#');
        EXPECT_EQ(udn::copyReadableBytes(base + row.offset, &out[0], row.size), row.expected);
        EXPECT_EQ(std::memcmp(out.data(), base + row.offset, row.expected), 0);
        EXPECT_EQ(out[row.expected], '#');  // nothing written past what was read
    }
    char out[8] = {};
    EXPECT_EQ(udn::copyReadableBytes(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(udn::copyReadableBytes(reinterpret_cast<const void*>(std::uintptr_t{0x10}), out, sizeof out), 0u);
    // A non-canonical address, as eight bytes of text read as a pointer often are.
    EXPECT_EQ(udn::copyReadableBytes(reinterpret_cast<const void*>(std::uintptr_t{0x6d6172726f72696dULL}), out,
                                     sizeof out),
              0u);
    munmap(mapped, 3 * page);
}

}  // namespace
