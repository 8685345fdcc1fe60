// The item parsers of the input statement: one line of answers parsed for a list of targets,
// integers and texts, and refused whole when it does not fit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/core/text.h"

namespace rt {

enum class TargetType { Integer, String };

struct InputValue {
    int16_t integer = 0;
    Text text;
};

// The answer to a line that does not fit the targets: "Redo from start".
inline constexpr int RedoFromStart = -1;

// Parses one line for the given targets. On success fills values and returns 0; a line that
// does not fit returns RedoFromStart; an item error returns its error number (6 or 13).
int parseInputLine(std::string_view line, const std::vector<TargetType>& targets,
                   std::vector<InputValue>& values);

}  // namespace rt
