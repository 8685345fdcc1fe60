// Text values: one-character texts and concatenation within the 32767-character limit.
#include "runtime/text.h"

#include "runtime/error.h"

namespace rt {

Text charText(int code) {
    if (code < 0 || code > 255) raiseError(IllegalFunctionCall);
    return Text(1, static_cast<char>(code));
}

Text concat(std::string_view a, std::string_view b) {
    Text t;
    t.reserve(a.size() + b.size());
    t.append(a);
    append(t, b);
    return t;
}

void append(Text& a, std::string_view b) {
    if (a.size() + b.size() > MaxTextLength) raiseError(IllegalFunctionCall);
    a.append(b);
}

}  // namespace rt
