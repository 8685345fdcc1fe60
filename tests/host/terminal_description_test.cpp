// What the front door learns of the terminal before it takes it: the terminfo look-up, and the
// tally of what the printer took for the closing line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/host/printed.h"
#include "runtime/host/terminfo.h"

namespace rt::host {
namespace {

// Types that every Debian system describes (ncurses-base).
TEST(TerminalDescription, CursorAddressingAndColoursFromTerminfo) {
    struct Case {
        const char* term;
        bool usable;
        int colours;
        std::string problem;
    };
    const std::string needs = "; numpick needs a terminal that can place the cursor";
    const Case cases[] = {
        {"xterm-256color", true, 256, ""},
        {"xterm", true, 8, ""},
        {"linux", true, 8, ""},
        {"screen", true, 8, ""},
        {"vt100", true, 0, ""},
        {"dumb", false, 0, "numpick: TERM=dumb cannot place the cursor" + needs},
        {nullptr, false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"", false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"no-such-terminal-here", false, 0,
         "numpick: TERM=no-such-terminal-here is not in the terminfo database" + needs},
    };
    for (const Case& c : cases) {
        TerminalDescription d = describeTerminal(c.term, "numpick");
        const char* label = c.term ? c.term : "(unset)";
        EXPECT_EQ(d.usable, c.usable) << label;
        EXPECT_EQ(d.colours, c.colours) << label;
        EXPECT_EQ(d.problem, c.problem) << label;
    }
}

// A sink that takes `room` bytes and then fails, like a printer that runs out of paper.
class LimitedSink : public ByteSink {
public:
    explicit LimitedSink(size_t room) : room_(room) {}
    void open() override { ++opens; }
    void write(const uint8_t* bytes, size_t n) override {
        const size_t take = std::min(n, room_ - taken_.size());
        taken_.insert(taken_.end(), bytes, bytes + take);
        if (take < n) throw RuntimeError(OutOfPaper);
    }
    void close() override { ++closes; }
    uint64_t delivered() const override { return taken_.size(); }
    int opens = 0;
    int closes = 0;

private:
    size_t room_;
    std::vector<uint8_t> taken_;
};

const std::string destinationForTest = "|lp -d office";

void send(PrintedTally& tally, std::string_view text) {
    tally.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(PrintedTally, CountsWhatTheSinkTookAndTheReportsByTheirEjects) {
    struct Case {
        std::vector<std::string_view> writes;
        uint64_t bytes;
        unsigned reports;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"picks\r\n", "\x0c\r\n"}, 10, 1},
        {{"one\r\n\x0c\r\n", "two\r\n\x0c\r\n"}, 16, 2},
        // A report cut short without its eject still counts; line ends after an eject do not.
        {{"one\r\n\x0c\r\n", "half"}, 12, 2},
        {{"one\x0c\r\n", "\r\n"}, 8, 1},
    };
    for (const Case& c : cases) {
        LimitedSink sink(1000);
        PrintedTally tally(sink, destinationForTest);
        tally.open();
        for (auto w : c.writes) send(tally, w);
        PrintedFigures f = tally.figures();
        EXPECT_EQ(f.bytes, c.bytes);
        EXPECT_EQ(f.reports, c.reports) << c.bytes;
        EXPECT_EQ(f.destination, "|lp -d office");
    }
}

TEST(PrintedTally, AFailingWriteCountsOnlyTheBytesTakenAndPassesTheErrorOn) {
    LimitedSink sink(6);
    PrintedTally tally(sink, destinationForTest);
    tally.open();
    send(tally, "ab\x0c\r\n");
    try {
        send(tally, "cd\x0c\r\n");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), OutOfPaper);
    }
    // "c" went through, the eject after it did not.
    PrintedFigures f = tally.figures();
    EXPECT_EQ(f.bytes, 6u);
    EXPECT_EQ(f.reports, 2u);
    tally.close();
    EXPECT_EQ(sink.opens, 1);
    EXPECT_EQ(sink.closes, 1);
}

TEST(PrintedTally, NothingOpenedNamesNoDestination) {
    LimitedSink sink(10);
    PrintedTally tally(sink, destinationForTest);
    EXPECT_EQ(tally.figures().destination, "");
    EXPECT_EQ(tally.figures().bytes, 0u);
}

}  // namespace
}  // namespace rt::host
