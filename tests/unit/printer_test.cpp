// The printer channel over a recording sink: the line rules, control characters, when the
// device opens, failures and the column kept across screen output.
#include "runtime/core/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/print.h"

namespace rt {
namespace {

// Records every byte and every call. Can refuse to open, or fail after a number of bytes.
class RecordingSink : public ByteSink {
public:
    void open() override {
        // Counted before the refusal, so a failed attempt to open shows up in opens as well.
        ++opens;
        if (openError != 0) raiseError(openError);
    }
    // Takes the bytes one by one, so a failing call keeps those before the failing byte, just as a
    // device may stop partway. The call itself is counted even when it raises.
    void write(const uint8_t* bytes, size_t n) override {
        ++writes;
        for (size_t i = 0; i < n; ++i) {
            // The limit applies to the total over all writes, not to a single call. A negative
            // value turns failing off.
            if (failAfter >= 0 && static_cast<long>(bytes_.size()) >= failAfter) {
                raiseError(writeError);
            }
            bytes_.push_back(static_cast<char>(bytes[i]));
        }
    }
    void close() override { ++closes; }
    // Includes the part of a failed write that was kept before the error.
    uint64_t delivered() const override { return bytes_.size(); }

    const std::string& bytes() const { return bytes_; }

    int opens = 0;
    int writes = 0;
    int closes = 0;
    int openError = 0;
    long failAfter = -1;
    int writeError = DeviceFault;

private:
    std::string bytes_;
};

// A screen stand-in with its own column, to check the printer's is independent.
class FakeScreen : public PrintChannel {
public:
    int column() const override { return column_; }
    int width() const override { return 80; }
    void lineEnd() override {
        out += '\n';
        column_ = 0;
    }
    // Has no wrap, so screen items in these tests must stay within a line. Text and blanks are
    // left to the versions of the base class.
    void putChar(uint8_t c) override {
        out += static_cast<char>(c);
        ++column_;
    }
    std::string out;

private:
    int column_ = 0;
};

std::string crlf() {
    return "\r\n";
}

class PrinterTest : public ::testing::Test {
protected:
    // The order of these members matters: printer refers to sink and fmt to screen, and members
    // are built in the order of declaration and destroyed in reverse.
    RecordingSink sink;
    PrinterChannel printer{sink};
    FakeScreen screen;
    PrintFormatter fmt{screen};

