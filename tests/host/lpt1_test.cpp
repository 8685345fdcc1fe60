// LPT1 on Linux: the default spool file, files and device nodes, print commands on a pipe,
// and the report the user sees for each kind of failure.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/launch/settings.h"
#include "tests/support/program_test_support.h"
#include "tests/support/small_fs_support.h"

namespace rt::host {
namespace {

namespace fs = std::filesystem;

// The printer settings the front door gives for LPT1 set to value (nullopt: not set).
PrinterSettings lpt1Is(std::optional<std::string> value) {
    // Null and empty values leave the struct as constructed, which gives the default file
    // lpt1.prn. A named destination needs both fields set, as defaultFile is what tells an
    // explicit path from the default one.
    PrinterSettings settings;
    if (value && !value->empty()) {
        settings.destination = *value;
        settings.defaultFile = false;
    }
    return settings;
}

// The printer settings the front door gives for these (good) values of LPT1, LPT1_TIMEOUT and
// LPT1_RESERVE.
PrinterSettings settings(std::vector<std::pair<std::string, std::string>> values) {
    const launch::ProgramInfo program{.name = "lpt1_test"};
    // The values go through the real settings reader, with this lookup in place of the
    // environment, so defaults and units such as "1M" are worked out as in a launch. A name
    // missing from the list reads as not set, which differs from a name listed with an empty
    // value.
    const launch::SettingsRead read = launch::readSettings(
        program, launch::parseCommandLine(program, {}),
        [&values](std::string_view name) -> std::optional<std::string> {
            for (const auto& [key, value] : values)
                if (key == name) return value;
            return std::nullopt;
        },
        1);
    // A refused value marks the test as failed but does not stop it, so a later mismatch may just
    // follow from this one.
    EXPECT_EQ(read.refusal, "");
    return read.settings.runtime.printer;
}

// Binary mode keeps CR LF and form feeds as written. A file that cannot be opened reads as an
// empty string, so comparing with "" does not prove that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length travels with the text, so NUL bytes inside it are written too.
void writeAll(Lpt1Sink& sink, std::string_view text) {
    sink.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The run-time error a call's printer failure is reported as, or 0 when it fails in no way.
template <typename F>
int errorOf(F&& f) {
    // Printer failures are turned into error numbers by printerError, while a RuntimeError carries
    // its own. Other exceptions pass through and fail the test.
    try {
        f();
    } catch (const PrinterFailure& failure) {
        return printerError(failure);
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Each test runs in a fresh temporary directory as its current directory.
class Lpt1Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests write to commands that have stopped reading. With the default action
        // SIGPIPE would end the whole test program; ignored, the write fails with EPIPE and the
        // sink can report it.
        signal(SIGPIPE, SIG_IGN);
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/lpt1_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldCwd_ = fs::current_path();
        // The default file and the commands' redirections use relative names, so this step is what
        // keeps their output inside the temporary directory.
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Step out before removing, so the process is not left with a deleted current directory.
        // The error_code overload keeps a failed removal from throwing.
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path oldCwd_;
};

// The first run closes explicitly and the second leaves it to the destructor; both have to get
// their bytes into the file, the second after the first.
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

TEST_F(Lpt1Test, DefaultFileIsCreatedWithMode0644LessTheUmask) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        fs::remove(dir_ / "lpt1.prn");
        // The umask belongs to the whole process, so it is put back before the assertions, one of
        // which can leave the test early.
        mode_t old = umask(mask);
        {
            Lpt1Sink sink(lpt1Is(std::nullopt));
            sink.open();
        }
        umask(old);
        struct stat st;
        ASSERT_EQ(stat("lpt1.prn", &st), 0);
        // The mask only takes bits away: 022 leaves 0644 as it is, 077 gives 0600, and 0 shows
        // that the file is asked for with no more than 0644.
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    }
}

TEST_F(Lpt1Test, DefaultFileIsNeverOpenedThroughASymbolicLink) {
    // Planted by someone else: to a file of the user's, and to where a file would be created.
    std::ofstream(dir_ / "own", std::ios::binary) << "private";
    for (const char* target : {"own", "created-by-the-link"}) {
        SCOPED_TRACE(target);
        // Removing a symbolic link removes the link and not its target, so "own" survives into the
        // final check.
        fs::remove(dir_ / "lpt1.prn");
        fs::create_symlink(target, dir_ / "lpt1.prn");
        Lpt1Sink sink(lpt1Is(std::nullopt));
        // Opening and writing share one call, so the refusal may come from either. What matters is
        // that nothing gets through the link and that the detail names the file.
        EXPECT_EQ(errorOf([&] {
                      sink.open();
                      writeAll(sink, "log\r\n");
                  }),
                  PermissionDenied);
        EXPECT_NE(sink.failureDetail().find("lpt1.prn"), std::string::npos) << sink.failureDetail();
    }
    EXPECT_EQ(readFile(dir_ / "own"), "private");
    EXPECT_FALSE(fs::exists(dir_ / "created-by-the-link"));
}

// The ban on links covers just the default name, which the user did not choose. A path given in
// LPT1 is taken at its word, and the target keeps its old contents.
TEST_F(Lpt1Test, AnExplicitPathThroughASymbolicLinkIsFollowed) {
    std::ofstream(dir_ / "target", std::ios::binary) << "kept";
    fs::create_symlink("target", dir_ / "link");
    Lpt1Sink sink(lpt1Is((dir_ / "link").string()));
    sink.open();
    writeAll(sink, "+more");
    sink.close();
    EXPECT_EQ(readFile(dir_ / "target"), "kept+more");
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
    // The length of 6 is given because the text holds a NUL: a, NUL, b, form feed, CR, LF. Built
    // from the literal alone, the string would end after the first letter.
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
    // The node must still be a device afterwards, not replaced by a regular file of the same name.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Lpt1Test, FullDeviceIsOutOfPaper) {
    Lpt1Sink sink(lpt1Is("/dev/full"));
    // This device opens normally and fails its writes with "no space", so the open stands outside
    // errorOf: a failure here would be an uncaught exception, not the expected error.
    sink.open();
    EXPECT_EQ(errorOf([&] { writeAll(sink, "x"); }), OutOfPaper);
}

TEST_F(Lpt1Test, DestinationsThatCannotBeOpened) {
    // Opening a pipe for writing normally blocks until a reader comes, and none does here. The
    // sink has to refuse it without waiting, or this test would hang.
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
    // A missing directory is an error to report, not something for the sink to create.
    EXPECT_FALSE(fs::exists("/nonexistent/dir/x"));
}

TEST_F(Lpt1Test, ReadOnlyFileIsPermissionDenied) {
    fs::path path = dir_ / "readonly.prn";
    std::ofstream(path) << "x";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The superuser writes anything; act as an ordinary user for the open.
    bool dropped = false;
    // mkdtemp makes the directory with mode 0700, so it is opened up while still the superuser;
    // otherwise the ordinary user could not reach the file and the test would pass for the wrong
    // reason.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        if (seteuid(65534) != 0) GTEST_SKIP() << "cannot drop privileges";
        dropped = true;
    }
    Lpt1Sink sink(lpt1Is(path.string()));
    // The result is kept and checked after the privileges are back, so a failed expectation cannot
    // leave the process running as the other user during TearDown.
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
    // The length is beyond the usual 64 KB of a pipe, so the command must read while the sink
    // writes. The pattern repeats every 23 bytes, which no power of two is a multiple of, so a
    // lost or doubled block shifts the letters and shows.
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
    // Closing after a fault still has to wait for the command, since the file is read straight
    // afterwards.
    sink.close();
    std::string got = readFile(dir_ / "head.txt");
    EXPECT_EQ(got, text.substr(0, 100));
}

TEST_F(Lpt1Test, CommandThatFailsToStartIsADeviceFault) {
    Lpt1Sink sink(lpt1Is("|exit 3"));
    // The shell itself starts, so the open succeeds. It exits without reading, and the failure
    // shows when more is written than the pipe can hold.
    sink.open();
    std::string text(1 << 20, 'z');
    EXPECT_EQ(errorOf([&] { writeAll(sink, text); }), DeviceFault);
}

// A run ends after the form feed and the line end that follows it, not at the form feed itself.
// The CR LF opening the second write therefore belongs to the first job, and "two" starts the
// next.
TEST_F(Lpt1Test, EachPageEjectEndsARunOfTheCommand) {
    // Every run appends its input, then a marker, to one file: the runs show in it.
    Lpt1Sink sink(lpt1Is("|cat >> jobs.txt; echo '[end]' >> jobs.txt"));
    sink.open();
    // An eject split across writes, and two in one write.
    writeAll(sink, "one\x0c");
    writeAll(sink, "\r\ntwo\x0c\r\nthree\x0c\r\nfour");
    // Three runs ended; the fourth has not, though its command may have copied some of it.
    const std::string ended = "one\x0c\r\n[end]\ntwo\x0c\r\n[end]\nthree\x0c\r\n[end]\n";
    const std::string sofar = readFile(dir_ / "jobs.txt");
    // Reading before close works because a write that completes an eject waits for that run to
    // end. This has to be an assertion: with a shorter file the substr below would throw.
    ASSERT_EQ(sofar.substr(0, ended.size()), ended);
    // The last job may have copied anything from nothing to all of "four" by now, so each prefix
    // of it is accepted.
    EXPECT_TRUE(std::string_view("four").starts_with(sofar.substr(ended.size())))
        << testing::PrintToString(sofar);
    sink.close();
    // The marker follows "four" directly because that job's input had no line end; close adds
    // none.
    EXPECT_EQ(readFile(dir_ / "jobs.txt"),
              "one\x0c\r\n[end]\ntwo\x0c\r\n[end]\nthree\x0c\r\n[end]\nfour[end]\n");
}

TEST_F(Lpt1Test, CommandThatFailsIsADeviceFaultAtThePageEjectWithWhatItSaid) {
    // The expected detail is the setting, how the command ended, then its own lines. In the second
    // case the tab becomes "?" and each LF becomes CR LF, so "first\tline\nsecond\n" is shown as
    // "first?line\r\nsecond\r\n". In the third, $$ is the shell's own process number, so the shell
    // itself ends by the signal.
    const struct {
        const char* command;
        std::string said;
    } cases[] = {
        {"|cat > /dev/null; exit 1", "|cat > /dev/null; exit 1: exit status 1\r\n"},
        {"|cat > /dev/null; printf 'first\\tline\\nsecond\\n' >&2; exit 2",
         "|cat > /dev/null; printf 'first\\tline\\nsecond\\n' >&2; exit 2: exit status 2\r\n"
         "first?line\r\nsecond\r\n"},
        {"|cat > /dev/null; kill -9 $$", "|cat > /dev/null; kill -9 $$: ended by signal 9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Lpt1Sink sink(lpt1Is(c.command));
        sink.open();
        writeAll(sink, "report");  // nothing is known until the job ends
        // The write with the eject waits for the exit status, so the failure falls on the
        // statement that finished the page.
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

TEST_F(Lpt1Test, ACommandThatPausesWithinTheTimeOutPrintsEverything) {
    // Seconds, not tenths: a second's pause before the command reads is well within three.
    Lpt1Sink sink(settings({{"LPT1", "|sleep 1; cat > slow.txt"}, {"LPT1_TIMEOUT", "3"}}));
    sink.open();
    // More than the usual pipe holds, so the write really blocks until cat starts reading after
    // the pause. A shorter text would fit in the pipe and never test the wait.
    const std::string text(100000, 'x');
    EXPECT_EQ(errorOf([&] { writeAll(sink, text); }), 0);
    sink.close();
    EXPECT_EQ(readFile(dir_ / "slow.txt").size(), text.size());
}

TEST_F(Lpt1Test, JobNotDoneWithinTheTimeOutAfterItsPageEjectIsADeviceTimeout) {
    // The command takes the whole report but does not end: the job is not taken as printed.
    Lpt1Sink sink(settings(
        {{"LPT1", "|cat > /dev/null; echo still busy >&2; exec sleep 3"}, {"LPT1_TIMEOUT", "1"}}));
    // With exec, sleep takes the place of the shell, so the job stays a single process. Left alone
    // it would end with status 0 after three seconds; the limit of one second is what makes it
    // fail.
    sink.open();
    writeAll(sink, "report");
    EXPECT_EQ(errorOf([&] { writeAll(sink, "\x0c\r\n"); }), DeviceTimeout);
    // Lines the command wrote before the limit are reported although it has not ended.
    EXPECT_EQ(sink.failureDetail(),
              "|cat > /dev/null; echo still busy >&2; exec sleep 3: still running 1 second after "
              "its page eject (LPT1_TIMEOUT)\r\nstill busy\r\n");
    sink.close();
}

TEST_F(Lpt1Test, LongOutputIsCutToAFewLines) {
    Lpt1Sink sink(lpt1Is("|cat > /dev/null; seq 1 1000; exit 1"));
    sink.open();
    // An eject with no text before it still makes a job. Standard output is gathered as well as
    // standard error, and of the 1000 lines the first five are kept.
    EXPECT_EQ(errorOf([&] { writeAll(sink, "\x0c\r\n"); }), DeviceFault);
    EXPECT_EQ(sink.failureDetail(),
              "|cat > /dev/null; seq 1 1000; exit 1: exit status 1\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
    sink.close();
}

TEST_F(Lpt1Test, CommandRunsInTheCurrentDirectoryWithTheSettingAsIs) {
    // Quotes, redirections and variables belong to the shell; the setting is passed untouched.
    Lpt1Sink sink(lpt1Is("|tr a-z A-Z > 'with space.txt'; echo \"$0\" > shell.txt"));
    sink.open();
    writeAll(sink, "abc\r\n");
    sink.close();
    EXPECT_EQ(readFile(dir_ / "with space.txt"), "ABC\r\n");
    // $0 is the name the shell was started under, so this shows which shell runs the command. The
    // quotes and the space in the other file name show that the setting was not split or rewritten
    // on the way.
    EXPECT_EQ(readFile(dir_ / "shell.txt"), "/bin/sh\n");
}

TEST_F(Lpt1Test, ReasonLineNamesTheDestinationAndWhatTheSystemSaid) {
    struct Case {
        std::string setting;
        // Tells where the failure is expected. A sink that failed to open must not count as open,
        // while one that failed in a write stays open until it is closed.
        bool atOpen;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent/x", true, DeviceUnavailable,
         "/nonexistent/x: No such file or directory\r\n"},
        {"/dev/full", false, OutOfPaper, "/dev/full: No space left on device\r\n"},
        {dir_.string(), true, DeviceUnavailable,
         dir_.string() + ": not a file or a character device\r\n"},
        {"|", true, DeviceUnavailable, "|: no print command after |\r\n"},
        // Shown as the command's own lines are: no control reaches the terminal.
        {"/nonexistent/\x1b]2;owned\x07", true, DeviceUnavailable,
         "/nonexistent/?]2;owned?: No such file or directory\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Lpt1Sink sink(lpt1Is(c.setting));
        int error = errorOf([&] {
            sink.open();
            writeAll(sink, "line\r\n");
        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sink.isOpen(), !c.atOpen);
        // In the last case the escape and bell bytes become "?" and the printable "]2;owned"
        // between them stays, so the terminal shows text and does not act on a control sequence.
        EXPECT_EQ(sink.failureDetail(), c.reason);
    }
}

TEST_F(Lpt1Test, PagesAreCountedByTheirEjectAndOnlyWhatStayed) {
    struct Case {
        std::vector<std::string_view> writes;
        uint64_t bytes;
        unsigned pages;
    };
    // Bytes count everything written, line ends and ejects included: "picks" with CR LF is 7 and
    // the eject with its CR LF is 3, giving 10. In the fourth case 8 and 4 give 12 bytes, and
    // "half" makes the second page.
    const Case cases[] = {
        {{}, 0, 0},
        {{"picks\r\n", "\x0c\r\n"}, 10, 1},
        {{"one\r\n\x0c\r\n", "two\r\n\x0c\r\n"}, 16, 2},
        // A page cut short without its eject still counts; line ends after an eject do not.
        {{"one\r\n\x0c\r\n", "half"}, 12, 2},
        {{"one\x0c\r\n", "\r\n"}, 8, 1},
        // An eject split across writes is one.
        {{"one\x0c", "\r", "\n"}, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The default file is appended to, so without this the size check would include the bytes
        // of the case before.
        fs::remove(dir_ / "lpt1.prn");
        Lpt1Sink sink(lpt1Is(std::nullopt));
        EXPECT_EQ(sink.figures().destination, "") << "nothing opened, nothing named";
        sink.open();
        for (auto w : c.writes) writeAll(sink, w);
        const PrintedFigures f = sink.figures();
        EXPECT_EQ(f.destination, "lpt1.prn");
        EXPECT_TRUE(f.file);
        EXPECT_EQ(f.bytes, c.bytes);
        EXPECT_EQ(f.pages, c.pages);
        EXPECT_EQ(fs::file_size(dir_ / "lpt1.prn"), c.bytes);
        EXPECT_FALSE(f.stoppedByReserve);
    }
    // A device is not a file the bytes are added to.
    Lpt1Sink device(lpt1Is("/dev/null"));
    device.open();
    writeAll(device, "x\x0c\r\n");
    EXPECT_FALSE(device.figures().file);
    // Pages are counted from the bytes sent, so a device has them too although it keeps nothing.
    EXPECT_EQ(device.figures().pages, 1u);
}

TEST_F(Lpt1Test, FailedJobsAreCountedAsFailed) {
    // Two jobs: the first prints, the second fails at its page eject, a third fails at close.
    Lpt1Sink sink(lpt1Is("|read first; cat > /dev/null; [ \"$first\" != bad ]"));
    sink.open();
    writeAll(sink, "good\n\x0c\r\n");
    EXPECT_EQ(errorOf([&] { writeAll(sink, "bad\n\x0c\r\n"); }), DeviceFault);
    // The sink goes on with a new job after a failed one. This job has no eject, so its failure
    // comes out at close, which must count it without throwing.
    writeAll(sink, "bad\n");
    sink.close();
    const PrintedFigures f = sink.figures();
    // Two pages come from the ejects and the third from the text left without one.
    EXPECT_EQ(f.pages, 3u);
    EXPECT_EQ(f.failedJobs, 2u);
    EXPECT_FALSE(f.file);
}

// Lines of one length, numbered, so a file can be checked to end on a whole one.
std::string numberedLines(int from, int count) {
    std::string text;
    char line[64];
    for (int i = from; i < from + count; ++i) {
        // The number is padded to eight digits, so a record is 42 bytes long for the whole range
        // used here. Checking a file by its size depends on that.
        std::snprintf(line, sizeof line, "record %08d of a log that must parse\r\n", i);
        text += line;
    }
    return text;
}

// Every line of the file whole and in order.
void expectWholeRecords(const std::string& file) {
    // The expected text is built again from record 0, so a gap, a repeat or a wrong order shows as
    // well as a torn end. The file must therefore have been new when the writing began.
    ASSERT_FALSE(file.empty());
    const std::string one = numberedLines(0, 1);
    ASSERT_EQ(file.size() % one.size(), 0u) << "a torn record at the end";
    EXPECT_EQ(file, numberedLines(0, static_cast<int>(file.size() / one.size())));
}

// Writes gathered lines (as the printer channel delivers them) until the printer fails.
int writeUntilFailure(Lpt1Sink& sink, int linesPerWrite = 23) {
    // By default a write is 23 records, or 966 bytes. Nothing is written again after a failure, so
    // the file stays an unbroken start of the sequence. If the printer never fails, the count
    // stops the loop and the 0 returned does not match the error the caller expects.
    for (int from = 0; from < 10'000'000; from += linesPerWrite) {
        const std::string text = numberedLines(from, linesPerWrite);
        int error = errorOf([&] { writeAll(sink, text); });
        if (error != 0) return error;
    }
    return 0;
}

TEST_F(Lpt1Test, ReserveStopsTheFileBeforeTheFileSystemRunsLow) {
    // Declared before the sink, so the sink and its open file are gone by the time the small file
    // system is destroyed.
    testsupport::SmallFileSystem small(dir_.string(), "4m");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const std::string path = small.path() + "/log.prn";
    Lpt1Sink sink(settings({{"LPT1", path}, {"LPT1_RESERVE", "1M"}}));
    sink.open();
    EXPECT_EQ(writeUntilFailure(sink), OutOfPaper);
    // Measured while the sink is still open, as the reserve has to hold at the moment of the stop
    // and not just after a clean-up.
    EXPECT_GE(small.freeBytes(), 1u << 20);
    EXPECT_EQ(sink.failureDetail(),
              path + ": 1.0 MB free-space reserve reached (LPT1_RESERVE)\r\n");
    const PrintedFigures f = sink.figures();
    EXPECT_TRUE(f.stoppedByReserve);
    EXPECT_EQ(f.reserve, 1u << 20);
    sink.close();
    const std::string file = readFile(path);
    // The figures were taken before close, so closing may neither add bytes nor take any away.
    EXPECT_EQ(f.bytes, file.size());
    // Most of the room was used: the reserve is not kept many times over.
    EXPECT_GT(file.size(), 2u << 20);
    expectWholeRecords(file);
}

TEST_F(Lpt1Test, WritersSideBySideOnOneFileSystemKeepTheReserve) {
    // Programs logging to one file system by turns: what each writes between its looks at the
    // free space leaves room for what the others write meanwhile.
    testsupport::SmallFileSystem small(dir_.string(), "64m");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const uint64_t reserve = 8u << 20;
    for (int writers : {2, 4}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        // Held by pointer, so that growth of the vector never needs to move an open sink.
        std::vector<std::unique_ptr<Lpt1Sink>> sinks;
        std::vector<bool> stopped(writers, false);
        for (int i = 0; i < writers; ++i) {
            const std::string path = small.path() + "/log" + std::to_string(i) + ".prn";
            fs::remove(path);
            sinks.push_back(
                std::make_unique<Lpt1Sink>(settings({{"LPT1", path}, {"LPT1_RESERVE", "8M"}})));
            sinks.back()->open();
        }
        const std::string text = numberedLines(0, 1000);  // some 30 KB a turn
        uint64_t leastFree = small.freeBytes();
        // A stopped writer keeps its file and stays open while the others go on, so the space it
        // used is not given back. The round ends when all of them have stopped.
        for (int left = writers; left > 0;) {
            for (int i = 0; i < writers; ++i) {
                if (stopped[i]) continue;
                if (errorOf([&] { writeAll(*sinks[i], text); }) != 0) {
                    // The stop must come from the reserve; a file system that is really full would
                    // give the same error number.
                    EXPECT_TRUE(sinks[i]->figures().stoppedByReserve) << i;
                    stopped[i] = true;
                    --left;
                }
                // Looked at after each single turn, so a dip below the reserve is caught even if
                // space came back later.
                leastFree = std::min(leastFree, small.freeBytes());
            }
        }
        EXPECT_GE(leastFree, reserve);
        // Most of the room above the reserve was used.
        EXPECT_LT(leastFree, reserve + (8u << 20));
        // Close before removing, as the space of a deleted file is not freed while it is open, and
        // the round of four writers needs an empty file system.
        for (auto& sink : sinks) sink->close();
        for (int i = 0; i < writers; ++i)
            fs::remove(small.path() + "/log" + std::to_string(i) + ".prn");
    }
}

TEST_F(Lpt1Test, DefaultReserveIsFivePercentOfASmallFileSystem) {
    testsupport::SmallFileSystem small(dir_.string(), "4m");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const std::string path = small.path() + "/log.prn";
    for (const char* unsetOrEmpty : {"unset", ""}) {
        SCOPED_TRACE(unsetOrEmpty);
        fs::remove(path);
        // A variable that is not set and one that is set but empty take different ways through the
        // lookup and must end in the same default.
        Lpt1Sink sink(std::string(unsetOrEmpty) == "unset"
                          ? settings({{"LPT1", path}})
                          : settings({{"LPT1", path}, {"LPT1_RESERVE", unsetOrEmpty}}));
        sink.open();
        EXPECT_EQ(writeUntilFailure(sink), OutOfPaper);
        // The comparison is exact, so the rounding matters: the size is divided first. For 4194304
        // bytes that is 41943 times 5, or 209715.
        EXPECT_EQ(sink.figures().reserve, small.sizeBytes() / 100 * 5);
        EXPECT_GE(small.freeBytes(), small.sizeBytes() / 100 * 5);
        EXPECT_TRUE(sink.figures().stoppedByReserve);
        sink.close();
        expectWholeRecords(readFile(path));
    }
}

TEST_F(Lpt1Test, AFileSystemAlreadyBelowTheReserveRefusesEvenAShortReport) {
    testsupport::SmallFileSystem small(dir_.string(), "1m");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const std::string path = small.path() + "/log.prn";
    // The reserve is larger than the whole file system, so the free space must be looked at before
    // the first write, however short. The open itself still succeeds.
    Lpt1Sink sink(settings({{"LPT1", path}, {"LPT1_RESERVE", "2M"}}));
    sink.open();
    EXPECT_EQ(errorOf([&] { writeAll(sink, "short\r\n"); }), OutOfPaper);
    EXPECT_EQ(sink.failureDetail(),
              path + ": 2.0 MB free-space reserve reached (LPT1_RESERVE)\r\n");
    EXPECT_EQ(sink.figures().bytes, 0u);
    EXPECT_TRUE(sink.figures().stoppedByReserve);
    sink.close();
    EXPECT_EQ(readFile(path), "");
}

TEST_F(Lpt1Test, AFullFileSystemIsOutOfPaperAndTheTornRecordIsCutBack) {
    testsupport::SmallFileSystem small(dir_.string(), "256k");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const std::string path = small.path() + "/log.prn";
    // Writes of several lines whose ends do not meet the file system's blocks: the last one is
    // taken in part.
    for (int linesPerWrite : {1, 23}) {
        SCOPED_TRACE(linesPerWrite);
        fs::remove(path);
        // A reserve of 0 turns the stop off, so the writes run into the real end of the space.
        Lpt1Sink sink(settings({{"LPT1", path}, {"LPT1_RESERVE", "0"}}));
        sink.open();
        EXPECT_EQ(writeUntilFailure(sink, linesPerWrite), OutOfPaper);
        EXPECT_EQ(sink.failureDetail(), path + ": No space left on device\r\n");
        EXPECT_FALSE(sink.figures().stoppedByReserve);
        // The count is taken after the failure and has to agree with the file once the torn record
        // is cut off, not with the bytes the system first accepted.
        const uint64_t bytes = sink.figures().bytes;
        sink.close();
        const std::string file = readFile(path);
        EXPECT_EQ(bytes, file.size());
        EXPECT_GT(file.size(), 128u << 10);
        expectWholeRecords(file);
    }
}

TEST_F(Lpt1Test, TheFileSizeLimitIsOutOfPaperAndTheTornRecordIsCutBack) {
    // In a child of its own: the limit and the ignored signal (as the host sets it) stay there.
    const std::string path = (dir_ / "log.prn").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit would otherwise end the process by this signal. Ignored, the write
        // fails with "File too large".
        signal(SIGXFSZ, SIG_IGN);
        // The limit falls inside a record: 103 writes of 966 bytes make 99498, and the 502 bytes
        // left hold eleven more records and 40 bytes of a twelfth.
        struct rlimit limit {
            100'000, 100'000
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        Lpt1Sink sink(settings({{"LPT1", path}, {"LPT1_RESERVE", "0"}}));
        sink.open();
        const bool outOfPaper = writeUntilFailure(sink) == OutOfPaper;
        const bool reason = sink.failureDetail() == path + ": File too large\r\n";
        // The child's expectations would not reach the parent, so the outcome travels as the exit
        // status: 0 for right, 1 for wrong, 2 for a limit that could not be set. _exit skips the
        // destructors and the test framework's own ending, so the file must already be complete
        // without a close.
        _exit(outOfPaper && reason ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "Out of paper with the reason line";
    const std::string file = readFile(path);
    EXPECT_GT(file.size(), 90'000u);
    expectWholeRecords(file);
}

TEST_F(Lpt1Test, DevicesAndCommandsKeepNoReserve) {
    for (const char* destination : {"/dev/null", "|cat > /dev/null"}) {
        SCOPED_TRACE(destination);
        // A reserve no file system here could keep.
        Lpt1Sink sink(settings({{"LPT1", destination}, {"LPT1_RESERVE", "1048576G"}}));
        sink.open();
        // The same reserve on a file would refuse the first byte. Here it has no effect, as what
        // is sent uses no room on a file system.
        EXPECT_EQ(errorOf([&] { writeAll(sink, numberedLines(0, 100)); }), 0);
        EXPECT_FALSE(sink.figures().stoppedByReserve);
        sink.close();
    }
}

// A destination that takes its first bytes, then fails as the device reports it.
class FailingDestination : public ByteSink {
public:
    std::optional<PrinterFailure> openFails;
    // Thrown once a write brings more than there is room for. Left empty, the surplus is dropped
    // without an error.
    std::optional<PrinterFailure> writeFails;
    // The limit counts over all writes together, so a test can place the failure at an exact byte
    // however the text is divided into writes.
    size_t takes = 0;
    std::string bytes;

    void open() override {
        if (openFails) throw *openFails;
    }
    void write(const uint8_t* data, size_t n) override {
        // Taking the smaller value first keeps the unsigned subtraction from going below zero.
        const size_t room = takes - std::min(takes, bytes.size());
        const size_t taken = std::min(room, n);
        bytes.append(reinterpret_cast<const char*>(data), taken);
        // The bytes that fit are stored before the throw, as a device that takes part of a write
        // would do, and delivered() then tells how far it got.
        if (taken < n && writeFails) throw *writeFails;
    }
    void close() override {}
    uint64_t delivered() const override { return bytes.size(); }
};

class FailingPrinterHost : public FakeHost {
public:
    FailingDestination destination;
    // The destination lives in the host, so a test can set its failure beforehand and read what it
    // took after the program has ended.
    ByteSink& printer() override { return destination; }
};

// What the user sees when the destination fails so: the report on standard output (its first
// line), and what the destination took.
struct Seen {
    std::string report;
    std::string taken;
};

Seen runPrintingTwoLines(FailingPrinterHost& host, Loc& failingSite) {
    host.typeWhenWaiting("k");
    runProgram(host, "DRAWRUN", [&] {
        usePrinter();
        printString("first", LineEnd);
        // The location is taken once and handed to printString, so the expected address is exactly
        // the one the failing statement carries.
        const Loc second = Loc::current();
        // Stored before printing, because the failure leaves this function body and nothing after
        // it would run.
        failingSite = second;
        usePrinter();
        printString("second", LineEnd, second);
        pollKey();
    });
    // The report begins with CR LF, so the search starts at offset 2 to find the end of the line
    // itself; the 2 added keeps that line end in the result.
    return {host.out.substr(0, host.out.find("\r\n", 2) + 2), host.destination.bytes};
}

std::string reportAt(const std::string& message, const Loc& site) {
    // The two spaces before "at address" are part of the text, which is compared exactly.
    return "\r\n" + message + " in module DRAWRUN  at address " + siteAddress(site) + "\r\n";
}

TEST(Lpt1Reports, AWriteFailureIsReportedAtTheStatementWhoseByteFailed) {
    using What = PrinterFailure::What;
    struct Case {
        PrinterFailure failure;
        const char* report;
    };
    // The errno values go through writeFailure, which sorts them into kinds; the last four name a
    // kind directly. Together they tie both steps to the message shown.
    const Case cases[] = {
        {writeFailure(ENOSPC), "Out of paper"},
        {writeFailure(EDQUOT), "Out of paper"},
        {writeFailure(EFBIG), "Out of paper"},
        {writeFailure(EPIPE), "Device fault"},
        {writeFailure(EAGAIN), "Device timeout"},
        {writeFailure(EWOULDBLOCK), "Device timeout"},
        {writeFailure(ETIMEDOUT), "Device timeout"},
        {writeFailure(EACCES), "Permission denied"},
        {writeFailure(EPERM), "Permission denied"},
        {writeFailure(EROFS), "Permission denied"},
        {writeFailure(EIO), "Device I/O error"},
        {writeFailure(EBADF), "Device I/O error"},
        {{What::NoPaper}, "Out of paper"},
        {{What::TimedOut}, "Device timeout"},
        {{What::Fault}, "Device fault"},
        {{What::Unavailable}, "Device unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        SCOPED_TRACE(static_cast<int>(c.failure.what));
        FailingPrinterHost host;
        host.destination.takes = 9;  // "first", 13 10, and "se" of the second line
        host.destination.writeFails = c.failure;
        Loc site;
        const Seen seen = runPrintingTwoLines(host, site);
        EXPECT_EQ(seen.report, reportAt(c.report, site));
        // The tenth byte, the "c" of "second", is the first one refused. The report must therefore
        // name the second statement, even if both lines reached the destination in one write.
        EXPECT_EQ(seen.taken, "first\r\nse");
    }
}

TEST(Lpt1Reports, AnOpenFailureIsReportedAtTheFirstPrinterStatement) {
    using What = PrinterFailure::What;
    struct Case {
        PrinterFailure failure;
        const char* report;
    };
    // An open sorts errno values its own way: the three that mean a lack of rights give
    // "Permission denied", and the rest, from a missing path to a busy device, give "Device
    // unavailable".
    const Case cases[] = {
        {openFailure(EACCES), "Permission denied"},
        {openFailure(EPERM), "Permission denied"},
        {openFailure(EROFS), "Permission denied"},
        {openFailure(ENOENT), "Device unavailable"},
        {openFailure(ENOTDIR), "Device unavailable"},
        {openFailure(ENXIO), "Device unavailable"},
        {openFailure(EBUSY), "Device unavailable"},
        {openFailure(EISDIR), "Device unavailable"},
        {{What::PermissionDenied}, "Permission denied"},
        {{What::Unavailable}, "Device unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        SCOPED_TRACE(static_cast<int>(c.failure.what));
        FailingPrinterHost host;
        host.destination.openFails = c.failure;
        host.typeWhenWaiting("k");
        Loc site;
        bool printed = false;
        runProgram(host, "DRAWRUN", [&] {
            const Loc first = Loc::current();
            site = first;
            usePrinter();
            printString("first", LineEnd, first);
            // Reached only if printString returns, so it shows that the failure ended the program
            // at that statement and not at a later one.
            printed = true;
        });
        EXPECT_FALSE(printed);
        EXPECT_EQ(host.out.substr(0, host.out.find("\r\n", 2) + 2), reportAt(c.report, site));
        EXPECT_EQ(host.destination.bytes, "");
    }
}

TEST(Lpt1Reports, ACtrlCWhileTheDestinationWaitsBreaksTheProgram) {
    FailingPrinterHost host;
    host.destination.takes = 3;
    host.destination.writeFails = PrinterFailure{PrinterFailure::What::Break};
    Loc site;
    // The returned report is not used, as a break prints no error line. With room for 3 bytes the
    // wait is broken inside the first statement, after "fir".
    runPrintingTwoLines(host, site);
    EXPECT_NE(host.out.find("*Break*"), std::string::npos) << host.out;
    EXPECT_EQ(host.out.find(" in module "), std::string::npos) << host.out;
    EXPECT_EQ(host.destination.bytes, "fir");
}

}  // namespace
}  // namespace rt::host
