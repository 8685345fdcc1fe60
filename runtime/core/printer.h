// The printer channel (LPT1): its own column, width 80, the line break after the 80th
// printable character, 13 10 line ends, and device failures as run-time errors. Bytes go to a
// ByteSink, which the host maps onto a file, a device or a print command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/core/print.h"

namespace rt {

// What went wrong at the printer's destination, in the printer's own kinds: a ByteSink throws
// it, and the printer channel turns it into the run-time error at the call site of the
// statement whose byte failed. The device says which kind its failure is.
struct PrinterFailure {
    enum class What {
        Unavailable,       // no such destination, not a file or a device, no command to start
        PermissionDenied,  // not allowed to open or write it, or a link that is not followed
        NoPaper,           // a full disk, the free-space reserve, a parallel port out of paper
        TimedOut,          // nothing taken for the time-out, or asked to end meanwhile
        Fault,             // the print command failed or stopped reading, a parallel port error
        IOError,           // any other failed write
        Break,             // Ctrl-C typed while a write waited
    };
    What what;
};

// The run-time error a failure is reported as (0 for a Break, which is no error).
int printerError(const PrinterFailure& failure);

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Opens the destination; throws a PrinterFailure (or raises the run-time error) when it
    // cannot. Called once, before the first byte.
    virtual void open() = 0;
    // Hands all n bytes to the destination, retrying short writes; on a failure throws with
    // every byte before the failing one delivered.
    virtual void write(const uint8_t* bytes, size_t n) = 0;
    virtual void close() = 0;
    // Bytes the destination has taken since it was created (a failed write's first part
    // included).
    virtual uint64_t delivered() const = 0;
    // What the destination said about its last failure (a print command's first lines), to be
    // shown with the error report; lines end with 13 10. Empty when it said nothing.
    virtual std::string failureDetail() const { return {}; }
};

// The bytes of one item or tab are collected in a fixed buffer and handed to the sink in one
// write at flush(), which the print formatter calls after every item and every tab, so
// nothing is pending when a print call returns. A full buffer is handed on early.
//
// Gathering (the console turns it on): the bytes of back-to-back printer statements stay in
// the buffer past flush() and go out in one write at deliver(), which the console calls before
// anything else happens (a key poll, screen output, a wait, a hand-over, the end). Each item's
// bytes remember the site of the statement that printed them, so a failure is reported where
// the failing byte was printed, as if it had been sent at once.
class PrinterChannel : public PrintChannel {
public:
    explicit PrinterChannel(ByteSink& sink);

    int column() const override { return column_; }
    int width() const override { return Width; }
    void lineEnd() override;
    void putChar(uint8_t c) override;
    // Runs of printable bytes are copied in bulk, with the same line breaks as putChar.
    void putText(std::string_view text) override;
    void putBlanks(int n) override;
    void flush() override;

    bool isOpen() const { return open_; }
    // Closes the device if it was opened; sends nothing, not even a line end.
    void close();

    void setGathering(bool on);
    // The program's site of the statement whose items come next.
    void setSite(const std::source_location& site) { site_ = site; }
    // The program's own mark for the statements that come next (say, the draw a winner line
    // is for; 0: none), and the mark of the statement whose byte failed last, gathered or
    // not: what the program was at when the failing byte was printed.
    void setMark(int64_t mark) { mark_ = mark; }
    int64_t failedMark() const { return failedMark_; }
    bool pending() const { return pending_ != 0; }
    // Hands on what was gathered; a failure raises the error with the failing byte's site.
    void deliver() {
        if (pending_ != 0) send(buffer_.get(), pending_);
    }

private:
    // Large enough that the winner lines a draw loop prints between two key polls go out in one
    // write; a winner line makes three segments.
    static constexpr size_t BufferSize = size_t{64} << 10;
    static constexpr size_t MaxSegments = 4096;
    struct Segment {
        size_t end;
        std::source_location site;
        int64_t mark;
    };
    void openDevice();
    void emit(uint8_t b);
    // Appends printable bytes that stay within the line; the column is the caller's.
    void append(const char* bytes, size_t n, char fill = 0);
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
    std::unique_ptr<Segment[]> segments_;
    std::source_location site_{};
    int64_t mark_ = 0;
    int64_t failedMark_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace rt
