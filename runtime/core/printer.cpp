// The printer channel: column rules, the automatic line end after the 80th printable
// character, opening the device at the first byte, and gathering the bytes of back-to-back
// printer statements into one write to the sink.
#include "runtime/core/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/error.h"

namespace rt {

namespace {
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t Backspace = 8;
}  // namespace

int printerError(const PrinterFailure& failure) {
    using What = PrinterFailure::What;
    switch (failure.what) {
        case What::Unavailable:
            return DeviceUnavailable;
        case What::PermissionDenied:
            return PermissionDenied;
        case What::NoPaper:
            return OutOfPaper;
        case What::TimedOut:
            return DeviceTimeout;
        case What::Fault:
            return DeviceFault;
        case What::IOError:
            return DeviceIOError;
        case What::Break:
            return 0;
    }
    return DeviceIOError;
}

namespace {
// A failure the device reported, as the program sees it: a break, or the run-time error.
[[noreturn]] void raiseFailure(const PrinterFailure& failure) {
    if (failure.what == PrinterFailure::What::Break) throw BreakRequest{};
    raiseError(printerError(failure));
}
}  // namespace

PrinterChannel::PrinterChannel(ByteSink& sink)
    : sink_(sink),
      segments_(std::make_unique<Segment[]>(MaxSegments)),
      buffer_(std::make_unique<uint8_t[]>(BufferSize)) {}

// The device opens at the first byte actually sent; a failure raises before any column
// change, and nothing is sent.
void PrinterChannel::openDevice() {
    try {
        sink_.open();
    } catch (const PrinterFailure& failure) {
        raiseFailure(failure);
    }
    open_ = true;
}

void PrinterChannel::emit(uint8_t b) {
    if (!open_) openDevice();
    if (pending_ == BufferSize) send(buffer_.get(), pending_);
    buffer_[pending_++] = b;
}

void PrinterChannel::append(const char* bytes, size_t n, char fill) {
    if (!open_) openDevice();
    while (n > 0) {
        if (pending_ == BufferSize) send(buffer_.get(), pending_);
        size_t part = std::min(n, BufferSize - pending_);
        if (bytes) {
            std::memcpy(buffer_.get() + pending_, bytes, part);
            bytes += part;
        } else {
            std::memset(buffer_.get() + pending_, fill, part);
        }
        pending_ += part;
        n -= part;
    }
}

void PrinterChannel::putText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // The printable bytes up to the end of the line.
        const size_t room = static_cast<size_t>(Width - column_);
        const size_t limit = std::min(room, text.size() - i);
        size_t n = 0;
        // Eight bytes at a time while none is a control character (below 32).
        for (uint64_t w; n + 8 <= limit; n += 8) {
            std::memcpy(&w, text.data() + i + n, 8);
            if (((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0) break;
        }
        while (n < limit && static_cast<uint8_t>(text[i + n]) >= 32) ++n;
        if (n == 0) {
            putChar(static_cast<uint8_t>(text[i++]));
            continue;
        }
        append(text.data() + i, n);
        column_ += static_cast<int>(n);
        i += n;
        if (column_ >= Width) lineEnd();
    }
}

void PrinterChannel::putBlanks(int n) {
    while (n > 0) {
        const int part = std::min(n, Width - column_);
        if (part <= 0) {
            lineEnd();
            continue;
        }
        append(nullptr, static_cast<size_t>(part), ' ');
        column_ += part;
        n -= part;
        if (column_ >= Width) lineEnd();
    }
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
        send(buffer_.get(), pending_);
        return;
    }
    closeSegment();
    // Room for the next line: a winner line is under 200 bytes.
    if (pending_ > BufferSize - 256 || segmentCount_ == MaxSegments) send(buffer_.get(), pending_);
}

void PrinterChannel::closeSegment() {
    size_t start = segmentCount_ ? segments_[segmentCount_ - 1].end : 0;
    if (pending_ == start) return;
    if (segmentCount_ > 0) {
        const std::source_location& last = segments_[segmentCount_ - 1].site;
        // The same statement in a loop (a row of underscores) is one segment.
        if (last.line() == site_.line() && last.column() == site_.column() &&
            last.file_name() == site_.file_name() && segments_[segmentCount_ - 1].mark == mark_) {
            segments_[segmentCount_ - 1].end = pending_;
            return;
        }
    }
    segments_[segmentCount_++] = Segment{pending_, site_, mark_};
}

void PrinterChannel::send(const uint8_t* bytes, size_t n) {
    // Emptied first: after a failing write nothing is sent again.
    pending_ = 0;
    size_t segments = segmentCount_;
    segmentCount_ = 0;
    uint64_t before = sink_.delivered();
    try {
        try {
            sink_.write(bytes, n);
        } catch (const PrinterFailure& failure) {
            raiseFailure(failure);
        }
    } catch (const RuntimeError& e) {
        // The site and mark of the statement that printed the failing byte.
        uint64_t failing = sink_.delivered() - before;
        const std::source_location* site = &site_;
        failedMark_ = mark_;
        for (size_t i = 0; gathering_ && i < segments; ++i) {
            if (failing < segments_[i].end) {
                site = &segments_[i].site;
                failedMark_ = segments_[i].mark;
                break;
            }
        }
        if (!gathering_ || e.hasSite()) throw;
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
