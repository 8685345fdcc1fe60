// Tests of the line editor and the input statement over a real TextScreen with a scripted
// keyboard.
#include "runtime/core/lineinput.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>
#include <string>

#include "runtime/core/error.h"

namespace rt {
namespace {

// ---- Editor and statement ----

// Keys in a short notation: plain characters, and {Name} for the others.
KeyEvent namedKey(const std::string& name) {
    // The first number is the character and the second tells the key apart: Enter {13, 28} and ^M
    // {13, 50} give the same character from different keys. A first number of 0 marks a key that
    // has no character, such as the arrows.
    static const std::map<std::string, KeyEvent> keys = {
        {"Enter", {13, 28}},    {"BS", {8, 14}},         {"Tab", {9, 15}},
        {"Esc", {27, 1}},       {"Left", {0, 75}},       {"Right", {0, 77}},
        {"Home", {0, 71}},      {"End", {0, 79}},        {"Ins", {0, 82}},
        {"Del", {0, 83}},       {"CtrlLeft", {0, 115}},  {"CtrlRight", {0, 116}},
        {"CtrlEnd", {0, 117}},  {"Up", {0, 72}},         {"Down", {0, 80}},
        {"PgUp", {0, 73}},      {"CtrlHome", {0, 119}},  {"ShiftTab", {0, 15}},
        {"AltX", {0, 45}},      {"Alt1", {0, 120}},      {"ShiftF1", {0, 84}},
        {"F1", {0, 59}},        {"F12", {0, 134}},       {"Pad5", {0, 76}},
        {"AltMinus", {0, 130}}, {"AltEquals", {0, 131}}, {"^A", {1, 30}},
        {"^O", {15, 24}},       {"^V", {22, 47}},        {"^W", {23, 17}},
        {"^Z", {26, 44}},       {"^B", {2, 48}},         {"^C", {3, 46}},
        {"^E", {5, 18}},        {"^F", {6, 33}},         {"^G", {7, 34}},
        {"^H", {8, 35}},        {"^I", {9, 23}},         {"^J", {10, 36}},
        {"^K", {11, 37}},       {"^L", {12, 38}},        {"^M", {13, 50}},
        {"^N", {14, 49}},       {"^R", {18, 19}},        {"^T", {20, 20}},
        {"^U", {21, 22}},       {"^\\", {28, 43}},       {"^]", {29, 27}},
        {"^^", {30, 7}},        {"^_", {31, 12}},        {"CtrlBS", {127, 14}},
    };
    auto it = keys.find(name);
    // A misspelt name in a script stops the test here, where it would otherwise be played as some
    // other key.
    if (it == keys.end()) throw std::invalid_argument("unknown key " + name);
    return it->second;
}

// Turns a script into key events. "a{BS}" becomes {97, 0} and {8, 14}. Since '{' always opens a
// name, a script can't type that character itself.
std::vector<KeyEvent> keysOf(const std::string& script) {
    std::vector<KeyEvent> out;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '{') {
            size_t close = script.find('}', i + 1);
            out.push_back(namedKey(script.substr(i + 1, close - i - 1)));
            // Leaves i on the closing brace, and the loop's own step then moves past it.
            i = close;
        } else {
            // Plain characters carry 0 as their second number, so the editor has to recognise them
            // by the character alone.
            out.push_back(KeyEvent{static_cast<uint8_t>(script[i]), 0});
        }
    }
    return out;
}

// Thrown when the code under test asks for more input than the script holds. A missing {Enter}
// thus ends the test with a failure and not in an endless wait.
struct ScriptExhausted {};

// A keyboard that plays a script. keyWaiting() is true while keys remain, so consecutive
// characters form typed-ahead runs; an ignored key ({Pad5}) ends a run.
class ScriptedHost : public LineInputHost {
public:
    explicit ScriptedHost(const TextScreen& screen) : screen_(screen) {}

