// The diagnostic log: path rules, line format, truncation, size limit, switching off, threads and failures.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diag/Log.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    // Placed by TMPDIR alone: the tests repoint TEMP and TMP, which the standard library would also consult.
    ScratchDir()
    {
        // An empty TMPDIR is treated like an unset one; otherwise the pattern would begin at the
        // root directory.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/udn-log-test-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer. On failure path_ stays empty, and an empty path() is how a caller learns of it.
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~ScratchDir()
    {
        // The overload taking an error code reports a failed removal through it instead of
        // throwing, which in a destructor would end the process.
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    // Two copies would name one directory, and the first to be destroyed would delete it under the
    // other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Returns the bytes as stored. A file that cannot be opened reads as an empty string, so a log
// that was never written shows up as zero parsed lines.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The filler has no line feed and no bracket, so any of it left in
// front of a log line breaks that line's framing in parseLog.
void writeFileOfSize(const std::string& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, 'x');
}

bool isEmptyDirectory(const std::string& path)
{
    // The first test guards the second: is_empty throws for a path that does not exist.
    return fs::is_directory(path) && fs::is_empty(path);
}

struct LogLine {
    std::string stamp;
    std::string message;
};

// Splits a log into lines and checks the framing of each: "[YYYY-MM-DD hh:mm:ss] message", a single line feed.
std::vector<LogLine> parseLog(const std::string& content)
{
    // regex_match must cover the whole line, so stray bytes before the bracket are rejected, while
    // an empty message after the stamp is accepted.
    static const std::regex framing(R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\] ([^\n]*))");
    std::vector<LogLine> lines;
    // These checks do not stop the parsing. The caller still gets the lines that matched and has
    // to check how many there are.
    EXPECT_TRUE(content.empty() || content.back() == '\n') << "the log does not end with a line feed";
    EXPECT_EQ(content.find('\r'), std::string::npos) << "the log holds a carriage return";
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // An unfinished last line, already reported above, is still taken as a line so that its
        // content can be checked.
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, framing)) {
            lines.push_back({match[1], match[2]});
        } else {
            // A malformed line is left out of the result, so the caller's count comes up short as
            // well. Only its first 120 characters are printed, since a line here can hold
            // megabytes of filler.
            ADD_FAILURE() << "malformed line: " << line.substr(0, 120);
        }
        // Steps over the line feed. After the last line this reaches or passes the content's size,
        // which ends the loop.
        start = end + 1;
    }
    return lines;
}

// Tests that log from this process. The log path is cached on the first message, so every test of this suite points
// TEMP at the same per-process directory (kept until the process ends) and starts from a missing log file.
class LogFile : public ::testing::Test {
protected:
    // Runs before the first SetUp replaces TEMP. The value is copied into a string because a later
    // setenv may invalidate the pointer getenv returned.
    static void SetUpTestSuite()
    {
        const char* temp = std::getenv("TEMP");
        // Kept apart from the text so that a TEMP that was set but empty is restored as empty, not
        // removed.
        savedTemp_ = temp != nullptr;
        if (savedTemp_) originalTemp_ = temp;
    }
    static void TearDownTestSuite()
    {
        if (savedTemp_) setenv("TEMP", originalTemp_.c_str(), 1);
        else unsetenv("TEMP");
    }

    void SetUp() override
    {
        // The directory has to exist and TEMP has to name it before the first message of the
        // process, because the path cached then serves the whole suite.
        ASSERT_FALSE(dir().path().empty());
        ASSERT_EQ(setenv("TEMP", dir().path().c_str(), 1), 0);
        ASSERT_EQ(unsetenv("UDN_NO_LOG"), 0);
        // The result is ignored: before the first test, or after one that wrote nothing, there is
        // no file to remove.
        std::remove(logPath().c_str());
    }
    // Runs even when an assertion ended the test early, so a switch left on cannot silence the
    // tests that follow.
    void TearDown() override { unsetenv("UDN_NO_LOG"); }

    static const ScratchDir& dir()
    {
        // Created on the first call and destroyed at process exit, so the cached log path stays
        // valid from one test to the next.
        static const ScratchDir processDir;
        return processDir;
    }
    static std::string logPath() { return dir().path() + "/Undulon.log"; }

