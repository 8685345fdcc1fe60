// A print command's job: "/bin/sh -c command" started in a process group of its own, fed the
// job's bytes through a pipe of one page, its output and errors read back (the first bytes
// kept) and never shown on the terminal, waited for at the end of the job, cancelled when it
// is not waited for, and reaped later when it was left to finish.
//
// The one rule: a job never outlives its owner unseen. A wait takes at most the time-out and
// asks the owner at every slice whether to stop; a job not waited for has its whole process
// group ended (a spooler then drops it instead of printing part of it), on every way out: a
// signal that ends the owner at once ends the group of the job it fed or waited for; one left
// to finish is reaped when the next job starts or the printer closes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rt::host {

class PrintJob {
public:
    // How a job ended, as the owner is told it.
    enum class End {
        Done,          // exit status 0, every byte read
        Failed,        // a non-zero exit status or a signal (status)
        LeftUnread,    // exit status 0, but bytes of the job left unread (unread)
        StillRunning,  // still at work after the time-out: left to finish
        Cancelled,     // the owner asked to stop: the job's group ended
    };
    struct Outcome {
        End end = End::Done;
        int status = 0;  // as waitpid gives it, for Failed
        int unread = 0;  // for LeftUnread
    };

    PrintJob() = default;
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Starts command; 0, or the errno of what failed (no job is running then).
    int start(const std::string& command);
    bool running() const { return child_ > 0; }
    // Where the job's bytes go (written without blocking); -1 once closed.
    int input() const { return input_; }
    // The command's output and errors (read without blocking); -1 once it ended.
    int output() const { return output_; }
    // Reads what the command wrote, keeping its first bytes.
    void readOutput();
    const std::string& captured() const { return captured_; }
    // Bytes written to the command that it has not read yet.
    int unread() const;
    // Waits for the command to take the rest of its input, ends the input, and waits for it to
    // end: at most timeoutMs without a byte taken, then timeoutMs for the end. stop is asked at
    // every slice: when it says so the job is cancelled (it may also throw, having cancelled).
    Outcome finish(int timeoutMs, const std::function<bool()>& stop);
    // The unfinished job not waited for: its group ended (SIGTERM, then SIGKILL).
    void cancel();
    // Reaps the commands left to finish that have.
    void reapLeftBehind();

private:
    // Waits a slice for the command's output (or a short pause without one).
    void pause(int ms);

    pid_t child_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string captured_;
    std::vector<pid_t> leftRunning_;
};

}  // namespace rt::host
