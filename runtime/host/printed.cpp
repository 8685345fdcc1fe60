// The printed-output tally. One rule: counts what the wrapped sink took, and nothing else.
#include "runtime/host/printed.h"

namespace rt::host {

void PrintedTally::open() {
    if (name_.empty()) name_ = destination_;
    sink_.open();
}

void PrintedTally::write(const uint8_t* bytes, size_t n) {
    const uint64_t before = sink_.delivered();
    try {
        sink_.write(bytes, n);
    } catch (...) {
        // A failing write still took its first bytes.
        count(bytes, static_cast<size_t>(sink_.delivered() - before));
        throw;
    }
    count(bytes, static_cast<size_t>(sink_.delivered() - before));
}

void PrintedTally::count(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == 12) {
            ++ejects_;
            pageStarted_ = false;
        } else if (bytes[i] != 13 && bytes[i] != 10) {
            pageStarted_ = true;
        }
    }
}

PrintedFigures PrintedTally::figures() const {
    PrintedFigures f;
    f.bytes = sink_.delivered();
    f.reports = ejects_ + (pageStarted_ ? 1 : 0);
    f.destination = name_;
    return f;
}

}  // namespace rt::host
