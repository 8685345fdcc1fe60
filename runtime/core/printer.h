// The printer channel (LPT1): its own column, width 80, the line break after the 80th
// printable character, 13 10 line ends, and device failures as run-time errors. Bytes go to a
// ByteSink, which the host maps onto a file, a device or a print command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/core/print.h"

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
    // Bytes the destination has taken since it was created (a failed write's first part
    // included).
    virtual uint64_t delivered() const = 0;
    // What the destination said about its last failure (a print command's first lines), to be
    // shown with the error report; lines end with 13 10. Empty when it said nothing.
    virtual std::string failureDetail() const { return {}; }
};

// Where the printer's bytes go (the LPT1 setting: a path, or "|command") and how long it may
// take nothing before "Device timeout" (LPT1_TIMEOUT, whole seconds from 1 to
// MaxPrinterTimeout), as the front door read them.
inline constexpr char DefaultPrinterDestination[] = "lpt1.prn";
inline constexpr int DefaultPrinterTimeout = 30;
inline constexpr int MaxPrinterTimeout = 3600;
struct PrinterSettings {
    std::string destination = DefaultPrinterDestination;
    int timeoutSeconds = DefaultPrinterTimeout;
};

// The bytes of one item or tab are collected in a small fixed buffer and handed to the sink
// in one write at flush(), which the print formatter calls after every item and every tab, so
// nothing is pending when a print call returns. A full buffer is handed on early.
//
// Gathering (the console turns it on): the bytes of back-to-back printer statements stay in
// the buffer past flush() and go out in one write at deliver(), which the console calls before
// anything else happens (a key poll, screen output, a wait, a hand-over, the end). Each item's
// bytes remember the site of the statement that printed them, so a failure is reported where
// the failing byte was printed, as if it had been sent at once.
class PrinterChannel : public PrintChannel {
public:
    explicit PrinterChannel(ByteSink& sink) : sink_(sink) {}

    int column() const override { return column_; }
    int width() const override { return Width; }
    void lineEnd() override;
    void putChar(uint8_t c) override;
    void flush() override;

    bool isOpen() const { return open_; }
    // Closes the device if it was opened; sends nothing, not even a line end.
    void close();

    void setGathering(bool on);
    // The program's site of the statement whose items come next.
    void setSite(const std::source_location& site) { site_ = site; }
    bool pending() const { return pending_ != 0; }
    // Hands on what was gathered; a failure raises the error with the failing byte's site.
    void deliver() {
        if (pending_ != 0) send(buffer_, pending_);
    }

private:
    static constexpr size_t BufferSize = 1024;
    static constexpr size_t MaxSegments = 32;
    struct Segment {
        size_t end;
        std::source_location site;
    };
    void openDevice();
    void emit(uint8_t b);
    void send(const uint8_t* bytes, size_t n);
    void closeSegment();
    // The printer's line never changes width in these programs, so it is fixed.
    static constexpr int Width = 80;
    ByteSink& sink_;
    int column_ = 0;
    bool open_ = false;
    bool gathering_ = false;
    size_t pending_ = 0;
    // Gathered bytes by site: segment i ends at segments_[i].end; bytes past the last end
    // belong to site_.
    size_t segmentCount_ = 0;
    Segment segments_[MaxSegments];
    std::source_location site_{};
    uint8_t buffer_[BufferSize];
};

}  // namespace rt
