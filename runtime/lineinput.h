// Prompted line input: the prompt, the line editor of the PC console (overwrite and insert
// mode, word moves, typed-ahead runs), the parsers for integer and text items, and the
// "Redo from start" answer to a line that does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/screen.h"
#include "runtime/text.h"

namespace rt {

// Ctrl-C or Ctrl-Break in the editor: the caller ends the program through breakProgram.
struct BreakRequest {};

// What the editor needs from the console around it.
class LineInputHost {
public:
    virtual ~LineInputHost() = default;
    // Blocks until a key arrives (the host draws a frame first).
    virtual KeyEvent waitKey() = 0;
    // Whether another key is already waiting (typed-ahead runs).
    virtual bool keyWaiting() = 0;
    // The console bell, after a sounding tone has ended.
    virtual void beep() = 0;
    // Standard input is not the console: lines come from readLine instead of the editor.
    virtual bool inputRedirected() = 0;
    // One line of redirected input, without its line end; at the end of input the host ends
    // the program.
    virtual Text readLine() = 0;
};

enum class TargetType { Integer, String };

struct InputValue {
    int16_t integer = 0;
    Text text;
};

// Parses one line for the given targets. On success fills values and returns 0; a line that
// does not fit returns -1 ("Redo from start"); an item error returns its error number (6 or 13).
int parseInputLine(std::string_view line, const std::vector<TargetType>& targets,
                   std::vector<InputValue>& values);

class LineInput {
public:
    LineInput(TextScreen& screen, LineInputHost& host) : screen_(screen), host_(host) {}

    // The whole statement: prompt, editor, parse, "Redo from start" until the line fits.
    std::vector<InputValue> input(std::string_view prompt, bool noQuestionMark,
                                  const std::vector<TargetType>& targets, bool stayOnRow = false);
    int16_t inputInteger(std::string_view prompt, bool noQuestionMark = false);
    Text inputString(std::string_view prompt, bool noQuestionMark = false);

    // The line editor alone, from the cursor; returns the text when Enter is pressed.
    Text editLine();

    // When standard output is not the screen, the prompt, the line and the answers go to this
    // channel instead.
    void setTranscript(PrintChannel* channel) { transcript_ = channel; }

private:
    // A line of redirected standard input, echoed after the prompt.
    Text readRedirectedLine();

    void write(std::string_view text);
    void lineEnd();

    TextScreen& screen_;
    LineInputHost& host_;
    PrintChannel* transcript_ = nullptr;
};

}  // namespace rt
