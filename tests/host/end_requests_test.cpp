// Tests of the end requests a program that ends in its own way takes from signals: which of
// SIGTERM, SIGHUP and SIGINT, and when, are one request, and which end the program at once.
// Each case runs in a child process of its own, since the handlers act on the whole process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/host/terminal.h"

namespace rt::host {
namespace {

// A step: a signal raised, or a pause of that many milliseconds.
struct Step {
    int signal = 0;
    int pauseMs = 0;
};

// Starts a process that asks to end in its own way and then takes the steps.
pid_t startWith(const std::vector<Step>& steps) {
    pid_t pid = fork();
    if (pid == 0) {
        installSignalHandlers();
        static std::atomic<bool> attention{false};
        endGracefullyOnSignals(attention);
        for (const Step& s : steps) {
            if (s.signal != 0) raise(s.signal);
            if (s.pauseMs != 0) {
                timespec pause{s.pauseMs / 1000, (s.pauseMs % 1000) * 1'000'000L};
                while (nanosleep(&pause, &pause) != 0) {
                }
            }
        }
        // Lived through them: the signal recorded as the request.
        _exit(attention ? endSignal() : 100);
    }
    return pid;
}

// How it ended: its exit code, or killedBy.
int endOf(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) ? 256 + WTERMSIG(status) : WEXITSTATUS(status);
}

constexpr int killedBy(int sig) {
    return 256 + sig;
}

TEST(EndRequests, OneRequestTwoSignalsAtMostAndOnlyWithinSeconds) {
    const struct {
        const char* label;
        std::vector<Step> steps;
        int end;
    } cases[] = {
        {"one", {{SIGTERM}}, SIGTERM},
        {"the same twice", {{SIGHUP}, {SIGHUP}}, SIGHUP},
        {"a logout: SIGTERM, then the hang-up", {{SIGTERM}, {SIGHUP}}, SIGTERM},
        {"two, each again", {{SIGINT}, {SIGTERM}, {SIGINT}, {SIGTERM}}, SIGINT},
        {"a third", {{SIGTERM}, {SIGHUP}, {SIGINT}}, killedBy(SIGINT)},
        {"the same well after the first", {{SIGTERM, 3200}, {SIGTERM}}, killedBy(SIGTERM)},
        {"another well after the first", {{SIGHUP, 3200}, {SIGTERM}}, killedBy(SIGTERM)},
    };
    std::vector<pid_t> started;
    for (const auto& c : cases) started.push_back(startWith(c.steps));
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(endOf(started[i]), cases[i].end);
    }
}

}  // namespace
}  // namespace rt::host
