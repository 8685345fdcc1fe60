// STUB: to be implemented.
#include "runtime/lineinput.h"
namespace rt {
int parseInputLine(std::string_view, const std::vector<TargetType>&, std::vector<InputValue>&) {
    return -1;
}
std::vector<InputValue> LineInput::input(std::string_view, bool, const std::vector<TargetType>& t,
                                         bool) {
    return std::vector<InputValue>(t.size());
}
int16_t LineInput::inputInteger(std::string_view p, bool q) {
    return input(p, q, {TargetType::Integer})[0].integer;
}
Text LineInput::inputString(std::string_view p, bool q) {
    return input(p, q, {TargetType::String})[0].text;
}
Text LineInput::editLine() { return {}; }
}  // namespace rt