    void type(const std::string& script) {
        // Adds to what is still queued, so a test can call type() several times to build one
        // script. pushed_ counts every key ever queued, including those already played.
        for (KeyEvent k : keysOf(script)) keys_.push_back(k), ++pushed_;
    }
    // What the screen showed when the next key was waited for.
    struct Snapshot {
        int row, column, start, stop;
        bool shown;
    };
    // Marks the place in the script, not the moment: the snapshot belongs to the wait for the
    // first key typed after this call. With "a{Ins}" queued before it the mark is 2, and it falls
    // due once two keys have been taken.
    void snapshotBeforeNextKey() { snapshotAt_.push_back(pushed_); }

    KeyEvent waitKey() override {
        if (keys_.empty()) throw ScriptExhausted{};
        // A mark that is due while the cursor is hidden stays in the queue until a wait with the
        // cursor shown, which is why the test is <= and not ==. The count doesn't yet include the
        // key about to be handed out, so this sees the screen as the earlier keys left it.
        if (!snapshotAt_.empty() && snapshotAt_.front() <= keysTaken_ && screen_.cursorShown()) {
            snapshotAt_.pop_front();
            snapshots.push_back({screen_.cursorRow(), screen_.cursorColumn(), screen_.cursorStart(),
                                 screen_.cursorStop(), screen_.cursorShown()});
        }
        ++keysTaken_;
        KeyEvent k = keys_.front();
        keys_.pop_front();
        return k;
    }
    bool keyWaiting() override { return !keys_.empty(); }
    void beep() override { ++beeps; }
    bool inputRedirected() override { return redirected; }
    // Serves whole lines for redirected input, from a queue separate from the keys.
    Text readLine() override {
        if (lines.empty()) throw ScriptExhausted{};
        Text l = lines.front();
        lines.pop_front();
        return l;
    }

    int beeps = 0;
    bool redirected = false;
    std::deque<Text> lines;
    std::vector<Snapshot> snapshots;

private:
    const TextScreen& screen_;
    std::deque<KeyEvent> keys_;
    // Marks are in rising order because pushed_ only grows, so looking at the front one is enough.
    std::deque<size_t> snapshotAt_;
    size_t pushed_ = 0;
    size_t keysTaken_ = 0;
};

