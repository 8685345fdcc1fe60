// A frame cut inside a sequence or a character by a terminal that stops reading: whoever
// writes next (a report after a drain, a signal handler's clears) is not read as its rest. The
// program runs in a child on a pseudo-terminal whose other side the test reads.
#include "runtime/host/frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <string>

#include "runtime/host/terminal.h"
#include "runtime/term/sequence_tracker.h"
#include "tests/support/temp_dir_support.h"

namespace {

using namespace rt;
using namespace rt::host;
using Clock = std::chrono::steady_clock;

// What the frames are full of, and so where the cut falls.
enum class Content { Colours, Glyphs };
// Who writes after the cut: a report after a drain (the terminal released once the drain is
// over, or while the drain waits for the rest of what was cut), or an end by a signal; or the
// terminal hangs up before the drain.
enum class Writer { ReportAfterDrain, ReportAfterRestAwaited, EndBySignal, DrainAfterHangUp };

constexpr char Report[] = "\rhello";

// Every cell its own colour and a digit (a frame mostly of SGR sequences), or the same
// colour everywhere and box drawing (a frame of three-byte UTF-8 characters); phase gives
// the other of two screens, so each frame redraws every cell.
void fill(TextScreen& screen, Content content, int phase) {
    for (int r = 1; r <= TextScreen::Rows; ++r)
        for (int c = 1; c <= TextScreen::Cols; ++c) {
            screen.locate(r, c);
            if (content == Content::Colours) {
                screen.setColor((r + c + phase) % 15 + 1, (r + 2 * c + phase) % 8);
                screen.putGlyph(static_cast<uint8_t>('0' + (r + c) % 10));
            } else {
                screen.setColor(7, 1);
                screen.putGlyph(phase % 2 ? 196 : 205);
            }
        }
}

void writeFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAll(fd, bytes.data(), bytes.size());
    close(fd);
}

// The program's side: frames until the terminal has stopped taking them with its stream
// inside what content makes (reading a little of the other side, which moves the cut, until
// it is), then the writer. What it read is written to transcriptPath, and a byte to ready
// once the terminal is the test's to read.
[[noreturn]] void runProgram(int master, int slave, Content content, Writer writer, int ready,
                             const std::string& transcriptPath) {
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0) _exit(90);
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (writer == Writer::EndBySignal) {
        installSignalHandlers();
        restoreOutputOnExit();
        if (!saveModes() || !enterRaw()) _exit(91);
    }
    const SequenceTracker::State wanted =
        content == Content::Colours ? SequenceTracker::State::Csi : SequenceTracker::State::Utf8;
    TextScreen screens[2];
    fill(screens[0], content, 0);
    fill(screens[1], content, 1);
    FrameOutput out(ColorDepth::Ansi16, "test");
    out.start();
    std::string read;
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; !(out.behind() && out.streamState() == wanted); ++i) {
        if (Clock::now() > giveUp) _exit(92);
        if (out.behind()) {
            char buf[997];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) read.append(buf, static_cast<size_t>(n));
        }
        out.present(screens[i % 2]);
    }
    writeFile(transcriptPath, read);
    if (writer == Writer::DrainAfterHangUp) {
        close(master);
        if (::write(ready, "r", 1) != 1) _exit(93);
        // Gone once the terminal reports its hang-up.
        for (;;) {
            pollfd p{1, POLLOUT, -1};
            if (poll(&p, 1, -1) > 0 && (p.revents & (POLLHUP | POLLERR))) break;
        }
        // All the time in the world for the rest: a terminal gone takes none of it.
        const auto before = Clock::now();
        out.drain(0, 60000);
        const bool atOnce = Clock::now() - before < std::chrono::seconds(2);
        _exit(!atOnce ? 96 : out.behind() ? 95 : 0);
    }
    if (writer == Writer::EndBySignal) {
        if (::write(ready, "r", 1) != 1) _exit(93);
        raise(SIGTERM);
        _exit(94);
    }
    // A report at the cursor, as the host writes one: the frames drained, then the text.
    bool restLeft = false;
    if (writer == Writer::ReportAfterDrain) {
        out.drain(0);
        if (::write(ready, "r", 1) != 1) _exit(93);
    } else {
        if (::write(ready, "r", 1) != 1) _exit(93);
        // The deadline at once, and all the time the rest needs (the test releases the
        // terminal while it waits).
        out.drain(0, 60000);
        restLeft = out.behind();
    }
    writeAll(1, Report, sizeof Report - 1);
    // The frames go on once the terminal takes them again.
    out.present(screens[0]);
    out.drain(10000);
    static constexpr char End[] = "\x1b[0m<end>";
    writeAll(1, End, sizeof End - 1);
    _exit(restLeft ? 95 : 0);
}

