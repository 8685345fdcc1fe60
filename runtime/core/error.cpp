// Run-time errors: their texts, and the site address a report shows.
#include "runtime/core/error.h"

#include <cstdio>

namespace rt {

// Maps error numbers to fixed message texts, throws the numbered exception, and turns a call site
// into a short address. raiseError throws without a site, so atSite can attach the caller's as the
// exception passes through it.
std::string_view errorText(int number) {
    switch (number) {
        case IllegalFunctionCall:
            return "Illegal function call";
        case Overflow:
            return "Overflow";
        case OutOfMemory:
            return "Out of memory";
        case TypeMismatch:
            return "Type mismatch";
        case OutOfStringSpace:
            return "Out of string space";
        case DeviceTimeout:
            return "Device timeout";
        case DeviceFault:
            return "Device fault";
        case OutOfPaper:
            return "Out of paper";
        case DeviceIOError:
            return "Device I/O error";
        case DeviceUnavailable:
            return "Device unavailable";
        case PermissionDenied:
            return "Permission denied";
        default:
            return "Unprintable error";
    }
}

const char* RuntimeError::what() const noexcept {
    // data() works as a C string only because errorText returns whole literals, each with its
    // terminating null.
    return errorText(number_).data();
}

void raiseError(int number) {
    throw RuntimeError(number);
}

std::string siteAddress(const std::source_location& site) {
    // FNV-1a over the file's base name, folded to 16 bits: the same file keeps its segment.
    std::string_view file = site.file_name() ? site.file_name() : "";
    // Dropping the directories keeps the segment the same wherever the source tree is built.
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    uint32_t h = 2166136261u;
    for (unsigned char c : file) h = (h ^ c) * 16777619u;
    unsigned segment = ((h >> 16) ^ h) & 0xFFFF;
    unsigned offset = (site.line() * 16 + (site.column() & 15)) & 0xFFFF;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
    return buf;
}

}  // namespace rt
