// Benchmarks of the hot paths: the key poll, a menu pass, the draw core, a draw-loop pass over
// the real runtime with the printer going to a file, and the whole drawrun program on a
// pseudo-terminal for a few seconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/console.h"
#include "runtime/host/lpt1.h"
#include "selector/quickpick.h"
#include "selector/selector.h"
#include "simulation/simulation.h"
#include "tests/support/fake_host.h"

namespace {

using namespace rt;

benchmark::State* g_state = nullptr;

// A fake host that, like the terminal host, raises attention only when something happened.
class QuietHost : public FakeHost {
public:
    QuietHost() { quiet = true; }
};

// Runs body inside a program, so the runtime operations have their console.
template <void (*Body)()>
void inProgram(Platform& host, benchmark::State& state) {
    g_state = &state;
    runProgram(host, "BENCH", Body);
    g_state = nullptr;
}

void pollLoop() {
    for (auto _ : *g_state) benchmark::DoNotOptimize(pollKey());
}

void BM_PollKeyNoKeyWaiting(benchmark::State& state) {
    QuietHost host;
    inProgram<pollLoop>(host, state);
}
BENCHMARK(BM_PollKeyNoKeyWaiting);

void menuPassLoop() {
    for (auto _ : *g_state) {
        selector::paintMenu();
        benchmark::DoNotOptimize(pollKey());
        locate(23, 1);
    }
}

void BM_MenuPass(benchmark::State& state) {
    QuietHost host;
    inProgram<menuPassLoop>(host, state);
}
BENCHMARK(BM_MenuPass);

void BM_DrawSix(benchmark::State& state) {
    RandomSource random;
    selector::MarkTable marks;
    for (auto _ : state) benchmark::DoNotOptimize(selector::drawSix(marks, random));
}
BENCHMARK(BM_DrawSix);

// The bare loop: the same draws and scoring of two picks, with no screen, keys or printer.
void BM_BareDrawAndScoreTwoPicks(benchmark::State& state) {
    RandomSource random;
    selector::MarkTable marks;
    auto one = selector::drawSix(marks, random);
    auto two = selector::drawSix(marks, random);
    int64_t winners = 0;
    for (auto _ : state) {
        selector::drawSix(marks, random);
        int m1 = 0, m2 = 0;
        for (int16_t n : one) m1 += marks.flag[n];
        for (int16_t n : two) m2 += marks.flag[n];
        winners += (m1 > 3) + (m2 > 3);
    }
    benchmark::DoNotOptimize(winners);
}
BENCHMARK(BM_BareDrawAndScoreTwoPicks);

// A host whose printer is the real LPT1 sink, writing to a file.
class FilePrinterHost : public QuietHost {
public:
    explicit FilePrinterHost(std::string path)
        : sink_([path](std::string_view) { return std::optional<std::string>(path); }) {}
    ByteSink& printer() override { return sink_; }

private:
    Lpt1Sink sink_;
};

void drawLoopPass() {
    using namespace simulation;
    selector::MarkTable marks;
    RandomSource& random = console().random();
    auto one = selector::drawSix(marks, random);
    auto two = selector::drawSix(marks, random);
    const Text escape = charText(27);
    WinnerCounts counts;
    int64_t drawNumber = 1;
    for (auto _ : *g_state) {
        if (pollKey() == escape) break;
        locate(12, 35);
        printLong(drawNumber, LineEnd);
        auto winning = selector::drawSix(marks, random);
        for (const auto* pick : {&one, &two}) {
            int16_t matches = 0;
            for (int16_t n : *pick) matches += marks.flag[n];
            if (matches > 3) {
                printWinnerLine(winning, matches, drawNumber);
                ++(matches == 4   ? counts.fourMatches
                   : matches == 5 ? counts.fiveMatches
                                  : counts.sixMatches);
            }
        }
        ++drawNumber;
    }
}

void BM_DrawLoopPassRealRuntime(benchmark::State& state) {
    char dir[] = "/tmp/drawbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp dir");
        return;
    }
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(file);
        inProgram<drawLoopPass>(host, state);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DrawLoopPassRealRuntime);

// The whole program on a pseudo-terminal for a fixed time; draws per second from its summary.
void BM_DrawrunWholeProgram(benchmark::State& state) {
    const double seconds = 3.0;
    for (auto _ : state) {
        char dir[] = "/tmp/drawrunbenchXXXXXX";
        if (!mkdtemp(dir)) {
            state.SkipWithError("no temp dir");
            return;
        }
        std::string log = std::string(dir) + "/lpt1.prn";
        winsize ws{25, 80, 0, 0};
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            setenv("LPT1", log.c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(BUILD_DIR "/drawrun", "drawrun", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::thread drain([master] {
            char buf[4096];
            while (read(master, buf, sizeof buf) > 0) {
            }
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        (void)!write(master, "\x1b", 1);
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        drain.join();
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        size_t at = text.find("There were a total of");
        double draws = at == std::string::npos ? 0 : std::atof(text.c_str() + at + 21);
        state.counters["draws_per_second"] = draws / seconds;
        unlink(log.c_str());
        rmdir(dir);
    }
}
BENCHMARK(BM_DrawrunWholeProgram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

void drawNumberLoop() {
    int64_t n = 10'000'000;
    for (auto _ : *g_state) {
        locate(12, 35);
        printLong(++n, LineEnd);
    }
}

// The per-draw screen update of the simulation.
void BM_ShowDrawNumber(benchmark::State& state) {
    QuietHost host;
    inProgram<drawNumberLoop>(host, state);
}
BENCHMARK(BM_ShowDrawNumber);

void winnerLineLoop() {
    int64_t n = 10'000'000;
    for (auto _ : *g_state) simulation::printWinnerLine({1, 12, 23, 34, 45, 54}, 4, ++n);
}

// One winner line on the printer, going to a file.
void BM_WinnerLineToFile(benchmark::State& state) {
    char dir[] = "/tmp/winnerbenchXXXXXX";
    if (!mkdtemp(dir)) return;
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(file);
        inProgram<winnerLineLoop>(host, state);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_WinnerLineToFile);

}  // namespace