// Reads a row back without its trailing blanks. An empty result means a blank row, and typed
// spaces at the end of a row can't be told from cells never written.
std::string rowText(const TextScreen& s, int row) {
    std::string t;
    for (int c = 1; c <= TextScreen::Cols; ++c) t += static_cast<char>(s.cell(row, c).ch);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The order of the members matters: host keeps a reference to screen, and input is built from
// both. Each test gets a new set, so beeps, snapshots and cursor start afresh.
struct LineEditor : ::testing::Test {
    TextScreen screen;
    ScriptedHost host{screen};
    LineInput input{screen, host};
    void SetUp() override { screen.clearScreen(); }
};

// One script, the line it must return and the number of beeps on the way.
struct EditCase {
    const char* keys;
    const char* text;
    int beeps;
};

// Most rows end with a marker such as X, whose place in the result shows where the cursor stood
// and whether insert mode was on. In "abcd{Home}{Ins}X{Left}Y" the X goes in before the a, Left
// moves back onto it and switches insert off, and Y then overwrites X, giving "Yabcd". Tab fills
// up to the next multiple of eight, so five blanks follow "abc" and eight follow "abcdefgh". Right
// at the end of the text types a blank.
const EditCase editCases[] = {
    {"abc{Enter}", "abc", 0},
    {"abcd{Home}X{Enter}", "Xbcd", 0},
    {"abcd{Home}{Ins}X{Enter}", "Xabcd", 0},
    {"abcd{Home}{Ins}XY{Enter}", "XYabcd", 0},
    {"abcd{Home}{Ins}X{Left}Y{Enter}", "Yabcd", 0},
    {"abcd{Home}{Ins}{Ins}X{Enter}", "Xbcd", 0},
    {"abcd{Home}{Ins}{Right}X{Enter}", "aXcd", 0},
    {"abcd{Ins}{Home}X{Enter}", "Xbcd", 0},
    {"abcd{Ins}{End}{Home}X{Enter}", "Xbcd", 0},
    {"ab{Home}{Ins}{Esc}xy{Home}z{Enter}", "zy", 0},
    {"ab cd{Ins}{CtrlLeft}X{Enter}", "ab Xd", 0},
    {"ab cd{Home}{Ins}{CtrlRight}X{Enter}", "ab Xd", 0},
    {"abcd{Home}{Right}{Ins}{CtrlEnd}X{Enter}", "aX", 0},
    {"abcd{Home}{Ins}{^J}X{Enter}", "Xbcd", 0},
    {"abcd{Home}{Ins}{Tab}X{Enter}", "        Xabcd", 0},
    {"abc{Home}{BS}{Enter}", "bc", 0},
    {"abc{BS}{Enter}", "ab", 0},
    {"abc{Left}{BS}{Enter}", "ac", 0},
    {"{BS}{Enter}", "", 0},
    {"abc{Home}{Del}{Enter}", "bc", 0},
    {"abc{Del}{Enter}", "abc", 0},
    {"abc{Tab}x{Enter}", "abc     x", 0},
    {"abcdefgh{Tab}x{Enter}", "abcdefgh        x", 0},
    {"ab{Right}c{Enter}", "ab c", 0},
    {"abc{Home}{Right}X{Enter}", "aXc", 0},
    {"abc{Left}{Left}{Left}{Left}X{Enter}", "Xbc", 0},
    {"hello world{Home}{End}!{Enter}", "hello world!", 0},
    {"one two{CtrlLeft}X{Enter}", "one Xwo", 0},
    {"one two  three{CtrlLeft}{CtrlLeft}X{Enter}", "one Xwo  three", 0},
    {"one two{Home}{CtrlRight}X{Enter}", "one Xwo", 0},
    {"a, b{Home}{CtrlRight}{CtrlRight}X{Enter}", "a, bX", 0},
    {"  ab{CtrlLeft}{CtrlLeft}X{Enter}", "X ab", 0},
    {"one two{Home}{CtrlRight}{CtrlEnd}{Enter}", "one ", 0},
    // Digits are word characters: the words of "19 54 9" are the numbers.
    {"19 54 9{CtrlLeft}X{Enter}", "19 54 X", 0},
    {"19 54 9{CtrlLeft}{CtrlLeft}X{Enter}", "19 X4 9", 0},
    {"19 54 9{CtrlLeft}{CtrlLeft}{CtrlLeft}X{Enter}", "X9 54 9", 0},
    {"19 54 9{Home}{CtrlRight}X{Enter}", "19 X4 9", 0},
    {"19 54 9{Home}{CtrlRight}{CtrlRight}X{Enter}", "19 54 X", 0},
    {"19 54 9{Home}{^F}{^F}X{Enter}", "19 54 X", 0},
    {"19 54 9{^B}{^B}X{Enter}", "19 X4 9", 0},
    {"abc{Esc}xy{Enter}", "xy", 0},
    {"abc{Home}{Enter}", "abc", 0},
    {"abcd{^K}X{Enter}", "Xbcd", 0},
    {"abc{^]}X{Enter}", "abX", 0},
    {"ab{^\\}c{Enter}", "ab c", 0},
    {"abc{^K}{^N}d{^M}", "abcd", 0},
    {"one two{^B}X{Enter}", "one Xwo", 0},
    {"one two{^K}{^F}X{Enter}", "one Xwo", 0},
    {"abc{^H}{Enter}", "ab", 0},
    {"abcd{^K}{^R}X{Enter}", "Xabcd", 0},
    {"abc{^K}{^E}{Enter}", "", 0},
    {"abc{^U}z{Enter}", "z", 0},
    {"ab{^I}c{Enter}", "ab      c", 0},
    {"{^A}{CtrlBS}{^J}z{Enter}", "\x01\x7fz", 0},
    {"a{Up}{Down}{PgUp}{CtrlHome}{ShiftTab}b{Enter}", "ab", 5},
    {"a{AltX}{Alt1}{ShiftF1}{^G}{^L}{^^}{^_}b{Enter}", "ab", 7},
    {"a{F1}{F12}{Pad5}b{Enter}", "ab", 0},
    {"a{AltMinus}{AltEquals}b{Enter}", "ab", 0},  // no character and no beep either
};

TEST_F(LineEditor, KeyTable) {
    for (const auto& c : editCases) {
        SCOPED_TRACE(c.keys);
        screen.clearScreen();
        // A host and an editor of its own for each row, so that beeps are counted from zero and
        // keys left over by a failed row don't spill into the next.
        ScriptedHost h(screen);
        LineInput li(screen, h);
        h.type(c.keys);
        EXPECT_EQ(li.editLine(), c.text);
        EXPECT_EQ(h.beeps, c.beeps);
    }
}

TEST_F(LineEditor, ShortenedTextIsRewrittenAndLeftoverCellsBlanked) {
    screen.putText("Name? ");
    // Home and Right put the cursor on the b, and the two Dels take b and c. Had the old cells not
    // been blanked, the row would still show the end of "abcdef" after "adef".
    host.type("abcdef{Home}{Right}{Del}{Del}{Enter}");
    EXPECT_EQ(input.editLine(), "adef");
    EXPECT_EQ(rowText(screen, 1), "Name? adef");
    // The prompt fills columns 1 to 6 and the a stands in 7, so the edit position after it is 8.
    EXPECT_EQ(screen.cursorColumn(), 8);  // back where Enter was pressed
}

TEST_F(LineEditor, ControlCharactersEchoAsGlyphs) {
    host.type("x{^A}y{Enter}");
    EXPECT_EQ(input.editLine(), "x\x01y");
    EXPECT_EQ(screen.cell(1, 2).ch, 1);
    // type() only queues the keys, so the screen is cleared before any of them is played.
    host.type("{^Z}{^W}{^V}{^O}{Enter}");
    screen.clearScreen();
    EXPECT_EQ(input.editLine(), "\x1a\x17\x16\x0f");
    const uint8_t shown[] = {26, 23, 22, 15};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screen.cell(1, i + 1).ch, shown[i]);
    EXPECT_EQ(screen.cursorRow(), 1);
}

