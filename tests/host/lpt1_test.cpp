// LPT1 on Linux: the default spool file, files and device nodes, print commands on a pipe,
// and the run-time error for each kind of failure.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "tests/support/error_support.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// The printer settings the front door gives for LPT1 set to value (nullopt: not set).
PrinterSettings lpt1Is(std::optional<std::string> value) {
    PrinterSettings settings;
    if (value) settings.destination = *value;
    return settings;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(Lpt1Sink& sink, std::string_view text) {
    sink.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

using rt::testsupport::errorOf;

// Each test runs in a fresh temporary directory as its current directory.
class Lpt1Test : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/lpt1_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path oldCwd_;
};

TEST_F(Lpt1Test, DefaultFileIsCreatedAndAppendedAcrossRuns) {
    // An empty LPT1 is the default too: the front door reads it so (LaunchSettings).
    for (auto setting : {std::optional<std::string>{}}) {
        fs::remove(dir_ / "lpt1.prn");
        {
            Lpt1Sink sink(lpt1Is(setting));
            sink.open();
            writeAll(sink, "first\r\n");
            sink.close();
        }
        {
            Lpt1Sink sink(lpt1Is(setting));
            sink.open();
            writeAll(sink, "second\r\n");
        }  // closed by the destructor
        EXPECT_EQ(readFile(dir_ / "lpt1.prn"), "first\r\nsecond\r\n");
    }
}

TEST_F(Lpt1Test, DefaultFileModeFollowsTheUmask) {
    mode_t mask = umask(022);
    umask(mask);
    Lpt1Sink sink(lpt1Is(std::nullopt));
    sink.open();
    struct stat st;
    ASSERT_EQ(stat("lpt1.prn", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(Lpt1Test, ExistingFileIsAppendedNeverTruncated) {
    fs::path path = dir_ / "report.txt";
    std::ofstream(path, std::ios::binary) << "kept";
    Lpt1Sink sink(lpt1Is(path.string()));
    sink.open();
    writeAll(sink, "+more");
    sink.close();
    EXPECT_EQ(readFile(path), "kept+more");
}

TEST_F(Lpt1Test, PathToANewFileCreatesIt) {
    fs::path path = dir_ / "new.prn";
    Lpt1Sink sink(lpt1Is(path.string()));
    sink.open();
    EXPECT_TRUE(sink.isOpen());
    writeAll(sink, std::string("a\0b\x0c\r\n", 6));
    sink.close();
    EXPECT_FALSE(sink.isOpen());
    EXPECT_EQ(readFile(path), std::string("a\0b\x0c\r\n", 6));
    EXPECT_FALSE(fs::exists(dir_ / "lpt1.prn"));
}

TEST_F(Lpt1Test, CharacterDeviceIsWrittenAsIs) {
    Lpt1Sink sink(lpt1Is("/dev/null"));
    sink.open();
    EXPECT_EQ(errorOf([&] { writeAll(sink, "discarded"); }), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Lpt1Test, FullDeviceIsOutOfPaper) {
    Lpt1Sink sink(lpt1Is("/dev/full"));
    sink.open();
    EXPECT_EQ(errorOf([&] { writeAll(sink, "x"); }), OutOfPaper);
}

TEST_F(Lpt1Test, DestinationsThatCannotBeOpened) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    std::ofstream(dir_ / "plain") << "x";
    struct Case {
        const char* name;
        std::string setting;
    };
    const Case cases[] = {
        {"missing directory", "/nonexistent/dir/x"},
        {"a directory", dir_.string()},
        {"a named pipe", (dir_ / "fifo").string()},
        {"below a regular file", (dir_ / "plain" / "x").string()},
        {"an empty command", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lpt1Sink sink(lpt1Is(c.setting));
        EXPECT_EQ(errorOf([&] { sink.open(); }), DeviceUnavailable);
        EXPECT_FALSE(sink.isOpen());
    }
    EXPECT_FALSE(fs::exists("/nonexistent/dir/x"));
}

TEST_F(Lpt1Test, ReadOnlyFileIsPermissionDenied) {
    fs::path path = dir_ / "readonly.prn";
    std::ofstream(path) << "x";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The superuser writes anything; act as an ordinary user for the open.
    bool dropped = false;
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        if (seteuid(65534) != 0) GTEST_SKIP() << "cannot drop privileges";
        dropped = true;
    }
    Lpt1Sink sink(lpt1Is(path.string()));
    int error = errorOf([&] { sink.open(); });
    if (dropped) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(error, PermissionDenied);
    EXPECT_EQ(readFile(path), "x");
}

TEST_F(Lpt1Test, CommandReceivesTheBytesAndCloseWaitsForIt) {
    Lpt1Sink sink(lpt1Is("|cat > piped.txt"));
    sink.open();
    std::string text;
    for (int i = 0; i < 200000; ++i) text += static_cast<char>('A' + i % 23);
    writeAll(sink, text);
    sink.close();
    EXPECT_EQ(readFile(dir_ / "piped.txt"), text);
}

TEST_F(Lpt1Test, CommandThatStopsReadingIsADeviceFault) {
    Lpt1Sink sink(lpt1Is("|head -c 100 > head.txt"));
    sink.open();
    // Far more than a pipe holds, so the write must outlive the command.
    std::string text;
    for (int i = 0; i < (1 << 20); ++i) text += static_cast<char>('a' + i % 26);
    EXPECT_EQ(errorOf([&] { writeAll(sink, text); }), DeviceFault);
    sink.close();
    std::string got = readFile(dir_ / "head.txt");
    EXPECT_EQ(got, text.substr(0, 100));
}

TEST_F(Lpt1Test, CommandThatFailsToStartIsADeviceFault) {
    Lpt1Sink sink(lpt1Is("|exit 3"));
    sink.open();
    std::string text(1 << 20, 'z');
    EXPECT_EQ(errorOf([&] { writeAll(sink, text); }), DeviceFault);
}

TEST_F(Lpt1Test, EachPageEjectEndsARunOfTheCommand) {
    // Every run appends its input, then a marker, to one file: the runs show in it.
    Lpt1Sink sink(lpt1Is("|cat >> jobs.txt; echo '[end]' >> jobs.txt"));
    sink.open();
    // An eject split across writes, and two in one write.
    writeAll(sink, "one\x0c");
    writeAll(sink, "\r\ntwo\x0c\r\nthree\x0c\r\nfour");
    EXPECT_EQ(readFile(dir_ / "jobs.txt"),
              "one\x0c\r\n[end]\ntwo\x0c\r\n[end]\nthree\x0c\r\n[end]\n");
    sink.close();
    EXPECT_EQ(readFile(dir_ / "jobs.txt"),
              "one\x0c\r\n[end]\ntwo\x0c\r\n[end]\nthree\x0c\r\n[end]\nfour[end]\n");
}

TEST_F(Lpt1Test, CommandThatFailsIsADeviceFaultAtThePageEjectWithWhatItSaid) {
    const struct {
        const char* command;
        std::string said;
    } cases[] = {
        {"|cat > /dev/null; exit 1", ""},
        {"|cat > /dev/null; printf 'first\\tline\\nsecond\\n' >&2; exit 2",
         "first?line\r\nsecond\r\n"},
        {"|cat > /dev/null; kill -9 $$", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Lpt1Sink sink(lpt1Is(c.command));
        sink.open();
        writeAll(sink, "report");  // nothing is known until the job ends
        EXPECT_EQ(errorOf([&] { writeAll(sink, "\x0c\r\n"); }), DeviceFault);
        EXPECT_EQ(sink.failureDetail(), c.said);
        sink.close();
    }
    // A command that succeeds says nothing, whatever it wrote.
    Lpt1Sink sink(lpt1Is("|cat > /dev/null; echo chatter"));
    sink.open();
    writeAll(sink, "report\x0c\r\n");
    EXPECT_EQ(sink.failureDetail(), "");
    sink.close();
}

TEST_F(Lpt1Test, JobNotDoneWithinTheTimeOutAfterItsPageEjectIsADeviceTimeout) {
    // The command takes the whole report but does not end: the job is not taken as printed.
    Lpt1Sink sink(PrinterSettings{"|cat > /dev/null; echo still busy >&2; exec sleep 3", 1});
    sink.open();
    writeAll(sink, "report");
    EXPECT_EQ(errorOf([&] { writeAll(sink, "\x0c\r\n"); }), DeviceTimeout);
    EXPECT_EQ(sink.failureDetail(), "still busy\r\n");
    sink.close();
}

TEST_F(Lpt1Test, LongOutputIsCutToAFewLines) {
    Lpt1Sink sink(lpt1Is("|cat > /dev/null; seq 1 1000; exit 1"));
    sink.open();
    EXPECT_EQ(errorOf([&] { writeAll(sink, "\x0c\r\n"); }), DeviceFault);
    EXPECT_EQ(sink.failureDetail(), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    sink.close();
}

TEST_F(Lpt1Test, CommandRunsInTheCurrentDirectoryWithTheSettingAsIs) {
    // Quotes, redirections and variables belong to the shell; the setting is passed untouched.
    Lpt1Sink sink(lpt1Is("|tr a-z A-Z > 'with space.txt'; echo \"$0\" > shell.txt"));
    sink.open();
    writeAll(sink, "abc\r\n");
    sink.close();
    EXPECT_EQ(readFile(dir_ / "with space.txt"), "ABC\r\n");
    EXPECT_EQ(readFile(dir_ / "shell.txt"), "/bin/sh\n");
}

TEST(Lpt1Errors, WriteFailuresByErrno) {
    struct Case {
        int err;
        int error;
    };
    const Case cases[] = {
        {ENOSPC, OutOfPaper},         {EPIPE, DeviceFault},       {EAGAIN, DeviceTimeout},
        {EWOULDBLOCK, DeviceTimeout}, {ETIMEDOUT, DeviceTimeout}, {EACCES, PermissionDenied},
        {EPERM, PermissionDenied},    {EROFS, PermissionDenied},  {EIO, DeviceIOError},
        {EFBIG, DeviceIOError},       {EBADF, DeviceIOError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(lpt1WriteError(c.err), c.error);
    }
}

TEST(Lpt1Errors, OpenFailuresByErrno) {
    struct Case {
        int err;
        int error;
    };
    const Case cases[] = {
        {EACCES, PermissionDenied},  {EPERM, PermissionDenied},    {EROFS, PermissionDenied},
        {ENOENT, DeviceUnavailable}, {ENOTDIR, DeviceUnavailable}, {ENXIO, DeviceUnavailable},
        {EBUSY, DeviceUnavailable},  {EISDIR, DeviceUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(lpt1OpenError(c.err), c.error);
    }
}

}  // namespace
}  // namespace rt
