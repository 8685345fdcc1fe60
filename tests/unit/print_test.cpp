// Print statements over a recording channel: number texts, the fit rule, zones, tab, the
// empty item and the return to the screen at the end of a statement.
#include "runtime/core/print.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rt {
namespace {

// A width-80 channel that records what it is sent. An explicit line end is written as '\n'.
// Screen-like: a character sent at column 80 first wraps (recorded as '/'). Printer-like: the
// channel breaks the line by itself after the 80th character (also '/').
class FakeChannel : public PrintChannel {
public:
    // ScreenLike can rest at column 80 with the line full but not yet broken. PrinterLike can't:
    // it goes back to 0 as soon as the 80th character is in.
    enum Mode { ScreenLike, PrinterLike };
    explicit FakeChannel(Mode mode = ScreenLike, int width = 80) : mode_(mode), width_(width) {}

    int column() const override { return column_; }
    int width() const override { return width_; }
    // Counts explicit line ends only. The channel's own breaks go to out as '/' and leave lineEnds
    // alone, so a test can tell who ended the line.
    void lineEnd() override {
        out += '\n';
        column_ = 0;
        ++lineEnds;
    }
    void putChar(uint8_t c) override {
        // Counts direct calls only. putText and putBlanks go to put() instead, so a count of zero
        // proves that the formatter sent its output as whole runs.
        ++putCharCalls;
        put(c);
    }
    void putText(std::string_view text) override {
        for (char c : text) put(static_cast<uint8_t>(c));
    }
    void putBlanks(int n) override {
        for (int i = 0; i < n; ++i) put(' ');
    }
    // Notes how many characters had been recorded at the time of the flush, which shows what was
    // sent before it.
    void flush() override { flushedAt.push_back(out.size()); }

    // Moves the column without recording output. The argument is 0-based, and 80 stands for a full
    // line that has not wrapped yet.
    void setColumn(int c) { column_ = c; }