TEST_F(LineEditor, CursorShownInModeShapeWhileWaitingAndRestoredAfter) {
    host.snapshotBeforeNextKey();  // overwrite mode
    // The marks fall at 0, 2 and 3 keys, so the three snapshots see the editor before the a, after
    // Ins and after Left.
    host.type("a{Ins}");
    host.snapshotBeforeNextKey();  // insert mode
    host.type("{Left}");
    host.snapshotBeforeNextKey();  // Left switched insert mode off
    host.type("{Enter}");
    EXPECT_EQ(input.editLine(), "a");
    ASSERT_EQ(host.snapshots.size(), 3u);
    EXPECT_TRUE(host.snapshots[0].shown);
    EXPECT_EQ(host.snapshots[0].start, 7);
    EXPECT_EQ(host.snapshots[0].stop, 7);
    EXPECT_TRUE(host.snapshots[1].shown);
    EXPECT_EQ(host.snapshots[1].start, 4);
    EXPECT_EQ(host.snapshots[1].stop, 7);
    EXPECT_EQ(host.snapshots[2].start, 7);
    EXPECT_FALSE(screen.cursorShown());
    EXPECT_EQ(screen.cursorStart(), 7);
    EXPECT_EQ(screen.cursorStop(), 7);
}

// Every key that moves the cursor or cuts the line at it switches insert mode off: the cursor
// takes the overwrite shape again.
TEST_F(LineEditor, EveryMovementKeySwitchesInsertOff) {
    for (const char* key : {"{Left}", "{Right}", "{Home}", "{End}", "{CtrlLeft}", "{CtrlRight}",
                            "{CtrlEnd}", "{^E}", "{^B}", "{^F}", "{^K}", "{^N}", "{^]}", "{^\\}"}) {
        SCOPED_TRACE(key);
        screen.clearScreen();
        ScriptedHost h(screen);
        LineInput li(screen, h);
        // The cursor is left on the b, inside the text, so that keys going left, keys going right
        // and the cutting keys all have something to act on.
        h.type("ab cd{Home}{Right}{Ins}");
        h.snapshotBeforeNextKey();  // insert mode
        h.type(key);
        h.snapshotBeforeNextKey();
        h.type("{Enter}");
        li.editLine();
        ASSERT_EQ(h.snapshots.size(), 2u);
        EXPECT_EQ(h.snapshots[0].start, 4) << "insert mode's shape";
        EXPECT_EQ(h.snapshots[1].start, 7) << "insert mode still on";
        EXPECT_EQ(h.snapshots[1].stop, 7);
    }
}

