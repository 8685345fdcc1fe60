// The input statement: the prompt, a line from the line editor (or from redirected standard
// input), its items parsed, and the "Redo from start" answer to a line that does not fit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/core/input_items.h"
#include "runtime/core/line_editor.h"
#include "runtime/core/print.h"
#include "runtime/core/screen.h"
#include "runtime/core/text.h"

namespace rt {

class LineInput {
public:
    LineInput(TextScreen& screen, LineInputHost& host) : screen_(screen), host_(host) {}

    // The whole statement: prompt, editor, parse, "Redo from start" until the line fits.
    std::vector<InputValue> input(std::string_view prompt, bool noQuestionMark,
                                  const std::vector<TargetType>& targets);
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
