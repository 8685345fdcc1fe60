// The printer channel: column rules, the automatic line end after the 80th printable
// character, opening the device at the first byte, and gathering the bytes of back-to-back
// printer statements into one write to the sink.
#include "runtime/core/printer.h"

#include "runtime/core/error.h"

namespace rt {

namespace {
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t Backspace = 8;
}  // namespace

// The device opens at the first byte actually sent; a failure raises before any column
// change, and nothing is sent.
void PrinterChannel::openDevice() {
    sink_.open();
    open_ = true;
}

void PrinterChannel::emit(uint8_t b) {
    if (!open_) openDevice();
    if (pending_ == BufferSize) send(buffer_, pending_);
    buffer_[pending_++] = b;
}

void PrinterChannel::putChar(uint8_t c) {
    if (!open_) openDevice();
    if (c >= 32) {
        ++column_;
    } else if (c == CarriageReturn) {
        column_ = 0;
    } else if (c == Backspace) {
        if (column_ > 0) --column_;
    }
    emit(c);
    if (c == CarriageReturn) emit(LineFeed);
    if (c >= 32 && column_ >= Width) lineEnd();
}

void PrinterChannel::lineEnd() {
    emit(CarriageReturn);
    emit(LineFeed);
    column_ = 0;
}

void PrinterChannel::flush() {
    if (pending_ == 0) return;
    if (!gathering_) {
        send(buffer_, pending_);
        return;
    }
    closeSegment();
    // Room for the next line: a winner line is under 200 bytes.
    if (pending_ > BufferSize - 256 || segmentCount_ == MaxSegments) send(buffer_, pending_);
}

void PrinterChannel::closeSegment() {
    size_t start = segmentCount_ ? segments_[segmentCount_ - 1].end : 0;
    if (pending_ == start) return;
    if (segmentCount_ > 0) {
        const std::source_location& last = segments_[segmentCount_ - 1].site;
        // The same statement in a loop (a row of underscores) is one segment.
        if (last.line() == site_.line() && last.column() == site_.column() &&
            last.file_name() == site_.file_name()) {
            segments_[segmentCount_ - 1].end = pending_;
            return;
        }
    }
    segments_[segmentCount_++] = Segment{pending_, site_};
}

void PrinterChannel::send(const uint8_t* bytes, size_t n) {
    // Emptied first: after a failing write nothing is sent again.
    pending_ = 0;
    size_t segments = segmentCount_;
    segmentCount_ = 0;
    uint64_t before = sink_.delivered();
    try {
        sink_.write(bytes, n);
    } catch (const RuntimeError& e) {
        if (!gathering_ || e.hasSite()) throw;
        // The site of the statement that printed the failing byte.
        uint64_t failing = sink_.delivered() - before;
        const std::source_location* site = &site_;
        for (size_t i = 0; i < segments; ++i) {
            if (failing < segments_[i].end) {
                site = &segments_[i].site;
                break;
            }
        }
        // Items printed without a site (not through the program's operations) get the caller's.
        if (site->line() == 0) throw;
        throw RuntimeError(e.number(), *site);
    }
}

void PrinterChannel::setGathering(bool on) {
    deliver();
    gathering_ = on;
}

void PrinterChannel::close() {
    pending_ = 0;
    segmentCount_ = 0;
    if (!open_) return;
    open_ = false;
    sink_.close();
}

}  // namespace rt