TEST_F(LineEditor, InsertModeIsOffAtEveryPrompt) {
    host.type("ab{Ins}{Enter}");
    input.editLine();
    // The same editor reads both lines, so insert mode left on by the first would show here as
    // "zxy".
    host.type("xy{Home}z{Enter}");
    EXPECT_EQ(input.editLine(), "zy");
}

TEST_F(LineEditor, RefusedRunBeepsOnceAndKeepsTheText) {
    // Runs end at the ignored key; each run of up to 16 goes in or is refused whole.
    std::string fill(250, 'a');
    // The fill leaves room for five characters. Eight would make 258, so the whole run is refused
    // and none of it goes in; the next five make exactly 255; then even a single x is one too
    // many.
    host.type(fill + "{Pad5}abcdefgh{Pad5}bcdef{Pad5}x{Pad5}{Right}{Enter}");
    Text text = input.editLine();
    EXPECT_EQ(text, fill + "bcdef");
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(host.beeps, 3);  // abcdefgh, x, and the blank Right would type
}

TEST_F(LineEditor, TypedAheadRunsOfSixteenFillTheLine) {
    // Without breaks, 260 keys arrive as runs of 16: sixteen runs fit (256 > 255 refuses the
    // seventeenth whole), the last four characters go in after it.
    host.type(std::string(260, 'k') + "{Enter}");
    // Fifteen runs of 16 make 240 characters. The next run would bring the line to 256, so it is
    // refused whole with the one beep, and the remaining four still fit, which gives 244.
    EXPECT_EQ(input.editLine().size(), 15u * 16 + 4);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(LineEditor, TextCrossesTheRowEndAndBackspacesBackOverIt) {
    screen.putText(std::string(75, 'p'));
    // The text starts in column 76, so 0 to 4 fill the row up to column 80 and 5 to 9 take columns
    // 1 to 5 of row 2. That puts the edit position at row 2, column 6.
    host.type("0123456789{Pad5}");
    host.snapshotBeforeNextKey();
    // Five of the ten characters go, exactly those on row 2, and that row must be blank
    // afterwards.
    host.type("{BS}{BS}{BS}{BS}{BS}");
    host.snapshotBeforeNextKey();
    host.type("{Left}");
    host.snapshotBeforeNextKey();
    host.type("{Enter}");
    EXPECT_EQ(input.editLine(), "01234");
    EXPECT_EQ(rowText(screen, 1), std::string(75, 'p') + "01234");
    EXPECT_EQ(rowText(screen, 2), "");
    ASSERT_EQ(host.snapshots.size(), 3u);
    EXPECT_EQ(host.snapshots[0].row, 2);
    EXPECT_EQ(host.snapshots[0].column, 6);
    // After the text shrank to end at column 80 the edit position is the next row's start.
    EXPECT_EQ(host.snapshots[1].row, 2);
    EXPECT_EQ(host.snapshots[1].column, 1);
    // Left from column 1 goes to column 80 of the row above.
    EXPECT_EQ(host.snapshots[2].row, 1);
    EXPECT_EQ(host.snapshots[2].column, 80);
}

TEST_F(LineEditor, PromptFillingItsRowStartsTheTextOnTheNextRow) {
    // Eighty characters take the last cell of row 1, so the first typed character belongs in row
    // 2, column 1.
    screen.putText(std::string(80, 'p'));
    host.type("ab{Enter}");
    EXPECT_EQ(input.editLine(), "ab");
    EXPECT_EQ(rowText(screen, 2), "ab");
}

TEST_F(LineEditor, TextRunningOffRow24ScrollsAndEditsFollowIt) {
    screen.putText("top");
    screen.locate(24, 1);
    screen.putText(std::string(75, 'p'));
    // The digits run past column 80 of row 24 and the screen moves up one row, which takes the
    // prompt to row 23. The editor must move its idea of where the text starts along with it;
    // otherwise Home and the two Dels would rewrite the wrong row.
    host.type("0123456789{Home}{Del}{Del}{Enter}");
    EXPECT_EQ(input.editLine(), "23456789");
    EXPECT_EQ(rowText(screen, 1), "");  // "top" scrolled away
    EXPECT_EQ(rowText(screen, 23), std::string(75, 'p') + "23456");
    EXPECT_EQ(rowText(screen, 24), "789");
    EXPECT_EQ(screen.cursorRow(), 23);  // back at the edit position, on the prompt's row
    EXPECT_EQ(screen.cursorColumn(), 76);
}

TEST_F(LineEditor, CtrlTTogglesTheKeyLabels) {
    // The key acts on row 25 only: it adds nothing to the line and leaves the text on row 1 as it
    // was.
    host.type("a{^T}b{Enter}");
    EXPECT_EQ(input.editLine(), "ab");
    EXPECT_TRUE(screen.keyLabelsShown());
    EXPECT_EQ(screen.cell(25, 1).ch, '1');
    EXPECT_EQ(rowText(screen, 1), "ab");
}

TEST_F(LineEditor, CtrlCMovesToTheTextEndAndRequestsBreak) {
    screen.putText("Name? ");
    // Home takes the cursor back to column 7 before the break, so column 10 below can only come
    // from the move to the end of the text. Ins is there to show that the overwrite shape comes
    // back even when the edit ends in an exception.
    host.type("abc{Home}{Ins}{^C}");
    EXPECT_THROW(input.editLine(), BreakRequest);
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 10);
    EXPECT_FALSE(screen.cursorShown());
    EXPECT_EQ(screen.cursorStart(), 7);
}