// The process is in a poll for room on the terminal, or in a write to it, or has already
// ended (the terminal's queue made room by itself, as the kernel moves queued bytes on late on
// a loaded machine: nothing is left to wait for). Where the system call is not to be read
// (ptrace access restricted), asleep is the nearest sign there is: past its ready signal the
// program sleeps only waiting for the terminal.
bool waitingToWriteOrEnded(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
        return true;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string text = rt::testsupport::readFile(proc + "/syscall");
    if (text.empty()) {
        const std::string stat = rt::testsupport::readFile(proc + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    }
    if (text[0] < '0' || text[0] > '9') return false;
    const long call = std::stol(text);
#ifdef SYS_poll
    if (call == SYS_poll) return true;
#endif
    return call == SYS_ppoll || call == SYS_write;
}

struct Outcome {
    std::string transcript;  // every byte the terminal got
    int status = 0;
};

Outcome run(Content content, Writer writer) {
    Outcome result;
    rt::testsupport::TempDir dir;
    const std::string path = dir.path() + "/transcript";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        runProgram(master, slave, content, writer, ready[1], path);
    }
    close(slave);
    close(ready[1]);
    char r = 0;
    const bool gotReady = ::read(ready[0], &r, 1) == 1;
    close(ready[0]);
    std::string rest;
    if (gotReady && writer == Writer::ReportAfterRestAwaited) {
        // Released once the program waits for the terminal (or has gone on to its report).
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < giveUp && !waitingToWriteOrEnded(pid)) usleep(1000);
    }
    if (gotReady && writer != Writer::DrainAfterHangUp) {
        // Released: read until the program has gone and its terminal with it.
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        char buf[4096];
        while (Clock::now() < giveUp) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            rest.append(buf, static_cast<size_t>(n));
        }
    }
    // The other side gone (a hang-up for a program still there).
    close(master);
    EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
    result.transcript = rt::testsupport::readFile(path) + rest;
    return result;
}

// The bytes as libvterm reads them: whether a cell shows the replacement character, and
// the row on which text starts at column 1, if any.
class Shown {
public:
    explicit Shown(std::string_view bytes) {
        vt_ = vterm_new(25, 80);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    ~Shown() { vterm_free(vt_); }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    bool anyReplacement() const {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if (glyph(r, c) == 0xfffd) return true;
        return false;
    }
    bool rowStartsWith(std::string_view text) const {
        for (int r = 0; r < 25; ++r) {
            size_t i = 0;
            while (i < text.size() && glyph(r, static_cast<int>(i)) == uint32_t(text[i])) ++i;
            if (i == text.size()) return true;
        }
        return false;
    }

private:
    uint32_t glyph(int row, int col) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        return cell.chars[0];
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

bool onGround(std::string_view bytes) {
    SequenceTracker t;
    t.feed(bytes);
    return t.inGround();
}

struct Case {
    const char* what;
    Content content;
};
const Case Cases[] = {
    {"cut inside a CSI", Content::Colours},
    {"cut inside a UTF-8 character", Content::Glyphs},
};

TEST(FramesCutByATerminalThatStopsReading, AReportAfterTheDrainArrivesWhole) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.content, Writer::ReportAfterDrain);
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        const std::string& t = r.transcript;
        const size_t at = t.find(Report);
        ASSERT_NE(at, std::string::npos);
        // The terminal got the rest of what was cut, and nothing of the frame after it.
        EXPECT_TRUE(onGround(std::string_view(t).substr(0, at)));
        const Shown shown(std::string_view(t).substr(0, at + sizeof Report - 1));
        EXPECT_TRUE(shown.rowStartsWith("hello"));
        EXPECT_FALSE(shown.anyReplacement());
        // The frames that follow do not send that rest again: the repaint begins anew.
        ASSERT_GT(t.size(), at + sizeof Report - 1);
        EXPECT_EQ(t[at + sizeof Report - 1], '\x1b') << testing::PrintToString(t.substr(at, 16));
        EXPECT_TRUE(t.ends_with("<end>"));
    }
}

// The terminal takes bytes again while the drain, past its deadline, waits for the rest of
// what was cut: the rest goes then, and nothing is left on its way for the next writer.
TEST(FramesCutByATerminalThatStopsReading, TheRestGoesWithinTheDrainWhenTheTerminalTakesIt) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.content, Writer::ReportAfterRestAwaited);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_NE(WEXITSTATUS(r.status), 95) << "the rest was left for the next writer";
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        const std::string& t = r.transcript;
        const size_t at = t.find(Report);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(onGround(std::string_view(t).substr(0, at)));
        EXPECT_TRUE(
            Shown(std::string_view(t).substr(0, at + sizeof Report - 1)).rowStartsWith("hello"));
        EXPECT_TRUE(t.ends_with("<end>"));
    }
}

// A terminal hung up takes nothing: the drain does not wait for the rest of what was cut, and
// nothing is kept on its way for it.
TEST(FramesCutByATerminalThatStopsReading, AHungUpTerminalIsNotWaitedFor) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.content, Writer::DrainAfterHangUp);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_NE(WEXITSTATUS(r.status), 96) << "the drain waited";
        EXPECT_NE(WEXITSTATUS(r.status), 95) << "the rest was kept";
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
    }
}

TEST(FramesCutByATerminalThatStopsReading, AnEndBySignalWritesItsClearsOnGround) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.content, Writer::EndBySignal);
        ASSERT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << r.status;
        const std::string& t = r.transcript;
        const size_t at = t.rfind(BelowTheScreen);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(onGround(std::string_view(t).substr(0, at)));
        EXPECT_TRUE(onGround(t));
        EXPECT_FALSE(Shown(t).anyReplacement());
    }
}

}  // namespace