    // One statement directed to the printer.
    void printerString(std::string_view text, PrintSep sep) {
        // The printer has to be chosen again for each statement, because the end of the previous
        // one went back to the screen.
        fmt.use(printer);
        fmt.printString(text, sep);
        if (sep != LineEnd) fmt.endStatement();
    }
    void printerInteger(int16_t value, PrintSep sep) {
        fmt.use(printer);
        fmt.printInteger(value, sep);
        if (sep != LineEnd) fmt.endStatement();
    }
    void printerTab(int n) {
        fmt.use(printer);
        fmt.tab(n);
        // A tab has no separator that could end the statement, so this is always needed here.
        fmt.endStatement();
    }
    // Brings the printer to a column with letters, then forgets the bytes sent so far.
    size_t toColumn(int column) {
        // The column must be below 80, because with the 80th letter the printer breaks the line
        // and is back at 0. The returned byte count lets a test cut off these letters with substr.
        printerString(std::string(static_cast<size_t>(column), 'x'), Semicolon);
        EXPECT_EQ(printer.column(), column);
        return sink.bytes().size();
    }
};

TEST_F(PrinterTest, EightyUnderscoresEndTheLineByThemselves) {
    // Each underscore is a statement of its own, so the line fills up only because the printer
    // keeps its column between statements.
    for (int i = 0; i < 80; ++i) printerString("_", Semicolon);
    EXPECT_EQ(sink.bytes(), std::string(80, '_') + crlf());
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterTest, LineEndAfterTheAutomaticOneLeavesAnEmptyLine) {
    for (int i = 0; i < 80; ++i) printerString("_", Semicolon);
    // The printer is already at column 0 here, and the explicit line end is still sent. It is not
    // merged with the automatic one.
    printerString("", LineEnd);
    EXPECT_EQ(sink.bytes(), std::string(80, '_') + crlf() + crlf());
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterTest, NextItemAfterTheAutomaticLineEndStartsTheNextLine) {
    for (int i = 0; i < 80; ++i) printerString("_", Semicolon);
    // At column 0 the four letters fit, so the formatter adds no second line end after the
    // automatic one.
    printerString("ABCD", Semicolon);
    EXPECT_EQ(sink.bytes(), std::string(80, '_') + crlf() + "ABCD");
    EXPECT_EQ(printer.column(), 4);
}

TEST_F(PrinterTest, WorkedCasesAtAColumn) {
    struct Case {
        const char* name;
        // Columns are 0-based while the argument of a tab is a 1-based position: tab 60 from
        // column 46 aims at column 59 and sends 13 blanks.
        int startColumn;
        enum { Tab, Integer, PageEject } op;
        int arg;
        std::string sent;
        int columnAfter;
    };
    const Case cases[] = {
        {"tab 60 from 46", 46, Case::Tab, 60, std::string(13, ' '), 59},
        {"tab 25 from 21", 21, Case::Tab, 25, "   ", 24},
        {"tab to the current column", 30, Case::Tab, 31, "", 30},
        {"tab below the column", 30, Case::Tab, 5, crlf() + "    ", 4},
        {"tab 81 wraps to column 0", 30, Case::Tab, 81, crlf(), 0},
        {"5 at 78 does not fit", 78, Case::Integer, 5, crlf() + " 5 ", 3},
        {"5 at 77 fills the line", 77, Case::Integer, 5, " 5 " + crlf(), 0},
        {"-12 at 76 fills the line", 76, Case::Integer, -12, "-12 " + crlf(), 0},
        {"page eject at 0", 0, Case::PageEject, 0, "\x0c" + crlf(), 0},
        {"page eject mid-line", 10, Case::PageEject, 0, "\x0c" + crlf(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink s;
        PrinterChannel p(s);
        FakeScreen scr;
        PrintFormatter f(scr);
        f.use(p);
        // Semicolon keeps the statement open, so the operation below still goes to the printer. A
        // start column of 0 prints an empty item and sends nothing.
        f.printString(std::string(static_cast<size_t>(c.startColumn), 'x'), Semicolon);
        ASSERT_EQ(p.column(), c.startColumn);
        size_t before = s.bytes().size();
        switch (c.op) {
            case Case::Tab:
                f.tab(c.arg);
                break;
            case Case::Integer:
                // From 78 the three characters would reach 81, so a line end comes first. From 77
                // they reach exactly 80, and the printer's own line end follows them.
                f.printInteger(static_cast<int16_t>(c.arg), Semicolon);
                break;
            case Case::PageEject:
                // The form feed leaves the column alone. It is the LineEnd behind it that sends 13
                // 10 and brings the column to 0.
                f.printString("\x0c", LineEnd);
                break;
        }
        EXPECT_EQ(s.bytes().substr(before), c.sent);
        EXPECT_EQ(p.column(), c.columnAfter);
    }
}

TEST_F(PrinterTest, ControlCharactersAndTheColumn) {
    struct Case {
        const char* name;
        std::string text;
        std::string sent;
        int columnAfter;
    };
    // Some literals are split after a hex escape, because a following letter from a to f would be
    // read as another hex digit. In the long rows the final 16 counts printable bytes only: after
    // the carriage return the letters k to z remain, and in the bell row 7 letters before it and 9
    // after it count.
    const Case cases[] = {
        {"line feed alone keeps the column", "ab\ncd", "ab\ncd", 4},
        {"carriage return sends 13 10 and resets", "abc\rde", "abc\r\nde", 2},
        {"backspace steps back", "abc\bd", "abc\bd", 3},
        {"backspace at column 0 stays", "\b\bx", "\b\bx", 1},
        {"bell, tab and escape keep the column",
         "a\a\t\x1b"
         "b",
         "a\a\t\x1b"
         "b",
         2},
        {"form feed keeps the column", "ab\x0c", "ab\x0c", 2},
        {"bytes above 127 are printable", "\xc4\xc4", "\xc4\xc4", 2},
        {"delete is printable", "\x7f", "\x7f", 1},
        // Long runs are looked at eight bytes at a time: a control character anywhere in one.
        {"carriage return past the first eight", "abcdefghij\rklmnopqrstuvwxyz",
         "abcdefghij\r\nklmnopqrstuvwxyz", 16},
        {"bell as the eighth of a run", "abcdefg\ahijklmnop", "abcdefg\ahijklmnop", 16},
        {"unit separator after bytes above 127",
         "\xc4\xc4\xc4\xc4\xff\xff\x80\x7f\x1f"
         "abcdefgh",
         "\xc4\xc4\xc4\xc4\xff\xff\x80\x7f\x1f"
         "abcdefgh",
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink s;
        PrinterChannel p(s);
        p.putText(c.text);
        // putText may hold bytes back in the channel. Without the formatter, which flushes after
        // an item, the test has to do so before it reads the sink.
        p.flush();
        EXPECT_EQ(s.bytes(), c.sent);
        EXPECT_EQ(p.column(), c.columnAfter);
    }
}

TEST_F(PrinterTest, ControlCharactersNeverEndALine) {
    // Column 79 is one character short of the automatic line end, so a control character wrongly
    // counted as printable would set it off.
    size_t before = toColumn(79);
    printer.putText("\a\n\x0c\t\x1b");
    printer.flush();
    EXPECT_EQ(sink.bytes().substr(before), "\a\n\x0c\t\x1b");
    EXPECT_EQ(printer.column(), 79);
    // The first printable character after them is the 80th of the line and brings the line end.
    printer.putChar('z');
    printer.flush();
    EXPECT_EQ(sink.bytes().substr(before), "\a\n\x0c\t\x1bz" + crlf());
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterTest, BackspaceMakesRoomOnAFullLine) {
    size_t before = toColumn(79);
    printer.putText("\bab");
    printer.flush();
    // 79 - 1 + 2 reaches 80 only at the second letter.
    EXPECT_EQ(sink.bytes().substr(before), "\bab" + crlf());
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterTest, LongItemIsBrokenAfterEveryEightiethCharacter) {
    // 170 is 80 + 80 + 10. The item starts at column 0, so no line end goes before it, although it
    // is longer than a line.
    std::string text(170, 'a');
    printerString(text, Semicolon);
    EXPECT_EQ(sink.bytes(),
              std::string(80, 'a') + crlf() + std::string(80, 'a') + crlf() + std::string(10, 'a'));
    EXPECT_EQ(printer.column(), 10);
}

TEST_F(PrinterTest, ItemLongerThanTheRoomLeftStartsANewLine) {
    size_t before = toColumn(70);
    // 70 + 11 = 81 is one too many, so the formatter ends the line before the item. The second
    // line end is the one asked for by LineEnd.
    printerString(std::string(11, 'b'), LineEnd);
    EXPECT_EQ(sink.bytes().substr(before), crlf() + std::string(11, 'b') + crlf());
}

TEST_F(PrinterTest, OutputThatSendsNothingDoesNotOpenTheDevice) {
    printerString("", Semicolon);
    printerTab(1);
    // A target below 1 counts as position 1, where the printer already is, so there is nothing to
    // send.
    printerTab(-3);
    printer.putBlanks(0);
    printer.putText("");
    printer.flush();
    EXPECT_EQ(sink.opens, 0);
    EXPECT_FALSE(printer.isOpen());
    EXPECT_EQ(sink.writes, 0);
    // Closing a channel that was never opened must not reach the sink.
    printer.close();
    EXPECT_EQ(sink.closes, 0);
}

TEST_F(PrinterTest, EmptyStringWithLineEndOpensTheDevice) {
    // The item is empty, but its line end is two bytes to send, and that is enough to open the
    // device.
    printerString("", LineEnd);
    EXPECT_EQ(sink.opens, 1);
    EXPECT_TRUE(printer.isOpen());
    EXPECT_EQ(sink.bytes(), crlf());
}

TEST_F(PrinterTest, DeviceOpensOnceAndClosesWithoutSending) {
    printerString("one", LineEnd);
    // The second statement finds the device open, since the end of a statement does not close it.
    printerString("two", Semicolon);
    EXPECT_EQ(sink.opens, 1);
    printer.close();
    EXPECT_EQ(sink.closes, 1);
    EXPECT_FALSE(printer.isOpen());
    // The unfinished line is not ended at close.
    EXPECT_EQ(sink.bytes(), "one" + crlf() + "two");
}

TEST_F(PrinterTest, OpenFailureRaisesAndSendsNothing) {
    sink.openError = DeviceUnavailable;
    fmt.use(printer);
    try {
        // The device opens only when there are bytes to send, so the refusal comes out of the
        // print call and not out of use().
        fmt.printString("abc", LineEnd);
        FAIL() << "no error raised";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), DeviceUnavailable);
    }
    EXPECT_EQ(sink.writes, 0);
    EXPECT_FALSE(printer.isOpen());
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterTest, EveryPrintCallLeavesNothingPending) {
    printerString("abc", Semicolon);
    // Read without a flush in the test: the formatter flushes the channel after each item and tab.
    EXPECT_EQ(sink.bytes(), "abc");
    printerTab(10);
    // The tab goes from column 3 to column 9, which is 6 blanks. The next item adds a blank of its
    // own in front of 42.
    EXPECT_EQ(sink.bytes(), "abc      ");
    printerInteger(42, LineEnd);
    EXPECT_EQ(sink.bytes(), "abc       42 " + crlf());
}

TEST_F(PrinterTest, AnItemIsOneWrite) {
    printerString("hello", LineEnd);
    // Text and line end have to be gathered and flushed together. A flush between them would make
    // two writes.
    EXPECT_EQ(sink.writes, 1);
    EXPECT_EQ(sink.bytes(), "hello" + crlf());
}

TEST_F(PrinterTest, ItemLargerThanTheBufferArrivesWhole) {
    std::string text;
    // The letters repeat every 26 characters and lines break every 80, so neighbouring lines
    // differ and a lost or swapped piece would show.
    for (int i = 0; i < 200'000; ++i) text += static_cast<char>('a' + i % 26);
    printer.putText(text);
    printer.flush();
    std::string expected;
    for (size_t i = 0; i < text.size(); i += 80) {
        expected += text.substr(i, 80);
        // Only a full piece of 80 gets the automatic line end. 200,000 is 2,500 times 80, so here
        // the last piece gets one too.
        if (i + 80 <= text.size()) expected += crlf();
    }
    EXPECT_EQ(sink.bytes(), expected);
    // More than one write shows that the item really was larger than the buffer, so the test
    // covers the path that empties it midway.
    EXPECT_GT(sink.writes, 1);
}

TEST_F(PrinterTest, FailingWriteRaisesWithEarlierBytesDelivered) {
    printerString("first", LineEnd);
    // failAfter counts from the first byte ever sent, so the 7 bytes of "first" and its line end
    // are added: the sink stops at 10, after "sec".
    sink.failAfter = static_cast<long>(sink.bytes().size()) + 3;
    sink.writeError = OutOfPaper;
    fmt.use(printer);
    try {
        fmt.printString("second", LineEnd);
        FAIL() << "no error raised";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), OutOfPaper);
    }
    EXPECT_EQ(sink.bytes(), "first" + crlf() + "sec");
    // Nothing of the failed item is sent again by a later flush.
    int writes = sink.writes;
    printer.flush();
    EXPECT_EQ(sink.writes, writes);
}

TEST_F(PrinterTest, FailureInsideALongItemKeepsTheBytesBeforeIt) {
    // Longer than the buffer, so the failure comes from a write inside the item.
    sink.failAfter = 1500;
    sink.writeError = DeviceIOError;
    std::string text(3000, 'q');
    // The flush is inside the block because the error may come from either call, depending on when
    // the buffer is emptied.
    EXPECT_THROW(
        {
            printer.putText(text);
            printer.flush();
        },
        RuntimeError);
    // An ASSERT, so that the cut below is made only on output of the right size.
    ASSERT_EQ(sink.bytes().size(), 1500u);
    EXPECT_EQ(sink.bytes().substr(0, 82), std::string(80, 'q') + crlf());
}

TEST_F(PrinterTest, ColumnSurvivesScreenOutput) {
    printerString("Name", Semicolon);
    // This line end resets the screen's column only. The printer stays at column 4 behind "Name".
    fmt.printString("on the screen", LineEnd);
    fmt.printString("more", Semicolon);
    // Counted from the printer's own column 4, the tab to position 10 sends 5 blanks, whatever the
    // screen's column is.
    printerTab(10);
    printerString("x", LineEnd);
    EXPECT_EQ(sink.bytes(), "Name     x" + crlf());
    EXPECT_EQ(screen.out, "on the screen\nmore");
    EXPECT_EQ(screen.column(), 4);
}

TEST_F(PrinterTest, StatementEndReturnsToTheScreen) {
    printerString("p", LineEnd);
    // Reaches the screen because LineEnd closed the statement before it. The "t" below does so
    // because the helper called endStatement after its Semicolon.
    fmt.printString("s", Semicolon);
    printerString("q", Semicolon);
    fmt.printString("t", Semicolon);
    EXPECT_EQ(sink.bytes(), "p" + crlf() + "q");
    EXPECT_EQ(screen.out, "st");
}

}  // namespace
}  // namespace rt
