// The three carried kernel texts: how the OpenCL source is put together, what the PTX module may contain, how the
// kernel id follows from the texts, and that the committed texts match what the build regenerates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/KernelTexts.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Tests the three embedded kernel constants as text, without running a kernel. The OpenCL source
// is matched piece by piece against the files it is built from, the id is recomputed from both
// texts, and the constants are compared with files on disk. The PTX tests reduce the module to
// trimmed lines, mostly without comments, and match them for target, signature, arithmetic and
// frame loads. The last test hands the module to ptxas where one is found. Helpers report an
// unreadable file as a failure and return empty text, so the calling test goes on.
std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as they are on disk, which the byte-for-byte comparisons
    // below depend on.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline does not produce an extra empty line, so "a\nb\n" and "a\nb" both give two
    // lines. Tests that care about that last byte must compare the whole text.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    // A string of blanks only has no first character to start from, so it is answered here, before
    // the length is computed from it.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The id line of a kernel id file: the one line after the generator's comment line.
std::string idOfFile(const std::string& path)
{
    const std::vector<std::string> lines = splitLines(readFile(path));
    // ASSERT macros work only in functions returning void, so this records the failure and returns
    // an empty id, which then fails the caller's comparison as well.
    EXPECT_EQ(lines.size(), 2u) << path;
    return lines.size() == 2 ? lines[1] : std::string();
}

// The three directories come from the build as macros. TEXTS_DIR holds the files the compiled
// constants must equal, and COMMITTED_DIR holds the copies kept with the sources.
const std::string SOURCE_DIR = UDN_SOURCE_DIR;
const std::string TEXTS_DIR = UDN_KERNEL_TEXTS_DIR;
const std::string COMMITTED_DIR = UDN_COMMITTED_KERNEL_TEXTS_DIR;
const char* const TEXT_FILES[] = {"WarpKernel.cl", "WarpKernel.ptx", "KernelId.txt"};

// ---- The OpenCL source ----

