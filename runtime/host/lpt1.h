// The printer device on Linux: the sink the printer channel writes to and the destination the
// front door read (the LPT1 setting), opened when the printer is first opened. By default the
// file "lpt1.prn" in the current directory, appended. A path: a regular file (created if
// missing, appended) or a character device such as /dev/usb/lp0. "|command": one print job
// (print_job.h) per page: a page eject (12 13 10) ends the job, and the next byte starts the
// command again. A failure is reported as the printer's kind of it (a PrinterFailure: the
// errno of a failed call is mapped here, openFailure and writeFailure), with a line naming the
// destination and the reason; the printer channel decides the run-time error. What the destination
// took is counted (bytes, pages by their eject, failed jobs) for the line the front door writes
// after the run.
//
// The one rule: no write waits longer than LPT1_TIMEOUT (seconds, default 30) for the device
// to take a byte, and a Ctrl-C typed meanwhile breaks the wait. A file keeps LPT1_RESERVE free
// on its file system (default: 5 % of it, at most 1 GiB) and always ends on a whole line: a
// write that fails part-way is cut back to its last line end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/printer.h"
#include "runtime/host/print_job.h"

namespace rt::host {

// Where the printer's bytes go (the LPT1 setting: a path, or "|command") and how long it may
// take nothing before "Device timeout" (LPT1_TIMEOUT, whole seconds from 1 to
// MaxPrinterTimeout), as the front door read them.
inline constexpr char DefaultPrinterDestination[] = "lpt1.prn";
inline constexpr int DefaultPrinterTimeout = 30;
inline constexpr int MaxPrinterTimeout = 3600;
struct PrinterSettings {
    std::string destination = DefaultPrinterDestination;
    bool defaultFile = true;  // LPT1 unset: the file in the current directory, never a link
    int timeoutSeconds = DefaultPrinterTimeout;
    // The free space a file destination leaves (LPT1_RESERVE); unset: the default share.
    std::optional<uint64_t> reserve;
};

// The room a file destination leaves free on its file system when the setting gives none: the
// smaller of DefaultReserveBytes and DefaultReservePercent of the file system's size.
inline constexpr uint64_t DefaultReserveBytes = uint64_t{1} << 30;
inline constexpr unsigned DefaultReservePercent = 5;
// A byte count for people: "512 bytes", "3.1 KB", "2.0 MB", "1.0 GB", up to PB (1024-based).
std::string sizeText(uint64_t bytes);

// What a run sent to the printer, as the printer counts it on its way to the destination.
struct PrintedFigures {
    std::string destination;  // a path, or "|command"; empty before the printer is opened
    bool file = false;        // a regular file, which the bytes were added to
    uint64_t bytes = 0;       // the bytes that stayed (a torn statement cut back is not counted)
    unsigned pages = 0;       // page ejects, and a last page left without one (print jobs)
    unsigned failedJobs = 0;  // print jobs that failed, of pages
    uint64_t reserve = 0;     // the free-space reserve that stopped the printer; 0: none did
    bool stoppedByReserve = false;
};

// The kind of failure the system's error number of a failed open, and of a failed write, is.
PrinterFailure openFailure(int err);
PrinterFailure writeFailure(int err);

// The page eject, 12 13 10, found in a stream of bytes however it is split across writes.
class PageEjects {
public:
    // True when b completes an eject.
    bool completedBy(uint8_t b) {
        if (b == 12) {
            state_ = 1;
        } else if (state_ == 1 && b == 13) {
            state_ = 2;
        } else if (state_ == 2 && b == 10) {
            state_ = 0;
            return true;
        } else {
            state_ = 0;
        }
        return false;
    }
    void reset() { state_ = 0; }
    // A form feed was seen and the eject is not yet complete or broken.
    bool midway() const { return state_ != 0; }

private:
    int state_ = 0;
};

class Lpt1Sink : public ByteSink {
public:
    // What the host offers while a write waits: the count of Ctrl-C keys typed so far (a new
    // one breaks the wait), and a line to tell the user.
    // And whether the program has been asked to end by a signal: then a wait lasts a second
    // at most.
    struct Hooks {
        std::function<unsigned()> breakCount;
        std::function<void(std::string_view)> notice;
        std::function<bool()> ending;
    };

    explicit Lpt1Sink(PrinterSettings settings);
    ~Lpt1Sink() override;
    Lpt1Sink(const Lpt1Sink&) = delete;
    Lpt1Sink& operator=(const Lpt1Sink&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    void open() override;
    void write(const uint8_t* bytes, size_t n) override;
    // Closes the destination; a print command still running is waited for up to the time-out,
    // then left to finish, and the user told.
    void close() override;
    // The bytes that stayed at the destination (a torn line cut back is not counted).
    uint64_t delivered() const override { return delivered_; }
    std::string failureDetail() const override;

    bool isOpen() const { return fd_ >= 0 || command_.has_value(); }
    // What this sink took since it was created.
    PrintedFigures figures() const;

private:
    void openPath(const std::string& path);
    // ./lpt1.prn: never through a symbolic link, created with mode 0644 less the umask.
    void openDefaultFile();
    // A file or character device just opened: checked, its reserve taken, written without
    // blocking.
    void adopt(int fd);
    void startCommand();
    // Ends the current job: its input closed, the command waited for (bounded); a command that
    // failed raises Device fault when raiseOnFailure.
    void endJob(bool raiseOnFailure);
    void send(const uint8_t* bytes, size_t n);
    // A regular file: the reserve kept, and a torn end cut back.
    void writeFile(const uint8_t* bytes, size_t n);
    void writeJobs(const uint8_t* bytes, size_t n);
    void keepReserve(size_t n);
    void cutBackTorn(const uint8_t* bytes, size_t taken);
    void count(const uint8_t* bytes, size_t n);
    void jobFailed();
    [[noreturn]] void failOpen(int err);
    [[noreturn]] void failBecause(PrinterFailure failure, std::string reason);
    // A Ctrl-C typed since breaksAtStart cancels the job and breaks the wait; a request to end
    // that has waited a second cancels it and is a Device timeout.
    void checkBreak(unsigned breaksAtStart);
    // Asked to end a second ago or more.
    bool endingWaitOver();
    [[noreturn]] void fail(PrinterFailure failure);
    // What a failed write with errno err means; a parallel port tells more by its status.
    PrinterFailure portWriteFailure(int err);

    PrinterSettings settings_;
    Hooks hooks_;
    std::optional<std::string> command_;  // set for "|command"
    int timeoutMs_ = 30'000;
    int fd_ = -1;               // a file or device
    PrintJob job_;              // "|command": the current job
    std::string detail_;        // what the failed job said, for the report
    std::string reason_;        // the destination and why it failed
    std::string destination_;   // as the user named it; empty before the first open
    PageEjects jobEjects_;      // ends a print job
    PageEjects pageEjects_;     // counts the pages delivered
    bool pageStarted_ = false;  // bytes delivered since the last eject
    unsigned pages_ = 0;
    unsigned failedJobs_ = 0;
    bool jobCounted_ = false;    // the current job's failure is counted
    uint64_t endingSince_ = 0;   // when a wait first saw the request to end (0: not yet)
    uint64_t takenSinceMs_ = 0;  // when the destination last took a byte it had waited for
    bool parallelPort_ = false;
    bool file_ = false;       // a regular file
    uint64_t reserve_ = 0;    // the free space to leave; 0: none
    uint64_t allowance_ = 0;  // bytes that may be written before the free space is read again
    bool stoppedByReserve_ = false;
    uint64_t delivered_ = 0;
};

}  // namespace rt::host
