// The printer inside a running program: the bytes of back-to-back printer statements go out in
// one write, before the program looks at the keyboard, writes to the screen, waits, hands over
// or ends; a failure delivers the bytes before the failing one and is reported at the
// statement that printed it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drawrun/simulation.h"
#include "tests/support/program_test_support.h"

namespace {

using namespace rt;

// The host of the program running now, for the actions of the case tables.
FakeHost* g_host = nullptr;

// Publishes the host for the duration of the run, so that table actions without captures can reach
// it through g_host. The pointer is cleared afterwards because the host belongs to the calling
// test.
void runBody(FakeHost& host, const std::function<void()>& body) {
    g_host = &host;
    runProgram(host, "DRAWRUN", body);
    g_host = nullptr;
}

void printerText(std::string_view text, PrintSep sep) {
    usePrinter();
    printString(text, sep);
    // LineEnd finishes the statement by itself. After another separator the printer would stay
    // current, and the next print call of a test would go there instead of to the screen.
    if (sep != LineEnd) endStatement();
}

TEST(PrinterGathering, AWinnerLineIsOneWrite) {
    FakeHost host;
    host.printerSink.logWrites = true;
    runBody(host, [] {
        simulation::printWinnerLine({15, 4, 3, 30, 22, 36}, 4, 94);
        // The poll is what sends the gathered bytes, so each winner line ends up as one entry of
        // the write log. Without a poll between them the two lines could share a write.
        pollKey();
        simulation::printWinnerLine({40, 51, 1, 9, 13, 22}, 4, 123456789);
        pollKey();
    });
    // The six numbers take 22 columns, 9 blanks lead to column 31 and 15 more to column 49. " 94 "
    // ends at column 53, so 6 blanks bring the date to column 59.
    const std::string first = " 15  4  3  30  22  36 " + std::string(9, ' ') + " 4 " +
                              std::string(15, ' ') + " 94 " + std::string(6, ' ') +
                              "06-15-1990 12:00:00\r\n";
    // The longer amount takes 11 characters from column 49 and ends at 60, already past column 59.
    // The date therefore goes to column 59 of a new line.
    const std::string second = " 40  51  1  9  13  22 " + std::string(9, ' ') + " 4 " +
                               std::string(15, ' ') + " 123456789 \r\n" + std::string(59, ' ') +
                               "06-15-1990 12:00:00\r\n";
    // Stops the test on a wrong count, since the lines below index the log.
    ASSERT_EQ(host.printerSink.writeLog.size(), 2u);
    EXPECT_EQ(host.printerSink.writeLog[0], first);
    EXPECT_EQ(host.printerSink.writeLog[1], second);
}

TEST(PrinterGathering, DeliveredBeforeAnythingElseHappens) {
    struct Case {
        const char* what;
        std::function<void()> action;
        // False marks actions that must leave the bytes gathered, so that nearby printer
        // statements can still share one write.
        bool delivers;
    } cases[] = {
        {"key poll", [] { pollKey(); }, true},
        {"locate", [] { locate(3, 3); }, true},
        {"clear screen", [] { clearScreen(); }, true},
        {"colour", [] { setColor(2); }, true},
        {"screen item", [] { printString("s", Semicolon); }, true},
        {"screen tab", [] { tab(5); }, true},
        {"draw number", [] { printLongAt(12, 35, 7); }, true},
        {"wait", [] { idleFor(5); }, true},
        {"tone", [] { tone(440, 0.1f); }, true},
        {"hand-over",
         [] {
             // Checks the bytes at the moment the child would start. Looking only after runCommand
             // returns could not tell a delivery before the child from one after it.
             g_host->interpreter = [](const std::string&, const std::string&, const TextScreen&) {
                 EXPECT_EQ(g_host->printerSink.bytes, "abc") << "before the child runs";
                 return InterpreterEnd{};
             };
             runCommand("date");
         },
         true},
        {"line input", [] { inputString("?"); }, true},
        {"the time", [] { timeText(); }, false},
        {"a random number", [] { nextSingle(); }, false},
        {"another printer statement", [] { printerText("d", Semicolon); }, false},
    };
    for (const auto& c : cases) {
        FakeHost host;
        // Input is supplied ahead of the run for the row that reads a line.
        host.type("\r");
        std::string before, after;
        runBody(host, [&] {
            printerText("abc", Semicolon);
            // Both snapshots are taken inside the running program, because its end delivers
            // whatever is still gathered and would hide the difference.
            before = host.printerSink.bytes;
            c.action();
            after = host.printerSink.bytes;
        });
        EXPECT_EQ(before, "") << c.what << ": gathered";
        EXPECT_EQ(after, c.delivers ? "abc" : "") << c.what;
        // Only the first three bytes are compared, since the row with another printer statement
        // has a "d" behind them.
        EXPECT_EQ(host.printerSink.bytes.substr(0, 3), "abc") << c.what << ": at the end";
    }
}

TEST(PrinterGathering, EveryWayOutDeliversFirst) {
    struct Case {
        const char* what;
        void (*end)();
        const char* report;
    } cases[] = {
        {"the entry returns", [] {}, ""},
        {"endProgram", [] { endProgram(); }, ""},
        {"a run-time error", [] { locate(40, 1); }, "\r\nIllegal function call"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.typeWhenWaiting("k");
        runBody(host, [&] {
            printerText("tail", LineEnd);
            c.end();
        });
        EXPECT_EQ(host.printerSink.bytes, "tail\r\n") << c.what;
        // Compares only as much of the screen output as the report is long. For the two rows with
        // an empty report this holds whatever the screen shows.
        EXPECT_EQ(host.out.substr(0, std::string(c.report).size()), c.report) << c.what;
    }
}

// Two printer statements on lines of their own, so their sites differ.
Loc g_firstSite, g_secondSite;
void twoStatements() {
    usePrinter();
    // The assignment stores the location and also passes it on as the statement's site, so the
    // test can compute the expected address without fixed line numbers.
    printString("first", Semicolon, g_firstSite = Loc::current());
    endStatement();
    usePrinter();
    printString("second", LineEnd, g_secondSite = Loc::current());
}

TEST(PrinterGathering, AFailureDeliversTheBytesBeforeItAndNamesItsStatement) {
    struct Case {
        // Number of bytes the sink accepts before it fails. "first" takes 5 and "second" with its
        // line end 8, so 3 fails inside the first statement, 5 on the first byte of the second,
        // and 12 on the final line feed.
        size_t failAfter;
        int error;
        const char* delivered;
        bool inSecond;
    } cases[] = {
        {0, DeviceFault, "", false},
        {3, OutOfPaper, "fir", false},
        {5, DeviceTimeout, "first", true},
        {8, DeviceIOError, "firstsec", true},
        {12, PermissionDenied, "firstsecond\r", true},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.typeWhenWaiting("k");
        host.printerSink.failAfter = c.failAfter;
        host.printerSink.failError = c.error;
        // Stays false if the failure leaves pollKey as an error, which shows that the program did
        // not carry on after the poll.
        bool pastPoll = false;
        runBody(host, [&] {
            twoStatements();
            pollKey();
            pastPoll = true;
        });
        EXPECT_FALSE(pastPoll) << c.failAfter;
        EXPECT_EQ(host.printerSink.bytes, c.delivered) << c.failAfter;
        std::string expected = "\r\n" + std::string(errorText(c.error)) +
                               " in module DRAWRUN  at address " +
                               siteAddress(c.inSecond ? g_secondSite : g_firstSite) + "\r\n";
        EXPECT_EQ(host.out.substr(0, expected.size()), expected) << c.failAfter;
    }
}

TEST(PrinterGathering, ALaterErrorWaitsForThePrinterAndGivesWayToItsFailure) {
    // The printer fails while its gathered bytes go out before the report of a later error:
    // the printer's failure came first and is the one reported.
    FakeHost host;
    host.typeWhenWaiting("k");
    host.printerSink.failAfter = 2;
    host.printerSink.failError = OutOfPaper;
    runBody(host, [] {
        twoStatements();
        // No key poll comes before this error, so the printer's bytes are still gathered when it
        // is raised. Two of them get out before the sink fails inside "first".
        toInteger(1e9);
    });
    EXPECT_EQ(host.printerSink.bytes, "fi");
    std::string expected =
        "\r\nOut of paper in module DRAWRUN  at address " + siteAddress(g_firstSite) + "\r\n";
    EXPECT_EQ(host.out.substr(0, expected.size()), expected);
}

}  // namespace
