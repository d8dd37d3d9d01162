// The entry-point table mechanics shared by both drivers: the resolve order and the trap for unbound entries.
#include <gtest/gtest.h>

#include "gpu/DriverApi.h"
#include "platform/Platform.h"

namespace {

// Required entries are resolved in table order up to the first one missing, while optional entries
// are looked up wherever they stand.
TEST(ResolveEntryPoints, StopsAtTheFirstMissingRequiredEntryButStillResolvesOptionalOnes)
{
    void* libc = udn::loadLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    udn::EntryPoint<unsigned long(const char*)> first{"strlen", true};
    udn::EntryPoint<int()> missing{"udn_no_such_entry_point", true};
    udn::EntryPoint<int(const char*, const char*)> afterMissing{"strcmp", true};
    udn::EntryPoint<int(int)> optional{"abs", false};
    // The entries have different signatures, so the table holds pointers to their common base.
    udn::EntryPointSlot* const slots[] = {&first, &missing, &afterMissing, &optional};

    EXPECT_FALSE(udn::detail::resolveEntryPoints(libc, slots, 4));
    EXPECT_TRUE(first.bound());
    // Calling the entry shows that it holds the real strlen and not just some non-null address.
    EXPECT_EQ(first("four"), 4u);
    EXPECT_FALSE(missing.bound());
    // The C library does have strcmp, so this entry is unbound only because it comes after the
    // missing one.
    EXPECT_FALSE(afterMissing.bound());
    EXPECT_TRUE(optional.bound());
    EXPECT_EQ(optional(-3), 3);
}

TEST(ResolveEntryPoints, AMissingOptionalEntryLeavesTheTableUsable)
{
    void* libc = udn::loadLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    udn::EntryPoint<unsigned long(const char*)> required{"strlen", true};
    udn::EntryPoint<int()> optional{"udn_no_such_entry_point", false};
    udn::EntryPointSlot* const slots[] = {&required, &optional};

    // Only a missing required entry makes the result false; callers must ask bound() before they
    // use an optional one.
    EXPECT_TRUE(udn::detail::resolveEntryPoints(libc, slots, 2));
    EXPECT_TRUE(required.bound());
    EXPECT_FALSE(optional.bound());
}

TEST(EntryPointDeathTest, CallingAnUnresolvedEntryStopsWithItsName)
{
    const udn::EntryPoint<int(int)> unbound{"cuNeverResolved", true};
    // The call runs in a child process, which must die and print the entry's name on its error
    // output.
    EXPECT_DEATH(unbound(1), "cuNeverResolved");
}

}  // namespace
