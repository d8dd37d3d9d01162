// The built undulon-render against hostile folders, links, limits and interruptions: it writes only into
// files it made itself, where a link points, with the replaced file's mode; and no way out of the program
// (a failure, a file size limit, any interrupting signal) leaves a partial file behind.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/renderer/RunProgram.h"
#include "tests/renderer/TempDir.h"

namespace udn::render {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using test::ProgramRun;
using test::runProgram;
using test::TempDir;

void writeGradient(const std::string& path, int w, int h)
{
    ImageSpec spec(w, h, 4, TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    std::vector<unsigned char> samples(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<unsigned char>((i * 7 + i / 97) & 0xff);
    }
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(TypeDesc::UINT8, samples.data()));
    ASSERT_TRUE(out->close());
}

// A small file system of its own, seen by this process and the programs it starts only (a private mount
// namespace), so it goes with the process whatever way the test ends; unmounted at the end of the test as well.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& at) : at_(at)
    {
        if (geteuid() != 0) {
            why_ = "mounting a file system needs root";
        } else if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
            why_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~SmallDisk()
    {
        if (mounted_) {
            umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is none ("" when mounted).
    const std::string& unavailable() const { return why_; }

    // Fills the disk with a file at `filler` until `room` bytes are left.
    bool leaveRoom(const std::string& filler, long long room) const
    {
        struct statvfs vfs{};
        if (statvfs(at_.c_str(), &vfs) != 0) {
            return false;
        }
        const long long free = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool filled = fd >= 0 && free > room && posix_fallocate(fd, 0, free - room) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return filled;
    }

private:
    std::string at_;
    std::string why_;
    bool mounted_ = false;
};

// The whole image reads back.
bool readsWhole(const std::string& path)
{
    std::unique_ptr<ImageInput> in = ImageInput::open(path);
    if (!in) {
        OIIO::geterror();
        return false;
    }
    const ImageSpec& spec = in->spec();
    std::vector<float> samples(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
    return in->read_image(0, 0, 0, spec.nchannels, TypeDesc::FLOAT, samples.data());
}

std::string contents(const std::string& path)
{
    return test::readWhole(path);
}

bool anyPartial(const TempDir& dir)
{
    for (const std::string& name : dir.entries()) {
        if (name.find(".partial") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class RenderWriteSafetyEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { writeGradient(input, 64, 48); }

    TempDir in;
    TempDir dir;
    TempDir scratch;
    const std::string input = in.path("in.png");
};

TEST_F(RenderWriteSafetyEndToEndTest, ALinkPlantedAtATemporaryNameIsNeitherWrittenThroughNorRemoved)
{
    // Links at the names the next few hundred process ids would give a predictable temporary file, all
    // pointing at a file of someone else's.
    const std::string victim = in.path("victim.txt");
    std::ofstream(victim) << "not to be touched";
    const pid_t next = getpid();
    std::vector<std::string> planted;
    for (pid_t pid = next + 1; pid <= next + 600; ++pid) {
        planted.push_back(".out.partial-" + std::to_string(pid) + ".tif");
        ASSERT_EQ(symlink(victim.c_str(), dir.path(planted.back()).c_str()), 0);
    }
    const ProgramRun run = runProgram({input, dir.path("out.tif")}, scratch.path(""));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contents(victim) == "not to be touched") << "written through a planted link";
    EXPECT_TRUE(readsWhole(dir.path("out.tif")));
    struct stat st{};
    ASSERT_EQ(lstat(dir.path("out.tif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    for (const std::string& name : planted) {
        ASSERT_TRUE(fs::is_symlink(dir.path(name))) << name << " was removed";
    }
}

TEST_F(RenderWriteSafetyEndToEndTest, AnOutputThatIsALinkIsWrittenWhereItPoints)
{
    struct Row {
        const char* name;
        std::string target;  // where the link points, as written in the link
        std::string file;    // the file that must hold the result
        bool targetExists;
    };
    fs::create_directory(dir.path("elsewhere"));
    const Row rows[] = {
        {"to an existing file", dir.path("target.png"), dir.path("target.png"), true},
        {"to a file not yet there", dir.path("new.png"), dir.path("new.png"), false},
        {"relative, into another folder", "elsewhere/rel.png", dir.path("elsewhere/rel.png"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.targetExists) {
            std::ofstream(row.file) << "old";
        }
        const std::string link = dir.path(std::string("link-") + std::to_string(&row - rows) + ".png");
        ASSERT_EQ(symlink(row.target.c_str(), link.c_str()), 0);
        const ProgramRun run = runProgram({input, link}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
        EXPECT_TRUE(readsWhole(row.file)) << "the link's target does not hold the result";
        EXPECT_FALSE(anyPartial(dir));
    }
}

TEST_F(RenderWriteSafetyEndToEndTest, AReplacedFileKeepsItsMode)
{
    const std::string out = dir.path("out.png");
    for (const mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        std::ofstream(out) << "old";
        ASSERT_EQ(chmod(out.c_str(), mode), 0);
        const ProgramRun run = runProgram({input, out}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        struct stat st{};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(readsWhole(out));
    }
}

TEST_F(RenderWriteSafetyEndToEndTest, ANameAtTheFileSystemsLimitIsWritten)
{
    const long limit = pathconf(dir.path("").c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 8);
    const std::string out = dir.path(std::string(static_cast<std::size_t>(limit) - 4, 'n') + ".png");
    const ProgramRun run = runProgram({input, out}, scratch.path(""));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(readsWhole(out));
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(RenderWriteSafetyEndToEndTest, AFileSizeLimitFromTheShellFailsTheWriteInOneLine)
{
    // As after `ulimit -f`: the kernel's signal keeps its default action, which would end the program.
    for (const char* ext : {"png", "tif", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.path(std::string("out.") + ext);
        const ProgramRun run = runProgram({input, out}, scratch.path(""), {}, 2000, false);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: cannot write output '" + out + "'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_EQ(test::lineCount(run.err), 1) << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST_F(RenderWriteSafetyEndToEndTest, AFullDiskFailsEveryFormatsWriteAndKeepsTheFileThere)
{
    TempDir mountPoint;
    const SmallDisk disk(mountPoint.path(""));
    if (!disk.unavailable().empty()) {
        GTEST_SKIP() << disk.unavailable();
    }
    // A file there already, good, and a render that would replace it with room for only half of itself.
    writeGradient(input, 200, 160);
    const std::string older = in.path("older.png");
    writeGradient(older, 120, 90);
    for (const char* ext : {"exr", "tif", "jpg", "bmp", "dpx", "fits", "gif", "hdr", "ico", "jp2", "png", "ppm",
                            "rla", "sgi", "tga", "webp"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("out.") + ext;
        const ProgramRun sized = runProgram({input, dir.path(name)}, scratch.path(""));
        ASSERT_EQ(sized.exitCode, 0) << sized.err;
        const long long size = static_cast<long long>(fs::file_size(dir.path(name)));
        const std::string out = mountPoint.path(name);
        const ProgramRun first = runProgram({older, out}, scratch.path(""));
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const std::string good = contents(out);
        const std::string filler = mountPoint.path("filler");
        ASSERT_TRUE(disk.leaveRoom(filler, size / 2));

        const ProgramRun run = runProgram({input, out}, scratch.path(""));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("undulon-render: cannot write output '" + out + "'"), std::string::npos) << run.err;
        EXPECT_TRUE(contents(out) == good) << "the file there was replaced";
        EXPECT_EQ(mountPoint.entries(), (std::vector<std::string>{"filler", name}));
        fs::remove(filler);
        fs::remove(out);
    }
}

TEST_F(RenderWriteSafetyEndToEndTest, AnInterruptedSequenceKeepsItsFinishedFramesAndRemovesThePartialOne)
{
    // Large frames through TIFF, whose writer works on the temporary file itself: the signal arrives while
    // a temporary file is there, after a frame or two are finished.
    writeGradient(input, 1600, 1200);
    // SIGQUIT and SIGXCPU end a program with a core dump; none is wanted from the test.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    // Ctrl-C, a scheduler, a closed terminal, Ctrl-\, a reader of the output gone, `ulimit -t`.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        for (const std::string& name : dir.entries()) {
            fs::remove(dir.path(name));
        }
        const pid_t pid = test::startProgram({"--frames", "1-60", "--compression", "zip", input,
                                              dir.path("f_##.tif")},
                                             scratch.path(""));
        ASSERT_GT(pid, 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(dir.entries().size() >= 2 && anyPartial(dir)) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (!anyPartial(dir)) {
            kill(pid, SIGKILL);
            test::finishProgram(pid, scratch.path(""));
            FAIL() << "no frame was in writing";
        }
        kill(pid, sig);
        const ProgramRun run = test::finishProgram(pid, scratch.path(""));
        EXPECT_TRUE(run.signal == sig || (run.exitCode != 0 && run.exitCode != -1)) << run.err;
        EXPECT_FALSE(anyPartial(dir)) << "a temporary file is left";
        const std::size_t at = run.err.find("undulon-render: interrupted at frame ");
        ASSERT_NE(at, std::string::npos) << run.err;
        const int stopped = std::stoi(run.err.substr(at + 37));
        EXPECT_GE(stopped, 1);
        for (int n = 1; n <= 60; ++n) {
            const std::string frame = dir.path("f_" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".tif");
            if (n < stopped) {
                EXPECT_TRUE(readsWhole(frame)) << "finished frame " << n;
            } else if (n > stopped) {
                EXPECT_FALSE(fs::exists(frame)) << "frame " << n;
            }
        }
    }
}

}  // namespace
}  // namespace udn::render
