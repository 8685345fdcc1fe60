// STUB: to be implemented.
#include "runtime/print.h"
namespace rt {
Text numberText(int64_t) { return {}; }
int numberItem(int64_t, char*) { return 0; }
void PrintFormatter::printString(std::string_view, PrintSep) {}
void PrintFormatter::printInteger(int16_t, PrintSep) {}
void PrintFormatter::printLong(int64_t, PrintSep) {}
void PrintFormatter::tab(int) {}
void PrintFormatter::item(std::string_view, PrintSep) {}
}  // namespace rt