    std::string out;
    int lineEnds = 0;
    int putCharCalls = 0;
    std::vector<size_t> flushedAt;

private:
    // The two modes differ in when they break. A character sent at column 79 of 80 leaves the
    // screen at column 80, and only the next one wraps. The printer adds '/' at once and is back
    // at column 0.
    void put(uint8_t c) {
        if (mode_ == ScreenLike && column_ >= width_) {
            out += '/';
            column_ = 0;
        }
        out += static_cast<char>(c);
        ++column_;
        if (mode_ == PrinterLike && column_ == width_) {
            out += '/';
            column_ = 0;
        }
    }
    Mode mode_;
    int width_;
    int column_ = 0;
};

std::string blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

struct LineCase {
    const char* name;
    int startPosition;  // 1-based
    // Runs against a formatter whose channel is already at startPosition. It may make several
    // print calls, and the expected text covers them all.
    std::function<void(PrintFormatter&)> statement;
    std::string expected;
    int endColumn;  // 0-based
};

TEST(PrintFormatter, WorkedLines) {
    const LineCase cases[] = {
        {"amount line", 1,
         [](PrintFormatter& p) {
             p.printString("Amount Bet:  $", Semicolon);
             // numberText gives " 5" without a trailing blank, so ".00" follows the digit
             // directly. printInteger would put a blank between them.
             p.printString(numberText(5), Semicolon);
             p.printString(".00", Semicolon);
             // The items so far take 14 + 2 + 3 = 19 characters. Position 55 is column 54, so the
             // tab sends 54 - 19 = 35 blanks.
             p.tab(55);
             // An empty item with Semicolon must leave both the output and the column as they are.
             p.printString("", Semicolon);
             p.printString("Number of Picks:  ", Semicolon);
             p.printInteger(10, LineEnd);
         },
         "Amount Bet:  $ 5.00" + blanks(35) + "Number of Picks:   10 \n", 0},
        {"six numbers", 1,
         [](PrintFormatter& p) {
             // Each item has a blank for the sign in front and a blank behind, so two blanks
             // separate neighbouring positive numbers.
             for (int16_t v : {5, 12, 23, 34, 45, 54}) p.printInteger(v, Semicolon);
             p.printString("", LineEnd);
         },
         " 5  12  23  34  45  54 \n", 0},
        {"date and time at 24", 24,
         [](PrintFormatter& p) {
             // Position 24 is column 23, and ten characters lead to column 33. Zones start at
             // every 14th column, so the comma goes on to column 42 with 9 blanks.
             p.printString("03-07-1990", Comma);
             p.printString("12:34:57", LineEnd);
         },
         "03-07-1990" + blanks(9) + "12:34:57\n", 0},
        {"date and time at 34", 34,
         [](PrintFormatter& p) {
             // Here the date ends at column 43, just past the zone at 42, so the comma needs 13
             // blanks to reach column 56.
             p.printString("03-07-1990", Comma);
             p.printString("12:34:57", LineEnd);
         },
         "03-07-1990" + blanks(13) + "12:34:57\n", 0},
        {"number at 79 moves to the next line", 79,
         [](PrintFormatter& p) { p.printInteger(5, Semicolon); }, "\n 5 ", 3},
        {"number at 78 fills the line", 78, [](PrintFormatter& p) { p.printInteger(5, Semicolon); },
         " 5 ", 80},
        {"tab to an earlier position", 25, [](PrintFormatter& p) { p.tab(20); }, "\n" + blanks(19),
         19},
        {"81 characters at position 1", 1,
         [](PrintFormatter& p) { p.printString(std::string(81, 'x'), LineEnd); },
         std::string(80, 'x') + "/x\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel screen;
        // Positions in the table are 1-based and the channel's columns 0-based, hence the minus
        // one.
        screen.setColumn(c.startPosition - 1);
        PrintFormatter p(screen);
        c.statement(p);
        EXPECT_EQ(screen.out, c.expected);
        EXPECT_EQ(screen.column(), c.endColumn);
        // Whole runs go through putText and putBlanks.
        EXPECT_EQ(screen.putCharCalls, 0);
    }
}

TEST(NumberText, TextsAndItems) {
    struct Case {
        int64_t value;
        const char* text;
        const char* item;
    };
    // The rows include the limits of the 16, 32 and 64 bit ranges. INT64_MIN matters because its
    // magnitude does not fit in an int64_t, so simply negating it would overflow.
    const Case cases[] = {
        {5, " 5", " 5 "},
        {-12, "-12", "-12 "},
        {0, " 0", " 0 "},
        {-1, "-1", "-1 "},
        {7, " 7", " 7 "},
        {1000, " 1000", " 1000 "},
        {32767, " 32767", " 32767 "},
        {-32768, "-32768", "-32768 "},
        {2147483647, " 2147483647", " 2147483647 "},
        {-2147483648LL, "-2147483648", "-2147483648 "},
        {INT64_MAX, " 9223372036854775807", " 9223372036854775807 "},
        {INT64_MIN, "-9223372036854775808", "-9223372036854775808 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(numberText(c.value), c.text);
        // The longest item is INT64_MIN with a minus sign, 19 digits and the trailing blank, 21
        // characters in all, so 22 bytes are enough.
        char buf[22];
        int len = numberItem(c.value, buf);
        // The string is built from the returned length, so the check does not depend on a
        // terminating zero in the buffer.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.item);
    }
}

TEST(PrintFormatter, IntegerAndLongItemsUseTheItemText) {
    struct Case {
        // Chooses printLong or printInteger. Rows with false must hold a value within 16 bits,
        // because the call below narrows it to int16_t.
        bool isLong;
        int64_t value;
        const char* item;
    };
    const Case cases[] = {
        {false, 0, " 0 "},
        {false, -1, "-1 "},
        {false, -32768, "-32768 "},
        {true, -2147483648LL, "-2147483648 "},
        {true, 5000000000LL, " 5000000000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeChannel screen;
        PrintFormatter p(screen);
        if (c.isLong) {
            // The row with 5000000000 needs more than 32 bits, so it shows that printLong keeps
            // the full 64-bit value.
            p.printLong(c.value, Semicolon);
        } else {
            p.printInteger(static_cast<int16_t>(c.value), Semicolon);
        }
        EXPECT_EQ(screen.out, c.item);
    }
}

TEST(PrintFormatter, CommaMovesToTheNextWholeZone) {
    struct Case {
        int position;
        std::string expected;
        int endColumn;
    };
    // Zones start at columns 0, 14, 28, 42 and 56. Position 15 already is a zone start, so the
    // comma moves a whole zone on, to column 28. After 56 the next start would be 70, which leaves
    // only 10 columns of the 80, less than a zone, so the line ends instead.
    const Case cases[] = {
        {1, blanks(14), 14}, {14, blanks(1), 14}, {15, blanks(14), 28}, {56, blanks(1), 56},
        {57, "\n", 0},       {70, "\n", 0},       {81, "\n", 0},  // a full line ends once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        FakeChannel screen;
        screen.setColumn(c.position - 1);
        PrintFormatter p(screen);
        // The item is empty, so whatever is recorded comes from the comma alone.
        p.printString("", Comma);
        EXPECT_EQ(screen.out, c.expected);
        EXPECT_EQ(screen.column(), c.endColumn);
    }
}

TEST(PrintFormatter, CommaAfterAnItemCountsFromTheColumnAfterIt) {
    FakeChannel screen;
    PrintFormatter p(screen);
    p.printInteger(5, Comma);  // " 5 " then to position 15
    // The number leaves the channel at column 3, and 11 blanks take it to column 14, where the x
    // lands.
    p.printString("x", LineEnd);
    EXPECT_EQ(screen.out, " 5 " + blanks(11) + "x\n");
}

TEST(PrintFormatter, Tab) {
    struct Case {
        int position;
        int n;
        std::string expected;
        int endColumn;
    };
    // The target is first brought into 1 to 80: values below 1 become 1, and larger ones wrap by
    // the width, so 100 becomes 20. Only then is it compared with the current position. A later
    // target is reached with blanks, an equal one sends nothing, and an earlier one needs a line
    // end first.
    const Case cases[] = {
        {1, 0, "", 0},                    // tab(0) is position 1
        {10, 0, "\n", 0},                 // ... which lies before position 10
        {1, -5, "", 0},                   // negative targets go to position 1 too
        {1, 1, "", 0},                    //
        {1, 81, "", 0},                   // 81 wraps to position 1: nothing at position 1
        {5, 81, "\n", 0},                 // elsewhere the line ends
        {1, 100, blanks(19), 19},         // 100 goes to position 20
        {30, 30, "", 29},                 // the current position sends nothing
        {10, 30, blanks(20), 29},         // forward: blanks only
        {25, 20, "\n" + blanks(19), 19},  // earlier: line end, then blanks
        {81, 80, "\n" + blanks(79), 79},  // from a full line
        {9, -32768, "\n", 0},             // the lowest position goes to position 1 too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " tab " << c.n);
        FakeChannel screen;
        // Position 81 sets column 80, the full line that has not wrapped, so a tab to 80 from
        // there counts as going back.
        screen.setColumn(c.position - 1);
        PrintFormatter p(screen);
        p.tab(c.n);
        EXPECT_EQ(screen.out, c.expected);
        EXPECT_EQ(screen.column(), c.endColumn);
    }
}

TEST(PrintFormatter, FitRule) {
    struct Case {
        const char* name;
        int width;
        int position;
        size_t length;
        bool lineEndFirst;
    };
    // An item fits when column plus length is at most the width: 70 + 10 = 80 fits, 71 + 10 = 81
    // does not. At column 0 a line end would gain no room, so a longer item starts right there and
    // the channel wraps it.
    const Case cases[] = {
        {"exact fit", 80, 71, 10, false},
        {"one character more", 80, 72, 10, true},
        {"longer than the line at position 1", 80, 1, 81, false},
        {"longer than the line elsewhere", 80, 2, 81, true},
        {"256 characters at position 1", 80, 1, 256, false},
        {"full line", 80, 81, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel ch(FakeChannel::ScreenLike, c.width);
        ch.setColumn(c.position - 1);
        PrintFormatter p(ch);
        p.printString(std::string(c.length, 'a'), Semicolon);
        // The 256 character row wraps inside the channel, which records '/' but leaves lineEnds at
        // 0. Only the formatter's own decision is counted.
        EXPECT_EQ(ch.lineEnds, c.lineEndFirst ? 1 : 0);
        // front() needs a non-empty string, so the lengths in the table must stay above zero.
        EXPECT_EQ(ch.out.front() == '\n', c.lineEndFirst);
    }
}

TEST(PrintFormatter, EmptyTextItemOnAFullLine) {
    struct Case {
        const char* name;
        PrintSep separator;
        std::string out;
        int column;
    };
    const Case cases[] = {
        {"Semicolon changes nothing", Semicolon, "", 80},
        {"LineEnd is one line end", LineEnd, "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel screen;
        // With length 0 the fit rule sees 80 + 0 = 80 and ends no line. LineEnd must therefore
        // give one line end here, not two.
        screen.setColumn(80);
        PrintFormatter p(screen);
        p.printString("", c.separator);
        EXPECT_EQ(screen.out, c.out);
        EXPECT_EQ(screen.column(), c.column);
    }
}

TEST(PrintFormatter, NextItemAfterAFullLineStartsOnTheNextLineOnce) {
    for (auto mode : {FakeChannel::ScreenLike, FakeChannel::PrinterLike}) {
        SCOPED_TRACE(mode == FakeChannel::ScreenLike ? "screen" : "printer");
        FakeChannel ch(mode);
        // From column 77 the three characters of " 5 " fill the line exactly. The screen then
        // rests at 80, where " 6 " does not fit, while the printer is already at 0, where it does.
        ch.setColumn(77);
        PrintFormatter p(ch);
        p.printInteger(5, Semicolon);
        p.printInteger(6, Semicolon);
        // The screen needs the line end; the printer already broke the line itself.
        EXPECT_EQ(ch.out, mode == FakeChannel::ScreenLike ? " 5 \n 6 " : " 5 / 6 ");
        EXPECT_EQ(ch.column(), 3);
    }
}

TEST(PrintFormatter, StatementEndReturnsToTheScreen) {
    FakeChannel screen;
    FakeChannel printer(FakeChannel::PrinterLike);
    PrintFormatter p(screen);

    p.use(printer);
    p.printString("A", LineEnd);
    // LineEnd finished the printer's statement above, so this item goes to the screen without
    // another call.
    p.printString("B", Semicolon);
    EXPECT_EQ(&p.current(), &screen);

    p.use(printer);
    p.printString("C", Semicolon);
    p.printInteger(7, Semicolon);
    EXPECT_EQ(&p.current(), &printer);
    // Semicolon leaves the statement open and the printer current, so the return to the screen has
    // to be asked for.
    p.endStatement();
    p.printString("D", Semicolon);

    EXPECT_EQ(printer.out, "A\nC 7 ");
    EXPECT_EQ(printer.column(), 4);  // kept for the printer's next statement
    EXPECT_EQ(screen.out, "BD");
}

TEST(PrintFormatter, FlushesTheCurrentChannelAfterEveryItemAndTab) {
    FakeChannel screen;
    FakeChannel printer(FakeChannel::PrinterLike);
    PrintFormatter p(screen);
    p.use(printer);
    p.printString("AB", Semicolon);
    p.tab(10);
    p.printInteger(3, Comma);
    p.printString("", LineEnd);
    // Each flush comes after all of its item's bytes, the line end included.
    EXPECT_EQ(printer.flushedAt, (std::vector<size_t>{2, 9, 9 + 3 + 2, 9 + 3 + 2 + 1}));
    EXPECT_TRUE(screen.flushedAt.empty());
    p.printString("x", Semicolon);
    EXPECT_EQ(screen.flushedAt, std::vector<size_t>{1});
}

}  // namespace
}  // namespace rt
