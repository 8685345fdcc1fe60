// A print job's command is reaped only once the end signals no longer name its group: until it
// is reaped the ended command holds its group's id, and after it the system may give that id
// to another group, which an end by a signal would then end.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <string>

#include "runtime/host/print_job.h"
#include "runtime/host/terminal.h"

namespace {

std::atomic<pid_t> watched{0};
std::atomic<pid_t> notedAtReap{-1};  // the group the end signals named as `watched` was reaped

}  // namespace

// The C library's waitpid, noting what the end signals would send to as the watched command is
// reaped. This executable's own, so the print job's calls come here.
extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    using Wait = pid_t (*)(pid_t, int*, int);
    static const auto real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "waitpid"));
    const pid_t reaped = real(pid, status, options);
    if (reaped > 0 && reaped == watched.load()) notedAtReap = rt::host::notedPrintGroup();
    return reaped;
}

namespace {

TEST(PrintJobReap, TheEndSignalsForgetTheJobsGroupBeforeItsCommandIsReaped) {
    struct Case {
        const char* what;
        const char* command;
        bool cancelled;
        rt::host::PrintJob::End end;
    } cases[] = {
        {"a command that ends well", "cat > /dev/null", false, rt::host::PrintJob::End::Done},
        {"a command that fails", "cat > /dev/null; exit 3", false, rt::host::PrintJob::End::Failed},
        {"a job cancelled", "sleep 30", true, rt::host::PrintJob::End::Cancelled},
    };
    for (const Case& c : cases) {
        rt::host::PrintJob job;
        ASSERT_EQ(job.start(c.command), 0) << c.what;
        const pid_t group = rt::host::notedPrintGroup();
        ASSERT_GT(group, 0) << c.what;
        watched = group;
        notedAtReap = -1;
        if (c.cancelled) {
            job.cancel();
        } else {
            EXPECT_EQ(job.finish(20'000, [] { return false; }).end, c.end) << c.what;
        }
        EXPECT_EQ(notedAtReap.load(), 0) << c.what << ": reaped while the end signals named "
                                         << "its group (-1: not reaped at all)";
        EXPECT_EQ(rt::host::notedPrintGroup(), 0) << c.what;
    }
}

}  // namespace
