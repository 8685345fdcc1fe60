// Text values: one-character texts and appending within the 32767-character limit.
#include "runtime/text.h"

#include "runtime/error.h"

namespace rt {

Text charText(int code) {
    if (code < 0 || code > 255) raiseError(IllegalFunctionCall);
    return Text(1, static_cast<char>(code));
}

void append(Text& a, std::string_view b) {
    if (a.size() + b.size() > MaxTextLength) raiseError(IllegalFunctionCall);
    a.append(b);
}

}  // namespace rt
