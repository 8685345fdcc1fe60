// Where LPT1 goes on Linux: the environment variable LPT1 names the destination, read when the
// printer is first opened. Unset or empty: the file "lpt1.prn" in the current directory,
// appended. A path: a regular file (created if missing, appended) or a character device such
// as /dev/usb/lp0. "|command": the command run by /bin/sh -c, fed the bytes on its standard
// input. Failures become the printer's run-time errors.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/printer.h"

namespace rt {

class Lpt1Sink : public ByteSink {
public:
    // Looks up an environment variable; nullopt when unset.
    using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

    // The default lookup reads the process environment.
    Lpt1Sink();
    explicit Lpt1Sink(EnvLookup env);
    ~Lpt1Sink() override;
    Lpt1Sink(const Lpt1Sink&) = delete;
    Lpt1Sink& operator=(const Lpt1Sink&) = delete;

    void open() override;
    void write(const uint8_t* bytes, size_t n) override;
    // Closes the destination; for a command, waits for it to end.
    void close() override;
    uint64_t delivered() const override { return delivered_; }

    bool isOpen() const { return fd_ >= 0; }

private:
    void openPath(const std::string& path);
    void openCommand(const std::string& command);
    int writeError(int err);

    EnvLookup env_;
    int fd_ = -1;
    pid_t child_ = -1;
    bool parallelPort_ = false;
    uint64_t delivered_ = 0;
};

// The run-time error for a failed open or write, by errno.
int lpt1OpenError(int err);
int lpt1WriteError(int err);

}  // namespace rt
