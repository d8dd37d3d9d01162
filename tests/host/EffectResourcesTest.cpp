// The PiPL bytes, checked against a PiPL written here field by field, and the version resource's strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/resources/EffectResources.h"

namespace udn::test {
namespace {

// Writes PiPL fields the way the host reads them: little-endian integers, four-character codes as the
// little-endian integer of the code (so "8BIM" is stored M, I, B, 8).
struct PiplWriter {
    // Fields are only ever appended, so the order of the calls is the order of the bytes.
    std::vector<unsigned char> bytes;

    void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    // Writes the low byte first: 1 becomes 1, 0.
    void i16(std::int32_t v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void i32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            u8((v >> (8 * i)) & 0xFF);
        }
    }
    // The first character goes into the highest byte, and i32 then writes the lowest byte first,
    // so "kind" is stored as d, n, i, k. The array type admits only four characters and a
    // terminator, so a literal of another length does not compile.
    void code(const char (&c)[5]) { i32(static_cast<std::uint32_t>(
        (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16) |
        (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]))); }

    // One property: vendor 8BIM, key, id 0, the zero-filled length, then the data and its filling.
    void property(const char (&key)[5], const std::vector<unsigned char>& data)
    {
        // Rounds up to a multiple of four: "EffectMain" with its terminator is 11 bytes, giving
        // (11 + 3) / 4 * 4 = 12 and one zero of filling. Eight bytes stay eight.
        const std::size_t padded = (data.size() + 3) / 4 * 4;
        code("8BIM");
        code(key);
        i32(0);
        // The length field holds the padded size, not the size of the data.
        i32(static_cast<std::uint32_t>(padded));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.resize(bytes.size() + (padded - data.size()), 0);
    }
};

// A length byte followed by the characters, without a terminator: "Undulon" becomes a 7 and seven
// letters, 8 bytes that need no filling. The text may have at most 255 characters, as the length
// is a single byte.
std::vector<unsigned char> pascal(const std::string& text)
{
    std::vector<unsigned char> data;
    data.push_back(static_cast<unsigned char>(text.size()));
    for (char c : text) {
        data.push_back(static_cast<unsigned char>(c));
    }
    return data;
}

// Each cast keeps the lowest byte of the shifted value: 525825 is 0x080601 and gives 01, 06, 08,
// 00.
std::vector<unsigned char> le32(std::uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// The high bytes are fixed at zero, so both numbers must be below 256: 13 and 28 give 13, 0, 28,
// 0.
std::vector<unsigned char> twoShorts(int major, int minor)
{
    return {static_cast<unsigned char>(major), 0, static_cast<unsigned char>(minor), 0};
}

// The properties must be listed in the order of the resource, because the test compares byte by
// byte.
std::vector<unsigned char> expectedPipl()
{
    PiplWriter w;
    w.i16(1);
    w.i32(0);
    // The number of properties that follow; adding or removing one below means changing this too.
    w.i32(13);
    // Given as raw bytes, so the code is already written in its stored, reversed order.
    w.property("kind", {'T', 'K', 'F', 'e'});
    w.property("name", pascal("Undulon"));
    w.property("catg", pascal("Halvane"));
    w.property("8664", {'E', 'f', 'f', 'e', 'c', 't', 'M', 'a', 'i', 'n', 0});
    w.property("ePVR", twoShorts(2, 0));
    w.property("eSVR", twoShorts(13, 28));
    w.property("eVER", le32(525825));
    w.property("eINF", le32(0));
    w.property("eGLO", le32(0x06000204));
    w.property("eGL2", le32(0x0A201409));
    w.property("eMNA", pascal("HLUN Undulon"));
    w.property("aeFL", le32(0));
    w.property("eURL", pascal(UDN_TEST_SUPPORT_URL));
    return w.bytes;
}

TEST(EffectResourcesTest, PiplMatchesEveryByte)
{
    const std::vector<unsigned char> expected = expectedPipl();
    // Stops on a size mismatch, so the loop never reads past the end of the resource.
    ASSERT_EQ(sizeof(PIPL_RESOURCE), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(PIPL_RESOURCE[i], expected[i]) << "byte " << i;
    }
    EXPECT_EQ(std::memcmp(PIPL_RESOURCE, expected.data(), expected.size()), 0);
}

TEST(EffectResourcesTest, PiplStartsWithHeaderAndFirstPropertyAsStored)
{
    // Hand-written bytes of the header and of the kind property, independent of the writer above.
    const unsigned char start[] = {1, 0, 0, 0, 0, 0, 13, 0, 0, 0, 'M', 'I', 'B', '8', 'd', 'n', 'i', 'k',
                                   0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e'};
    // The 30 bytes are a 10-byte header, 16 bytes of vendor, key, id and length, and 4 bytes of
    // data.
    ASSERT_GE(sizeof(PIPL_RESOURCE), sizeof(start));
    EXPECT_EQ(std::memcmp(PIPL_RESOURCE, start, sizeof(start)), 0);
}

// The resource-script form is the same data as 16-bit little-endian words.
TEST(EffectResourcesTest, ResourceWordsCarryTheSameBytes)
{
    const unsigned words[] = {UDN_PIPL_WORDS};
    // Each word carries two bytes, so the resource must have an even length.
    ASSERT_EQ(sizeof(words) / sizeof(words[0]) * 2, sizeof(PIPL_RESOURCE));
    for (std::size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) {
        EXPECT_LE(words[i], 0xFFFFu);
        // The low half is the earlier byte: the resource begins with 1, 0, so the first word is
        // 0x0001.
        EXPECT_EQ(words[i] & 0xFF, PIPL_RESOURCE[2 * i]) << "word " << i;
        EXPECT_EQ(words[i] >> 8, PIPL_RESOURCE[2 * i + 1]) << "word " << i;
    }
}

TEST(EffectResourcesTest, VersionStringsAndNumbers)
{
    struct Row {
        const char* key;
        const char* value;
    };
    const Row expected[] = {
        {"CompanyName", "Halvane"},
        {"FileDescription", "Undulon - After Effects effect"},
        {"FileVersion", "1.0.0"},
        {"InternalName", "Undulon"},
        {"OriginalFilename", "Undulon.aex"},
        {"ProductName", "Undulon"},
        {"ProductVersion", "1.0.0"},
    };
    // The counts must agree before the loop indexes both tables; the loop then fixes the order of
    // the strings as well as their text.
    ASSERT_EQ(sizeof(VERSION_STRINGS) / sizeof(VERSION_STRINGS[0]), sizeof(expected) / sizeof(expected[0]));
    for (std::size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_STREQ(VERSION_STRINGS[i].key, expected[i].key);
        EXPECT_STREQ(VERSION_STRINGS[i].value, expected[i].value);
    }
    // The macro has to expand to at least four integers, since the comparison reads four.
    const int numbers[] = {UDN_VERSION_NUMBERS};
    const int fileVersion[] = {1, 0, 0, 1};
    EXPECT_EQ(std::memcmp(numbers, fileVersion, sizeof(fileVersion)), 0);
}

}  // namespace
}  // namespace udn::test
