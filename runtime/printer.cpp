// STUB: to be implemented.
#include "runtime/printer.h"
namespace rt {
void PrinterChannel::lineEnd() {}
void PrinterChannel::putChar(uint8_t) {}
void PrinterChannel::putText(std::string_view) {}
void PrinterChannel::putBlanks(int) {}
void PrinterChannel::close() {}
void PrinterChannel::send(const uint8_t*, size_t) {}
}  // namespace rt