TEST_F(LineEditor, StatementForAcceptedLine) {
    host.type("25{Enter}");
    // The statement itself adds the question mark and the blank after the prompt.
    EXPECT_EQ(input.inputInteger("How many dollars do you want to bet"), 25);
    EXPECT_EQ(rowText(screen, 1), "How many dollars do you want to bet? 25");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(LineEditor, StatementRedoesARefusedLine) {
    host.type("abc{Enter}");
    host.snapshotBeforeNextKey();
    host.type("7{Enter}");
    EXPECT_EQ(input.inputInteger("How many dollars do you want to bet"), 7);
    EXPECT_EQ(rowText(screen, 1), "How many dollars do you want to bet? abc");
    EXPECT_EQ(rowText(screen, 2), "");
    EXPECT_EQ(rowText(screen, 3), "Redo from start");
    EXPECT_EQ(rowText(screen, 4), "How many dollars do you want to bet? 7");
    ASSERT_EQ(host.snapshots.size(), 1u);
    EXPECT_EQ(host.snapshots[0].row, 4);
    // The prompt has 35 characters and "? " adds two, so the new answer starts in column 38. The
    // refused "abc" is not offered again for editing.
    EXPECT_EQ(host.snapshots[0].column, 38);
}

TEST_F(LineEditor, StatementShowsTheItemErrorBeforeRedo) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {{"99999", "Overflow"}, {"2.5%", "Type mismatch"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        screen.clearScreen();
        host.type(std::string(c.line) + "{Enter}");
        host.snapshotBeforeNextKey();
        host.type("-3{Enter}");
        EXPECT_EQ(input.inputInteger("How many dollars do you wish to bet"), -3);
        EXPECT_EQ(rowText(screen, 1),
                  std::string("How many dollars do you wish to bet? ") + c.line);
        EXPECT_EQ(rowText(screen, 2), "");
        // The message of the item takes row 3, which moves "Redo from start" and the new prompt
        // one row further down than after a plain refusal.
        EXPECT_EQ(rowText(screen, 3), c.message);
        EXPECT_EQ(rowText(screen, 4), "Redo from start");
        EXPECT_EQ(rowText(screen, 5), "How many dollars do you wish to bet? -3");
        ASSERT_FALSE(host.snapshots.empty());
        // Both cases share one host, whose snapshots pile up, so the last one belongs to the
        // current case.
        EXPECT_EQ(host.snapshots.back().row, 5);
    }
}

TEST_F(LineEditor, StringStatementWithoutQuestionMark) {
    host.type("{Enter}");
    EXPECT_EQ(input.inputString("Press ENTER to continue", true), "");
    EXPECT_EQ(rowText(screen, 1), "Press ENTER to continue");
    // Both answers are queued at once, and the second is played after the redo. "yes,no" is
    // refused because the comma makes two items where one is wanted.
    host.type("yes,no{Enter}  yes  {Enter}");
    // The blanks around the answer are dropped from the result, though the screen keeps those in
    // front as typed.
    EXPECT_EQ(input.inputString("Go", true), "yes");
    EXPECT_EQ(rowText(screen, 2), "Goyes,no");
    EXPECT_EQ(rowText(screen, 4), "Redo from start");
    EXPECT_EQ(rowText(screen, 5), "Go  yes");
}

TEST_F(LineEditor, PromptOnRow24ScrollsAtTheLineEnd) {
    screen.putText("top");
    screen.locate(2, 1);
    screen.putText("second");
    screen.locate(24, 1);
    // Enter on row 24 has no row below to go to, so everything moves up by one: "top" is lost,
    // "second" becomes row 1, and the cursor stays on row 24 under the finished prompt.
    host.type("5{Enter}");
    EXPECT_EQ(input.inputInteger("Amount"), 5);
    EXPECT_EQ(rowText(screen, 1), "second");
    EXPECT_EQ(rowText(screen, 23), "Amount? 5");
    EXPECT_EQ(rowText(screen, 24), "");
    EXPECT_EQ(screen.cursorRow(), 24);
}

TEST_F(LineEditor, RedirectedInputEchoesEachLineAndParsesIt) {
    host.redirected = true;
    // No keys are queued, so a statement that went to the keyboard here would throw
    // ScriptExhausted. The refused first line goes through the same redo as a typed one, and the
    // second line of the queue answers the new prompt.
    host.lines = {"abc", "42"};
    EXPECT_EQ(input.inputInteger("Amount"), 42);
    EXPECT_EQ(rowText(screen, 1), "Amount? abc");
    EXPECT_EQ(rowText(screen, 3), "Redo from start");
    EXPECT_EQ(rowText(screen, 4), "Amount? 42");
    EXPECT_EQ(screen.cursorRow(), 5);
}

}  // namespace
}  // namespace rt
