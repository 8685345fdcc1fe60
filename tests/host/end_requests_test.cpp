// Tests of the end requests a program that ends in its own way takes from signals: which of
// SIGTERM, SIGHUP and SIGINT, and when, are one request, and which end the program at once.
// Each case runs in a child process of its own, since the handlers act on the whole process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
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

// A signal sent to the whole process may be given to any thread that does not hold it back (a
// worker, the input thread); the request is the one that thread took, even when a second one
// reaches the program thread before the first is passed on to it. Here the program thread holds
// the three back while the other thread takes the first; the second is raised on the program
// thread, and both (the passed-on first and the second) are taken there once it lets them in,
// in whichever order the system gives them.
pid_t startWithFirstOnAnotherThread(int first, int second) {
    pid_t pid = fork();
    if (pid == 0) {
        installSignalHandlers();
        static std::atomic<bool> attention{false};
        endGracefullyOnSignals(attention);
        sigset_t ends;
        sigemptyset(&ends);
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ends, sig);
        pthread_sigmask(SIG_BLOCK, &ends, nullptr);
        std::atomic<bool> waiting{false};
        std::thread other([&] {
            sigset_t open;
            pthread_sigmask(SIG_SETMASK, nullptr, &open);
            for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigdelset(&open, sig);
            waiting = true;
            // Returns once a handler has run on this thread.
            sigsuspend(&open);
        });
        while (!waiting) sched_yield();
        // Only the other thread can take it (it may not be in its wait yet: then it stays
        // pending until it is).
        kill(getpid(), first);
        other.join();
        raise(second);
        pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
        _exit(attention ? endSignal() : 100);
    }
    return pid;
}

TEST(EndRequests, TheRequestIsTheSignalTakenFirstWhicheverThreadTookIt) {
    const std::pair<int, int> pairs[] = {
        {SIGINT, SIGHUP}, {SIGTERM, SIGHUP}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
    std::vector<pid_t> started;
    for (auto [first, second] : pairs)
        started.push_back(startWithFirstOnAnotherThread(first, second));
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(std::string(strsignal(pairs[i].first)) + ", then " +
                     strsignal(pairs[i].second));
        EXPECT_EQ(endOf(started[i]), pairs[i].first);
    }
}

}  // namespace
}  // namespace rt::host