    // Static because the suite's set-up functions are static and each test gets a fixture object
    // of its own.
    static bool savedTemp_;
    static std::string originalTemp_;
};

bool LogFile::savedTemp_ = false;
std::string LogFile::originalTemp_;

TEST_F(LogFile, WritesOneFramedLineWithTheLocalTime)
{
    std::time_t before = std::time(nullptr);
    udn::logMessage("CUDA: launch failed (%d %s), %dx%d", 719, "CUDA_ERROR_LAUNCH_FAILED", 1920, 1080);
    std::time_t after = std::time(nullptr);

    std::string content = readFile(logPath());
    std::vector<LogLine> lines = parseLog(content);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "CUDA: launch failed (719 CUDA_ERROR_LAUNCH_FAILED), 1920x1080");
    // One bracket, 19 characters of stamp, a bracket and a space, the message and one line feed:
    // nothing else may be in the file.
    EXPECT_EQ(content.size(), 1 + 19 + 2 + lines[0].message.size() + 1);

    // Read the stamp back as local time: it must name a second between the calls around the write.
    std::tm stamp{};
    ASSERT_EQ(std::sscanf(lines[0].stamp.c_str(), "%d-%d-%d %d:%d:%d", &stamp.tm_year, &stamp.tm_mon,
                          &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec),
              6);
    // std::tm counts years from 1900 and months from 0, so a stamp of 2001-03 becomes year 101 and
    // month 2.
    stamp.tm_year -= 1900;
    stamp.tm_mon -= 1;
    // Lets mktime work out whether daylight saving applies; a fixed 0 would put summer stamps an
    // hour off.
    stamp.tm_isdst = -1;
    std::time_t written = std::mktime(&stamp);
    // Both bounds are inclusive because all three times are whole seconds and are usually equal.
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

TEST_F(LogFile, AppendsLaterMessagesInOrder)
{
    udn::logMessage("OpenCL: library not available");
    // 4000000000 does not fit a signed 32-bit int, so formatting it as signed would show a
    // negative number.
    udn::logMessage("GPU setup failed for framework %d, device %u: rendering on the CPU", 1, 4000000000u);

    std::vector<LogLine> lines = parseLog(readFile(logPath()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "OpenCL: library not available");
    EXPECT_EQ(lines[1].message, "GPU setup failed for framework 1, device 4000000000: rendering on the CPU");
}

TEST_F(LogFile, PercentSignsInTheDataAreWrittenLiterally)
{
    // The last argument looks like a format itself. Formatting the finished text a second time
    // would consume its %d and %s and shrink %% to one sign.
    udn::logMessage("OpenCL: build failed (%d, kernels %s): %s", -11, "abc123", "error at 100%d %s %% done");

    std::vector<LogLine> lines = parseLog(readFile(logPath()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "OpenCL: build failed (-11, kernels abc123): error at 100%d %s %% done");
}

// The limit counts the message alone, without the stamp: parseLog has removed the stamp before the
// comparison. A message of 2048 characters loses exactly its last one.
TEST_F(LogFile, LongMessagesAreCutAt2047Characters)
{
    struct Row {
        const char* name;
        std::size_t length;
        std::size_t kept;
    };
    const Row rows[] = {
        {"one below the limit", 2046, 2046},
        {"at the limit", 2047, 2047},
        {"one past the limit", 2048, 2047},
        {"a long build log", 3000, 2047},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a missing file, or the line of the row before would be counted too.
        std::remove(logPath().c_str());
        // A repeating alphabet shows where the cut fell, not just how long the line is.
        std::string message(row.length, ' ');
        for (std::size_t i = 0; i < row.length; ++i) message[i] = char('a' + i % 26);

        udn::logMessage("%s", message.c_str());

        std::vector<LogLine> lines = parseLog(readFile(logPath()));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, message.substr(0, row.kept));
    }
}

// The limit is 2 * 1024 * 1024 = 2097152 bytes, and only a file already larger than that is
// emptied. The size before the write decides, so the appended line may carry the file past the
// limit.
TEST_F(LogFile, FilePastTwoMebibytesIsEmptiedBeforeTheNextLine)
{
    struct Row {
        const char* name;
        std::size_t existingBytes;
        bool appended;
    };
    const Row rows[] = {
        {"exactly 2 MiB is appended to", 2097152, true},
        {"one byte more is emptied", 2097153, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFileOfSize(logPath(), row.existingBytes);

        udn::logMessage("GPU fallback failed (%dx%d)", 640, 480);

        std::string content = readFile(logPath());
        std::string tail = content;
        if (row.appended) {
            // Has to stop the test here: substr below throws when the content is shorter than the
            // offset.
            ASSERT_GT(content.size(), row.existingBytes);
            // The first character that is not filler must be the new line's opening bracket,
            // exactly where the old content ended.
            EXPECT_EQ(content.find_first_not_of('x'), row.existingBytes) << "the old content changed";
            tail = content.substr(row.existingBytes);
        }
        // In the emptied case this is the whole file, so a single leftover filler byte would make
        // the line malformed.
        std::vector<LogLine> lines = parseLog(tail);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "GPU fallback failed (640x480)");
    }
}

TEST_F(LogFile, PresenceOfUdnNoLogIsCheckedOnEveryCall)
{
    // Set but empty still counts as set.
    ASSERT_EQ(setenv("UDN_NO_LOG", "", 1), 0);
    udn::logMessage("while off %d", 1);
    // SetUp removed the file, so its mere existence would mean that the switched-off call had
    // opened it.
    EXPECT_FALSE(fs::exists(logPath()));

    ASSERT_EQ(unsetenv("UDN_NO_LOG"), 0);
    udn::logMessage("while on %d", 2);
    std::string afterFirst = readFile(logPath());

    // The value plays no part: "0" switches logging off just as the empty string did.
    ASSERT_EQ(setenv("UDN_NO_LOG", "0", 1), 0);
    udn::logMessage("while off %d", 3);
    EXPECT_EQ(readFile(logPath()), afterFirst);

    std::vector<LogLine> lines = parseLog(afterFirst);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "while on 2");
}

