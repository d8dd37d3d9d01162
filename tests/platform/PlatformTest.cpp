// The platform seam on this system: library loading, symbol lookup, processor count, environment, local time.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Counts the CPUs in the kernel's list of online processors, written as ranges such as "0-3,6,8-9".
unsigned onlineCpusFromSysfs(bool& readable)
{
    std::ifstream file("/sys/devices/system/cpu/online");
    std::string list;
    readable = static_cast<bool>(std::getline(file, list));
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

TEST(Platform, ProcessorCountMatchesTheOnlineProcessors)
{
    bool readable = false;
    unsigned expected = onlineCpusFromSysfs(readable);
    if (!readable) GTEST_SKIP() << "/sys/devices/system/cpu/online is not readable here";
    EXPECT_GE(expected, 1u);
    EXPECT_EQ(udn::logicalProcessorCount(), expected);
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

}  // namespace