TEST(KernelTexts, OpenClSourceOpensWithTheGeneratorLineTheBackEndAndThePragma)
{
    const std::vector<std::string> lines = splitLines(udn::openClKernelSource);
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 tries only the start of the line, so this means "begins with".
    EXPECT_EQ(lines[0].rfind("//", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("Undulon"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("tools/embed_kernels"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("not edited by hand"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "#define UDN_OPENCL 1");
    // With contraction off, the compiler may not merge a multiplication and an addition into one
    // operation that rounds once instead of twice. The PTX rules further down demand the same of
    // the CUDA kernel.
    EXPECT_EQ(lines[2], "#pragma OPENCL FP_CONTRACT OFF");
}

TEST(KernelTexts, OpenClSourceInlinesBothHeadersWholeThenTheEntry)
{
    const std::string source = udn::openClKernelSource;
    const std::string types = readFile(SOURCE_DIR + "/engine/UDNTypes.h");
    const std::string device = readFile(SOURCE_DIR + "/engine/UDNDevice.h");
    const std::string entry = readFile(SOURCE_DIR + "/gpu/kernels/WarpEntry.cl");
    const std::string include = "#include \"UDNTypes.h\"\n";
    // The inclusion line splits UDNDevice.h into a head and a tail, which are matched separately.
    // It must be spelled exactly like this, newline included, for the split to be found.
    const size_t includeAt = device.find(include);
    ASSERT_NE(includeAt, std::string::npos);

    size_t at = 0;
    // Steps past three newlines, so at lands on the first character of the fourth line. From here
    // on it moves by the length of each piece just matched, leaving no room for extra text between
    // pieces.
    for (int i = 0; i < 3; ++i) at = source.find('\n', at) + 1;
    ASSERT_EQ(source.compare(at, types.size(), types), 0) << "UDNTypes.h does not follow the first three lines whole";
    at += types.size();
    const std::string deviceHead = device.substr(0, includeAt);
    ASSERT_EQ(source.compare(at, deviceHead.size(), deviceHead), 0) << "UDNDevice.h does not follow UDNTypes.h";
    at += deviceHead.size();
    // Its inclusion of the types header becomes one comment line; the rest of the header follows unchanged.
    const size_t noteEnd = source.find('\n', at) + 1;
    // The note includes its newline, so the tail comparison starts at the beginning of the next
    // line.
    const std::string note = source.substr(at, noteEnd - at);
    EXPECT_EQ(note.rfind("/*", 0), 0u) << note;
    EXPECT_NE(note.find("UDNTypes.h"), std::string::npos) << note;
    at = noteEnd;
    const std::string deviceTail = device.substr(includeAt + include.size());
    ASSERT_EQ(source.compare(at, deviceTail.size(), deviceTail), 0) << "the rest of UDNDevice.h is not inlined whole";
    at += deviceTail.size();
    // Takes everything up to the end of the source, so text added after the entry fails too.
    EXPECT_EQ(source.substr(at), entry) << "the OpenCL entry does not end the source";
    // As the pieces are taken over whole, this also bars inclusions in UDNTypes.h and
    // WarpEntry.cl, and any further one in UDNDevice.h.
    EXPECT_EQ(source.find("#include"), std::string::npos);
}

// ---- The kernel id ----

std::uint64_t fnv1a64(const std::string& text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes must be read as unsigned: a signed char of 0x80 or above would extend its sign and
    // flip the upper bits of h. The 1a variant applies the exclusive-or before the multiplication,
    // which wraps modulo 2^64.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST(KernelTexts, KernelIdIsSixteenLowercaseHexDigitsMatchingTheCommittedFile)
{
    EXPECT_TRUE(std::regex_match(udn::kernelId, std::regex("[0-9a-f]{16}"))) << udn::kernelId;
    EXPECT_EQ(std::string(udn::kernelId), idOfFile(COMMITTED_DIR + "/KernelId.txt"));
}

TEST(KernelTexts, KernelIdIsTheFnv1aOfTheOpenClSourceAndThePtx)
{
    // Published FNV-1a 64 test vectors first, so the reference below is known to be right.
    ASSERT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    ASSERT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    ASSERT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Sixteen digits and the terminating zero. The 016 in the format keeps leading zeros, so a
    // small hash still has full length.
    char expected[17];
    // The hash covers the OpenCL source followed directly by the PTX, with no separator. Swapping
    // the two would give another id.
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(fnv1a64(std::string(udn::openClKernelSource) + udn::cudaKernelPtx)));
    EXPECT_STREQ(udn::kernelId, expected);
}

// ---- Where the texts come from ----

TEST(KernelTexts, ConstantsHoldTheTextsByteForByte)
{
    // Compares the constants with the files as whole strings, so a lost final newline or a changed
    // line ending fails here.
    EXPECT_EQ(std::string(udn::openClKernelSource), readFile(TEXTS_DIR + "/WarpKernel.cl"));
    EXPECT_EQ(std::string(udn::cudaKernelPtx), readFile(TEXTS_DIR + "/WarpKernel.ptx"));
    EXPECT_EQ(std::string(udn::kernelId), idOfFile(TEXTS_DIR + "/KernelId.txt"));
}

TEST(KernelTexts, CommittedTextsMatchTheRegeneratedOnes)
{
    // The macro is used as a value, so the build has to define it as 0 or 1 rather than leave it
    // empty.
    if (!UDN_KERNEL_TEXTS_REGENERATED) {
        GTEST_SKIP() << "clang 14 and llc 14 were not found when the build was configured (or it is a cross build), "
                        "so the committed texts are carried unchecked";
    }
    for (const char* name : TEXT_FILES) {
        SCOPED_TRACE(name);
        const std::vector<std::string> regenerated = splitLines(readFile(TEXTS_DIR + "/" + name));
        const std::vector<std::string> committed = splitLines(readFile(COMMITTED_DIR + "/" + name));
        // The full contents decide whether a text is stale; the split lines serve only to locate
        // the difference. If just the final newline differs, all lines agree and the number
        // reported is one past the last.
        if (readFile(TEXTS_DIR + "/" + name) == readFile(COMMITTED_DIR + "/" + name)) continue;
        size_t line = 0;
        while (line < regenerated.size() && line < committed.size() && regenerated[line] == committed[line]) ++line;
        // Records the failure without leaving the loop, so one run names every stale file.
        ADD_FAILURE() << "gpu/generated/" << name << " is stale from line " << line + 1
                      << " on; build the target udn_update_kernel_texts and commit the texts with the change that "
                         "produced them";
    }
}

// ---- The PTX module ----

std::vector<std::string> ptxLines()
{
    // Comment and blank lines stay in, because the generator's own comment must be found at index
    // 0.
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(udn::cudaKernelPtx)) lines.push_back(trim(line));
    return lines;
}

// Code lines only, with blanks and tabs folded into one space: comments carry no instruction but may carry words.
std::vector<std::string> ptxCode()
{
    std::vector<std::string> code;
    for (const std::string& line : ptxLines()) {
        std::string bare;
        // Cuts the comment, if there is one, and trims again to drop the blanks that stood before
        // it. The result starts with a non-blank character, so bare is never empty when its last
        // character is inspected below.
        for (char ch : trim(line.substr(0, line.find("//")))) {
            // Folding lets the patterns be written with single spaces: an instruction with a tab
            // after its name, such as "mov.u64", tab, "%rd1, %rd2;", becomes "mov.u64 %rd1,
            // %rd2;".
            const bool space = ch == ' ' || ch == '\t';
            if (!space) bare += ch;
            else if (bare.back() != ' ') bare += ' ';
        }
        if (!bare.empty()) code.push_back(bare);
    }
    return code;
}

// Counts lines, not matches, and finds the pattern anywhere in a line unless it carries its own ^
// or $.
int countMatching(const std::vector<std::string>& lines, const std::regex& re)
{
    int n = 0;
    for (const std::string& line : lines) n += std::regex_search(line, re) ? 1 : 0;
    return n;
}

TEST(KernelTexts, PtxOpensWithTheGeneratorLineAndTargetsIsa42Sm50With64BitAddresses)
{
    const std::vector<std::string> lines = ptxLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("tools/embed_kernels"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("not edited by hand"), std::string::npos) << lines[0];
    const std::vector<std::string> code = ptxCode();
    // Each directive is checked twice: the loose pattern shows that it occurs once, the strict one
    // that its value is the wanted one. A second .version line with another number would pass the
    // strict count alone.
    EXPECT_EQ(countMatching(code, std::regex("^\\.version ")), 1);
    EXPECT_EQ(countMatching(code, std::regex("^\\.version 4\\.2$")), 1);
    EXPECT_EQ(countMatching(code, std::regex("^\\.target ")), 1);
    EXPECT_EQ(countMatching(code, std::regex("^\\.target sm_50$")), 1);
    // Anchored at both ends, so the line may hold nothing beyond the directive.
    EXPECT_EQ(countMatching(code, std::regex("^\\.address_size 64$")), 1);
}

TEST(KernelTexts, PtxHoldsOnlyTheEntryUdnWarpTakingTwoAddressesAndTheFrameByValue)
{
    const std::vector<std::string> code = ptxCode();
    EXPECT_EQ(countMatching(code, std::regex("\\.entry\\b")), 1);
    size_t at = 0;
    while (at < code.size() && code[at] != ".visible .entry udn_warp(") ++at;
    // The search above wants the exact line, so a mangled entry name or one without .visible ends
    // at code.size() and stops the test here.
    ASSERT_LT(at, code.size()) << "no visible entry named plainly udn_warp";
    std::vector<std::string> params;
    // Relies on each parameter having its own line and on the closing parenthesis standing alone,
    // which ends the list.
    for (++at; at < code.size() && code[at] != ")"; ++at) params.push_back(code[at]);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_TRUE(std::regex_match(params[0], std::regex("\\.param \\.u64 \\w+,"))) << params[0];
    EXPECT_TRUE(std::regex_match(params[1], std::regex("\\.param \\.u64 \\w+,"))) << params[1];
    // The frame is passed by value as 204 bytes aligned to 4. A change in the size of the frame
    // has to be carried into this number, the pattern that finds the frame parameter and the loop
    // bound in frameFields.
    EXPECT_TRUE(std::regex_match(params[2], std::regex("\\.param \\.align 4 \\.b8 \\w+\\[204\\]"))) << params[2];
    // Everything is inlined into the entry, which uses no stack and no shared memory.
    EXPECT_EQ(countMatching(code, std::regex("\\.func\\b")), 0);
    EXPECT_EQ(countMatching(code, std::regex("^call(\\.uni)?\\b")), 0);
    EXPECT_EQ(countMatching(code, std::regex("\\.(local|shared)\\b")), 0);
}

TEST(KernelTexts, PtxRoundsEverySinglePrecisionOperationOnItsOwnAndCorrectly)
{
    const std::vector<std::string> code = ptxCode();
    // The rules below must be checked against real arithmetic, not an empty module.
    ASSERT_GT(countMatching(code, std::regex("^mul\\.rn\\.f32\\b")), 0);
    ASSERT_GT(countMatching(code, std::regex("^add\\.rn\\.f32\\b")), 0);
    ASSERT_GT(countMatching(code, std::regex("^sqrt\\.rn\\.f32\\b")), 0);
    struct Rule {
        const char* name;
        const char* pattern;
    };
    // The lookaheads let only the .rn.f32 form through: div.rn.f32 passes, while div.rp.f32 and
    // div.rn.ftz.f32 match and fail. Integer instructions such as mad.lo.s32 are untouched,
    // because the arithmetic patterns ask for a float type.
    const Rule forbidden[] = {
        {"fused multiply-add", "^(fma|mad)(\\.\\w+)*\\.f(32|64)\\b"},
        // Without an explicit rounding mode ptxas may fuse a multiplication and an addition on its own.
        {"float add, sub or mul without explicit rounding", "^(add|sub|mul)(\\.sat)?\\.f32\\b"},
        {"approximate or fast-path division", "^div(\\.approx|\\.full)"},
        {"division other than correctly rounded", "^div\\.(?!rn\\.f32\\b)\\w+(\\.\\w+)*\\.f32\\b"},
        {"square root other than correctly rounded", "^sqrt\\.(?!rn\\.f32\\b)"},
        {"reciprocal other than correctly rounded", "^rcp\\.(?!rn\\.f32\\b)"},
        {"approximate function", "\\.approx\\b"},
        {"flushing subnormals", "\\.ftz\\b"},
        {"double precision", "\\.f64\\b"},
    };
    for (const Rule& rule : forbidden) {
        SCOPED_TRACE(rule.name);
        const std::regex re(rule.pattern);
        // A non-fatal check, so a run lists every offending line under the name of its rule.
        for (const std::string& line : code) EXPECT_FALSE(std::regex_search(line, re)) << line;
    }
}

// Offsets of UDNFrame's fields and whether each holds a float, as the 204-byte parameter block defines them.
std::map<int, bool> frameFields()
{
    std::map<int, bool> isFloat;
    // Offsets missing from this list count as 32-bit integers. Reordering, adding or retyping a
    // field of the frame means updating the list, or the load test below compares against the old
    // layout.
    const int floatOffsets[] = {40,  44,  48,  52,  76,  80,  84,  88,  92,  96,  100, 104, 108,
                                124, 128, 132, 136, 140, 144, 148, 152, 156, 164, 188, 192};
    // One entry per four bytes, 51 in all, the last at offset 200. Any other offset is absent from
    // the map, which is how a load off a field boundary is noticed.
    for (int off = 0; off < 204; off += 4) isFloat[off] = false;
    for (int off : floatOffsets) isFloat[off] = true;
    return isFloat;
}

TEST(KernelTexts, PtxReadsFrameFieldsAtTheirOffsetsWithTheirTypes)
{
    const std::vector<std::string> code = ptxCode();
    std::string frameParam;
    for (const std::string& line : code) {
        std::smatch m;
        // Only the frame is declared as a byte array, so this picks its name whatever the compiler
        // called the parameter.
        if (std::regex_match(line, m, std::regex("\\.param \\.align 4 \\.b8 (\\w+)\\[204\\]"))) frameParam = m[1];
    }
    ASSERT_FALSE(frameParam.empty());
    // Registers that hold the frame's address, followed through plain moves.
    std::set<std::string> base = {frameParam};
    // The source operand may lack the percent sign, since the first move copies the parameter's
    // name rather than a register.
    const std::regex move("^mov\\.[bu]64 (%\\w+), (%?\\w+);$");
    // Group 1 is the type, group 2 the base and group 4 the offset: "ld.param.u32 %r1, [%rd1+12];"
    // yields u32, %rd1 and 12.
    const std::regex load("^ld\\.param\\.(\\w+) %\\w+, \\[(%?\\w+)(\\+(\\d+))?\\];$");
    const std::map<int, bool> fields = frameFields();
    // Offsets that were really read, so the closing check fails if the loop recognised no frame
    // loads at all.
    std::set<int> read;
    for (const std::string& line : code) {
        std::smatch m;
        // Works in one pass over the text, so a move has to stand before the loads that use its
        // target register.
        if (std::regex_match(line, m, move) && base.count(m[2])) base.insert(m[1]);
        if (line.rfind("ld.param", 0) != 0) continue;
        ASSERT_TRUE(std::regex_match(line, m, load)) << "unexpected parameter load: " << line;
        const std::string type = m[1];
        const std::string from = m[2];
        // A frame load through a register that was not followed also ends up here; its 32-bit type
        // then fails the u64 check instead of slipping by.
        if (!base.count(from)) {
            EXPECT_EQ(type, "u64") << line;  // one of the two buffer addresses
            continue;
        }
        // A load without an offset reads the first field.
        const int offset = m[4].matched ? std::stoi(m[4]) : 0;
        const auto field = fields.find(offset);
        ASSERT_NE(field, fields.end()) << "not at a field boundary: " << line;
        if (field->second) {
            EXPECT_EQ(type, "f32") << line;
        } else {
            // These types all load the same 32 bits, so signed, unsigned and untyped are equally
            // good. A 64-bit load spanning two fields is rejected.
            EXPECT_TRUE(type == "u32" || type == "s32" || type == "b32") << line;
        }
        read.insert(offset);
    }
    // The entry's own bounds test and store read dstW, dstH and dstPitch.
    EXPECT_TRUE(read.count(12) && read.count(16) && read.count(20));
}

// Tries the usual CUDA install path first and the shell's search path second. An empty result
// means no assembler was found and makes the test skip.
std::string findPtxas()
{
#ifdef _WIN32
    return "";
#else
    if (std::ifstream("/usr/local/cuda/bin/ptxas").good()) return "/usr/local/cuda/bin/ptxas";
    std::string path;
    if (FILE* p = popen("command -v ptxas 2>/dev/null", "r")) {
        char buf[512] = {};
        // Keeps the first line without its newline. When the shell finds nothing it prints
        // nothing, so fgets fails and path stays empty.
        if (std::fgets(buf, sizeof buf, p)) path = trim(std::string(buf).substr(0, std::strcspn(buf, "\n")));
        pclose(p);
    }
    return path;
#endif
}

TEST(KernelTexts, PtxAssemblesWithPtxas)
{
    const std::string ptxas = findPtxas();
    // GTEST_SKIP returns from the test, so nothing below runs without an assembler. On Windows
    // findPtxas returns an empty string, and the rest is compiled out because it needs popen and
    // getpid.
    if (ptxas.empty()) GTEST_SKIP() << "ptxas not found (neither /usr/local/cuda/bin/ptxas nor on PATH)";
#ifndef _WIN32
    // Named after the process: other builds may run this test at the same time.
    const std::string stem = ::testing::TempDir() + "udn_warp_kernel_" + std::to_string(getpid());
    const std::string ptx = stem + ".ptx";
    const std::string cubin = stem + ".cubin";
    {
        // The inner scope closes the stream, and so writes out the whole file, before ptxas opens
        // it.
        std::ofstream out(ptx, std::ios::binary);
        out << udn::cudaKernelPtx;
    }
    // sm_75 rather than the module's sm_50: current CUDA releases no longer assemble for sm_50 itself, and a
    // driver compiles the module for whatever newer device it runs on.
    const std::string cmd = "\"" + ptxas + "\" --gpu-name sm_75 -o \"" + cubin + "\" \"" + ptx + "\" 2>&1";
    // Collects error messages as well, since the command sends standard error into the same pipe;
    // they are printed if the status is not 0.
    std::string output;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    // Called only after the pipe has been read to its end, so ptxas cannot be stuck writing to a
    // full pipe while this waits for it.
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << output;
    // Reached even if the status check fails, as that check is non-fatal, so neither file is left
    // behind. If no cubin was written, the second removal just returns an error that is ignored.
    std::remove(ptx.c_str());
    std::remove(cubin.c_str());
#endif
}

}  // namespace