TEST_F(LogFile, PathIsNotRebuiltWhenTheVariablesChange)
{
    // Makes sure the path is already cached before the variables change, even when this test runs
    // alone.
    udn::logMessage("before the change");
    ScratchDir other;
    ASSERT_EQ(setenv("TEMP", other.path().c_str(), 1), 0);
    ASSERT_EQ(setenv("TMP", other.path().c_str(), 1), 0);
    udn::logMessage("after the change");
    // TEMP can stay as it is, because the next SetUp points it back at the shared directory.
    unsetenv("TMP");

    std::vector<LogLine> lines = parseLog(readFile(logPath()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "after the change");
    EXPECT_TRUE(isEmptyDirectory(other.path()));
}

TEST_F(LogFile, ConcurrentMessagesNeverInterleave)
{
    // The file starts past the size limit, so the first message empties it: unless the size check, the reopen and
    // the write are atomic together, a second writer empties it again and loses lines.
    writeFileOfSize(logPath(), 2097153);
    constexpr int LINES_PER_THREAD = 400;
    // One letter per thread, so text mixed from both threads cannot match a run of 300 equal
    // letters.
    const char padding[2] = {'A', 'B'};
    std::atomic<int> ready{0};

    auto writer = [&](int thread) {
        std::string filler(300, padding[thread]);
        // Each thread announces itself and then spins until both have, so that the writes overlap
        // from the first message, the one that empties the file.
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < LINES_PER_THREAD; ++i) udn::logMessage("thread %d line %d %s", thread, i, filler.c_str());
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    std::vector<LogLine> lines = parseLog(readFile(logPath()));
    // A line takes at most 341 bytes (22 of stamp, 18 of numbering, 300 of filler, a line feed),
    // so all 800 come to under 272800. The limit is not reached again, and a missing line cannot
    // be blamed on a second emptying.
    ASSERT_EQ(lines.size(), 2u * LINES_PER_THREAD);
    static const std::regex body(R"(thread ([01]) line (\d+) (A{300}|B{300}))");
    int nextLine[2] = {0, 0};
    for (const LogLine& line : lines) {
        std::smatch match;
        // Ends the test before the groups are used. A match also guarantees thread 0 or 1, which
        // the array indexes below rely on.
        ASSERT_TRUE(std::regex_match(line.message, match, body)) << line.message.substr(0, 120);
        int thread = std::stoi(match[1]);
        EXPECT_EQ(match[3].str()[0], padding[thread]);
        // Each thread's lines appear once each, in the order it wrote them.
        EXPECT_EQ(std::stoi(match[2]), nextLine[thread]);
        // Continues from the number read, not from the one expected, so one lost line gives one
        // failure and not one for each line after it.
        nextLine[thread] = std::stoi(match[2]) + 1;
    }
    EXPECT_EQ(nextLine[0], LINES_PER_THREAD);
    EXPECT_EQ(nextLine[1], LINES_PER_THREAD);
}

// The first of TEMP and TMP that is set decides, even when it is empty, and empty means the
// current directory. The style is an argument, so these rules are tested on whatever platform runs
// the suite.
TEST(LogPath, WindowsRules)
{
    // A null pointer stands for an unset variable and "" for one that is set but empty; the rules
    // treat the two differently.
    struct Row {
        const char* name;
        const char* temp;
        const char* tmp;
        const char* tmpdir;
        const char* expected;
    };
    const Row rows[] = {
        {"TEMP without separator", "C:\\Temp", nullptr, nullptr, "C:\\Temp\\Undulon.log"},
        {"TEMP wins over TMP", "C:\\Temp", "D:\\tmp", nullptr, "C:\\Temp\\Undulon.log"},
        {"TMP with a backslash is not doubled", nullptr, "D:\\tmp\\", nullptr, "D:\\tmp\\Undulon.log"},
        {"empty TEMP does not fall back to TMP", "", "D:\\tmp", nullptr, ".\\Undulon.log"},
        {"empty TMP", nullptr, "", nullptr, ".\\Undulon.log"},
        {"forward slash still gets a backslash", "C:/tmp/", nullptr, nullptr, "C:/tmp/\\Undulon.log"},
        {"neither set", nullptr, nullptr, nullptr, ".\\Undulon.log"},
        {"TMPDIR is not a Windows variable", nullptr, nullptr, "C:\\other", ".\\Undulon.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::logPathFor(udn::LogPathStyle::Windows, row.temp, row.tmp, row.tmpdir), row.expected);
    }
}

// TEMP, TMP and TMPDIR are tried in that order and the first one set wins, even when empty. With
// "" for TEMP and "/b" for TMP the result is "./Undulon.log"; /tmp is used only when all three are
// unset.
TEST(LogPath, PosixRules)
{
    struct Row {
        const char* name;
        const char* temp;
        const char* tmp;
        const char* tmpdir;
        const char* expected;
    };
    const Row rows[] = {
        {"TEMP without separator", "/data/temp", nullptr, nullptr, "/data/temp/Undulon.log"},
        {"TEMP with a slash is not doubled", "/data/temp/", "/b", "/c", "/data/temp/Undulon.log"},
        {"TMP when TEMP is unset", nullptr, "/b", "/c", "/b/Undulon.log"},
        {"empty TEMP does not fall back", "", "/b", "/c", "./Undulon.log"},
        {"empty TMP does not fall back", nullptr, "", "/c", "./Undulon.log"},
        {"TMPDIR when TEMP and TMP are unset", nullptr, nullptr, "/c/", "/c/Undulon.log"},
        {"empty TMPDIR", nullptr, nullptr, "", "./Undulon.log"},
        {"nothing set uses /tmp", nullptr, nullptr, nullptr, "/tmp/Undulon.log"},
        {"a backslash is an ordinary character", "dir\\", nullptr, nullptr, "dir\\/Undulon.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(udn::logPathFor(udn::LogPathStyle::Posix, row.temp, row.tmp, row.tmpdir), row.expected);
    }
}

// Runs the writer in a fresh process with exactly the given environment and working directory; returns its exit
// code, or -1 when it could not run or did not exit normally.
int runWriter(const std::vector<std::string>& environment, const std::string& workingDir,
              const std::vector<std::string>& messages)
{
    // The program path takes the place of argv[0], so the helper finds the directory in argv[1]
    // and the messages from argv[2] on.
    std::vector<std::string> args = {UDN_LOG_WRITER_PATH, workingDir};
    args.insert(args.end(), messages.begin(), messages.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not grow or change from here until
    // the spawn.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // A copy, because the spawn call takes pointers to non-const characters and the parameter is
    // const.
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so anything but 0 means that no process was
    // started.
    if (posix_spawn(&pid, UDN_LOG_WRITER_PATH, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A helper killed by a signal gives -1, which stays distinct from its own exit codes 2 (no
    // directory given) and 3 (directory change failed).
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Variable values name subfolders of a scratch directory ("a", "b/", ...); null leaves the variable unset.
struct ProcessRow {
    const char* name;
    const char* temp;
    const char* tmp;
    const char* tmpdir;
    // Passed on as it stands, not as a folder name.
    const char* noLog;
    const char* expectedFolder;  // where Undulon.log must appear; null: nowhere
};

// A failed ASSERT leaves only this function, so the caller's loop goes on to its next row.
void checkProcessRow(const ProcessRow& row)
{
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::vector<std::string> folders = {"a", "b", "c", "cwd"};
    for (const std::string& folder : folders) fs::create_directory(scratch.path() + "/" + folder);
    // A regular file where a directory is expected: even a privileged user cannot create a file beneath it.
    writeFileOfSize(scratch.path() + "/plainfile", 3);

    // Starts empty, so the variables of the test process cannot influence where the helper writes.
    std::vector<std::string> env;
    auto add = [&](const char* variable, const char* value, bool relative) {
        if (value == nullptr) return;
        // "a/" becomes the scratch path followed by "/a/", keeping its trailing slash. An empty
        // value stays empty; prefixed, it would name the scratch directory and the empty case
        // would go untested.
        std::string full = relative && *value != '\0' ? scratch.path() + "/" + value : value;
        env.push_back(std::string(variable) + "=" + full);
    };
    add("TEMP", row.temp, true);
    add("TMP", row.tmp, true);
    add("TMPDIR", row.tmpdir, true);
    add("UDN_NO_LOG", row.noLog, false);

    // Exit code 0 is expected from the unwritable rows too: a message that cannot be written must
    // not bring the process down. The "%d" has to arrive literally.
    ASSERT_EQ(runWriter(env, scratch.path() + "/cwd", {"probe %d", "second"}), 0);

    // Looks into all four folders, so a log written to the wrong one is found as well as a missing
    // one.
    for (const std::string& folder : folders) {
        std::string dir = scratch.path() + "/" + folder;
        if (row.expectedFolder != nullptr && folder == row.expectedFolder) {
            std::vector<LogLine> lines = parseLog(readFile(dir + "/Undulon.log"));
            ASSERT_EQ(lines.size(), 2u) << "in " << folder;
            EXPECT_EQ(lines[0].message, "probe %d");
            EXPECT_EQ(lines[1].message, "second");
            // The log must be the only entry, with no temporary or lock file beside it.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        } else {
            EXPECT_TRUE(isEmptyDirectory(dir)) << folder << " was written to";
        }
    }
    // The logger must not create the directory that TEMP names.
    EXPECT_FALSE(fs::exists(scratch.path() + "/missing"));
    EXPECT_EQ(readFile(scratch.path() + "/plainfile"), "xxx");
}

// Each row needs a process of its own because the log path is cached on the first message.
TEST(LogProcess, FindsTheTemporaryDirectoryFromTheEnvironment)
{
    const ProcessRow rows[] = {
        {"TEMP", "a", "b", "c", nullptr, "a"},
        {"TEMP with a trailing slash", "a/", nullptr, nullptr, nullptr, "a"},
        {"TMP when TEMP is unset", nullptr, "b", "c", nullptr, "b"},
        {"TMPDIR when TEMP and TMP are unset", nullptr, nullptr, "c", nullptr, "c"},
        {"empty TEMP means the working directory", "", "b", "c", nullptr, "cwd"},
        {"empty TMP means the working directory", nullptr, "", "c", nullptr, "cwd"},
    };
    for (const ProcessRow& row : rows) checkProcessRow(row);
}

TEST(LogProcess, WritesNothingWhenSwitchedOffOrUnwritable)
{
    // The unwritable rows also name usable folders in TMP and TMPDIR, so falling back to one of
    // them would leave a file that the check finds.
    const ProcessRow rows[] = {
        {"UDN_NO_LOG set but empty", "a", nullptr, nullptr, "", nullptr},
        {"directory does not exist", "missing", "b", "c", nullptr, nullptr},
        {"directory is a plain file", "plainfile", "b", "c", nullptr, nullptr},
    };
    for (const ProcessRow& row : rows) checkProcessRow(row);
}

}  // namespace
