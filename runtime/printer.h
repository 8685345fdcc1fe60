// The printer channel (LPT1): its own column, width 80, the line break after the 80th
// printable character, 13 10 line ends, and device failures as run-time errors. Bytes go to a
// ByteSink, which the host maps onto a file, a device or a print command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/print.h"

namespace rt {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Opens the destination; raises the run-time error for a failure (68 when it cannot be
    // opened). Called once, before the first byte.
    virtual void open() = 0;
    // Hands all n bytes to the destination, retrying short writes; on a failure raises the
    // error with every byte before the failing one delivered.
    virtual void write(const uint8_t* bytes, size_t n) = 0;
    virtual void close() = 0;
};

// The bytes of one item or tab are collected in a small fixed buffer and handed to the sink
// in one write at flush(), which the print formatter calls after every item and every tab, so
// nothing is pending when a print call returns. A full buffer is handed on early.
class PrinterChannel : public PrintChannel {
public:
    explicit PrinterChannel(ByteSink& sink) : sink_(sink) {}

    int column() const override { return column_; }
    int width() const override { return width_; }
    void lineEnd() override;
    void putChar(uint8_t c) override;
    void putText(std::string_view text) override;
    void putBlanks(int n) override;
    void flush() override;

    bool isOpen() const { return open_; }
    // Closes the device if it was opened; sends nothing, not even a line end.
    void close();

private:
    static constexpr size_t BufferSize = 256;
    void openDevice();
    void emit(uint8_t b);
    void send(const uint8_t* bytes, size_t n);
    ByteSink& sink_;
    int width_ = 80;
    int column_ = 0;
    bool open_ = false;
    size_t pending_ = 0;
    uint8_t buffer_[BufferSize];
};

}  // namespace rt
