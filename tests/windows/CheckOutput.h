// Reading what the Windows check left behind: its files, a binary's exports and imports as objdump prints them,
// and the fixture that skips, with the check's reason, when the check could not run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace udn::test {

inline const std::string OUT_DIR = std::string(UDN_WINDOWS_CHECK_DIR) + "/out";

inline bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The names in the export name table of `objdump -p` output.
inline std::set<std::string> exportedNames(const std::string& objdump)
{
    std::set<std::string> exported;
    const std::regex entry(R"(^\s*\[\s*\d+\] (\S+)$)");
    bool inNameTable = false;
    for (const std::string& line : splitLines(objdump)) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inNameTable = true;
            continue;
        }
        std::smatch match;
        if (inNameTable && std::regex_match(line, match, entry)) {
            exported.insert(match[1]);
        } else if (inNameTable) {
            inNameTable = false;
        }
    }
    return exported;
}

// Every DLL a binary imports is one every Windows installation carries: the compiler's own runtime (libstdc++,
// libgcc, winpthread) must be linked in, since a host's plug-in folder holds no such DLLs.
inline void expectOnlySystemImports(const std::string& objdump)
{
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll",  "user32.dll",  "advapi32.dll",
                                          "ntdll.dll",    "ucrtbase.dll", "version.dll", "bcrypt.dll",
                                          "shell32.dll",  "ole32.dll",    "ws2_32.dll"};
    std::vector<std::string> imported;
    const std::regex dllName(R"(^\s*DLL Name: (\S+)$)");
    for (const std::string& line : splitLines(objdump)) {
        std::smatch match;
        if (std::regex_match(line, match, dllName)) {
            imported.push_back(lowerCase(match[1]));
        }
    }
    ASSERT_FALSE(imported.empty()) << "no import table found";
    for (const std::string& dll : imported) {
        const bool apiSet = dll.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(system.count(dll) == 1 || apiSet) << dll << " is not a Windows system library";
    }
    EXPECT_NE(std::find(imported.begin(), imported.end(), "kernel32.dll"), imported.end());
}

class WindowsCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (readFile(OUT_DIR + "/skipped.txt", reason)) {
            GTEST_SKIP() << reason;
        }
    }

public:
    // A file the check left behind; a missing one fails the test that needs it.
    static std::string output(const std::string& name)
    {
        std::string bytes;
        EXPECT_TRUE(readFile(OUT_DIR + "/" + name, bytes))
            << OUT_DIR << "/" << name << " is missing: run this test through ctest, after windows_dll_build_and_run";
        return bytes;
    }
};

}  // namespace udn::test
