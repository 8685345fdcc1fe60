// The input statement: the prompt, a line from the editor or from redirected standard input,
// the parse, and "Redo from start" until the line fits.
#include "runtime/core/lineinput.h"

#include "runtime/core/error.h"

namespace rt {

Text LineInput::editLine() {
    return rt::editLine(screen_, host_);
}

Text LineInput::readRedirectedLine() {
    Text line = host_.readLine();
    // Echoed after the prompt so that the screen reads like a typed session.
    if (screen_.cursorColumn() > TextScreen::Cols && !line.empty()) screen_.lineAdvance();
    for (char c : line) screen_.putGlyph(static_cast<uint8_t>(c));
    return line;
}

void LineInput::write(std::string_view text) {
    if (transcript_)
        transcript_->putText(text);
    else
        screen_.putText(text);
}

void LineInput::lineEnd() {
    if (transcript_)
        transcript_->lineEnd();
    else
        screen_.lineAdvance();
}

std::vector<InputValue> LineInput::input(std::string_view prompt, bool noQuestionMark,
                                         const std::vector<TargetType>& targets) {
    for (;;) {
        write(prompt);
        if (!noQuestionMark) write("? ");
        Text line;
        if (transcript_) {
            // Standard output is not the screen: the line goes into the transcript as typed.
            line = host_.inputRedirected() ? host_.readLine() : editLine();
            transcript_->putText(line);
        } else {
            line = host_.inputRedirected() ? readRedirectedLine() : editLine();
        }
        lineEnd();
        if (transcript_) transcript_->flush();

        std::vector<InputValue> values;
        int result = parseInputLine(line, targets, values);
        if (result == 0) return values;
        lineEnd();
        if (result != RedoFromStart) {
            write(errorText(result));
            lineEnd();
        }
        write("Redo from start");
        lineEnd();
    }
}

int16_t LineInput::inputInteger(std::string_view prompt, bool noQuestionMark) {
    return input(prompt, noQuestionMark, {TargetType::Integer})[0].integer;
}

Text LineInput::inputString(std::string_view prompt, bool noQuestionMark) {
    return input(prompt, noQuestionMark, {TargetType::String})[0].text;
}

}  // namespace rt
