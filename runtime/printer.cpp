// The printer channel: column rules, the automatic line end after the 80th printable
// character, opening the device at the first byte, and batching each item's bytes into one
// write to the sink.
#include "runtime/printer.h"

namespace rt {

namespace {
constexpr int UnlimitedWidth = 255;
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
    if (pending_ == BufferSize) flush();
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
    if (c >= 32 && width_ != UnlimitedWidth && column_ >= width_) lineEnd();
}

void PrinterChannel::putText(std::string_view text) {
    for (char c : text) putChar(static_cast<uint8_t>(c));
}

void PrinterChannel::putBlanks(int n) {
    for (int i = 0; i < n; ++i) putChar(' ');
}

void PrinterChannel::lineEnd() {
    emit(CarriageReturn);
    emit(LineFeed);
    column_ = 0;
}

void PrinterChannel::flush() {
    if (pending_ == 0) return;
    size_t n = pending_;
    // Emptied first: after a failing write nothing is sent again.
    pending_ = 0;
    send(buffer_, n);
}

void PrinterChannel::send(const uint8_t* bytes, size_t n) {
    sink_.write(bytes, n);
}

void PrinterChannel::close() {
    pending_ = 0;
    if (!open_) return;
    open_ = false;
    sink_.close();
}

}  // namespace rt
