// Texts are byte strings of 0 to 32767 characters (code page 437), handled as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

using Text = std::string;

constexpr size_t MaxTextLength = 32767;

// The one-character text of a code 0 to 255; error 5 otherwise.
Text charText(int code);

// Appends b to a in place; error 5 when the result would pass 32767 characters.
void append(Text& a, std::string_view b);

// A whole number typed by a user (a command line, the environment): decimal digits only, at
// least one. Anything else (empty, a sign, blanks, 1e9) is nullopt; a number above limit reads
// as limit + 1, so that any count of digits is safe and still too large. The one reader of
// numbers people type: limit is below the largest long long.
std::optional<long long> parseWholeNumber(std::string_view text, long long limit);

// Text from outside (a setting's value, a record, a path) as it may be shown on a terminal:
// every control character, C0, DEL and C1 (as a byte or as UTF-8), is a '?', so that it can
// neither move nor clear the screen nor set the window's title. Other bytes are kept.
std::string controlsShown(std::string_view text);

}  // namespace rt
