// Benchmarks of the hot paths: the key poll, a menu pass, the draw core, drawrun's draw loop over
// the real runtime with the printer going to a file, the whole drawrun program on a
// pseudo-terminal against the bare draw loop, back to back, and numpick's start to its first
// frame against a minimal curses program's, interleaved.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drawrun/engine.h"
#include "drawrun/simulation.h"
#include "drawrun/winner_log.h"
#include "lottery/quickpick.h"
#include "numpick/selector.h"
#include "runtime/console.h"
#include "runtime/host/lpt1.h"
#include "tests/support/fake_host.h"

namespace {

using namespace rt;
using rt::host::Lpt1Sink;

// A fake host that, like the terminal host, raises attention only when something happened.
class QuietHost : public FakeHost {
public:
    QuietHost() { quiet = true; }
};

// Runs body inside a program, so the runtime operations have their console.
void inProgram(Platform& host, benchmark::State& state, void (*body)(benchmark::State&)) {
    runProgram(host, "BENCH", [&] { body(state); });
}

void pollLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pollKey());
}

void BM_PollKeyNoKeyWaiting(benchmark::State& state) {
    QuietHost host;
    inProgram(host, state, pollLoop);
}
BENCHMARK(BM_PollKeyNoKeyWaiting);

void menuPassLoop(benchmark::State& state) {
    for (auto _ : state) {
        selector::paintMenu();
        benchmark::DoNotOptimize(pollKey());
        locate(23, 1);
    }
}

void BM_MenuPass(benchmark::State& state) {
    QuietHost host;
    inProgram(host, state, menuPassLoop);
}
BENCHMARK(BM_MenuPass);

void BM_DrawSix(benchmark::State& state) {
    RandomSource random;
    selector::MarkTable marks;
    for (auto _ : state) benchmark::DoNotOptimize(selector::drawSix(marks, random));
}
BENCHMARK(BM_DrawSix);

// The fast draw core alone: the generator in registers, the marks as a mask.
void BM_DrawSixMask(benchmark::State& state) {
    RandomSource random;
    random.reseed(43200.0);
    selector::Pick pick;
    for (auto _ : state) benchmark::DoNotOptimize(selector::drawSixMask(pick, random));
}
BENCHMARK(BM_DrawSixMask);

// One block of the draw engine as a worker parses it: draws, scoring, winners kept. The
// argument: 0 the scalar parse alone, 1 the portable lanes, 2 the AVX-512 lanes, 3 the AVX2
// lanes (where the CPU has them). Past the generator's switch, where a run spends all but its first
// second.
void BM_EngineBlockParse(benchmark::State& state) {
    simulation::DrawInput input;
    input.random.reseed(43200.0);
    selector::drawSixMask(input.pickOne, input.random);
    selector::drawSixMask(input.pickTwo, input.random);
    input.random.discard(RandomSource::ShortPeriod);
    simulation::BlockParse parse;
    const int kind = static_cast<int>(state.range(0));
    if (kind == 0) parse.laneZone = 0;
    if ((kind == 2 && !simulation::cpuHasWideLanes()) ||
        (kind == 3 && !simulation::cpuHasAvx2Lanes())) {
        state.SkipWithError("no such lanes on this CPU");
        return;
    }
    simulation::forceLaneKernelForTests(kind == 2   ? simulation::LaneKernel::Wide
                                        : kind == 3 ? simulation::LaneKernel::Avx2
                                                    : simulation::LaneKernel::Portable);
    const uint64_t values = simulation::DrawEngine::DefaultBlockValues;
    uint64_t start = input.random.valuesTaken();
    int64_t draws = 0;
    for (auto _ : state) {
        simulation::parseBlock(input, start, start + values, parse);
        draws += parse.mainDraws;
        start += values;
    }
    simulation::resetLaneKernelForTests();
    state.counters["ns_per_draw"] = benchmark::Counter(
        static_cast<double>(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineBlockParse)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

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

// User and system time of a usage report, in seconds.
double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A host whose printer is the real LPT1 sink, writing to a file.
// The printer settings for LPT1 set to a file path.
host::PrinterSettings fileDestination(std::string path) {
    host::PrinterSettings settings;
    settings.destination = std::move(path);
    settings.defaultFile = false;
    return settings;
}

class FilePrinterHost : public QuietHost {
public:
    explicit FilePrinterHost(std::string path) : sink_(fileDestination(std::move(path))) {}
    ByteSink& printer() override { return sink_; }

private:
    Lpt1Sink sink_;
};

// drawrun's own draw loop on one thread (poll, draw number, the draws by blocks, winner
// lines), 2^24 draws a call (its blocks grow to their full size), printer to a file.
void drawLoopPasses(benchmark::State& state) {
    simulation::DrawState draws;
    selector::MarkTable marks;
    draws.pickOne = selector::drawSix(marks, draws.random);
    draws.pickTwo = selector::drawSix(marks, draws.random);
    constexpr int64_t Batch = int64_t{1} << 24;
    while (state.KeepRunningBatch(Batch)) simulation::runDrawLoop(draws, Batch);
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
        inProgram(host, state, drawLoopPasses);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DrawLoopPassRealRuntime);

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return cpuSeconds(u);
}

// The loop on workers, printer to a file: what the program's own thread spends a draw (its CPU
// time: the polls, the joins, the winner lines and their writes), the workers doing the draws.
void programThreadLoop(benchmark::State& state) {
    simulation::DrawState draws;
    selector::MarkTable marks;
    draws.pickOne = selector::drawSix(marks, draws.random);
    draws.pickTwo = selector::drawSix(marks, draws.random);
    const int workers = static_cast<int>(state.range(0)) - 1;
    constexpr int64_t Batch = int64_t{1} << 28;
    double cpu = 0, wall = 0;
    int64_t made = 0;
    while (state.KeepRunningBatch(Batch)) {
        const double before = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        simulation::runDrawLoopOnWorkers(draws, workers, simulation::DrawEngine::DefaultBlockValues,
                                         Batch);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpuSeconds() - before;
        made += Batch;
    }
    state.counters["program_ns_per_draw"] = made > 0 ? cpu * 1e9 / static_cast<double>(made) : 0;
    state.counters["draws_per_wall_s"] = wall > 0 ? static_cast<double>(made) / wall : 0;
}

void BM_ProgramThreadOnWorkers(benchmark::State& state) {
    char dir[] = "/tmp/drawbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp dir");
        return;
    }
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(state.range(1) ? "/dev/null" : file);
        inProgram(host, state, programThreadLoop);
    }
    unlink(file.c_str());
    rmdir(dir);
}
// Threads, and the log to a file (0) or to /dev/null (1).
BENCHMARK(BM_ProgramThreadOnWorkers)
    ->Args({4, 0})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Unit(benchmark::kMillisecond);

// One run of the real drawrun on a pseudo-terminal, printer to lpt1 (a file, or /dev/null).
// draws > 0: `--draws draws --seed 1`, timed to its end; else run for `seconds`, then Esc, the
// draws read from the summary in the file.
struct DrawrunRun {
    double drawsPerSecond = 0;
    // Draws per second of CPU time (user and system, all its threads): what a loaded machine
    // does not change.
    double drawsPerCpuSecond = 0;
    double logBytesPerSecond = 0;
};

DrawrunRun drawrunRun(int threads, const std::string& lpt1, double seconds, int64_t draws,
                      const char* binary = BUILD_DIR "/drawrun") {
    winsize ws{25, 80, 0, 0};
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("LPT1", lpt1.c_str(), 1);
        setenv("TERM", "xterm", 1);
        unsetenv("DRAWRUN_THREADS");
        std::vector<std::string> args = {"drawrun"};
        if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
        if (draws > 0) args.insert(args.end(), {"--draws", std::to_string(draws), "--seed", "1"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    std::thread drain([master] {
        // Answers the device-attributes query as a terminal does, so the end does not wait
        // for the reply (the query may be split across reads).
        char buf[4096];
        std::string tail;
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) {
            tail.append(buf, static_cast<size_t>(n));
            if (tail.find("\x1b[c") != std::string::npos) {
                (void)!write(master, "\x1b[?62;22c", 9);
                tail.clear();
            }
            if (tail.size() > 8) tail.erase(0, tail.size() - 8);
        }
    });
    if (draws <= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        (void)!write(master, "\x1b", 1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(master);
    drain.join();
    DrawrunRun run;
    const double cpu = cpuSeconds(usage);
    if (draws > 0) {
        run.drawsPerSecond = static_cast<double>(draws) / elapsed;
        run.drawsPerCpuSecond = cpu > 0 ? static_cast<double>(draws) / cpu : 0;
    } else {
        std::ifstream in(lpt1);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        size_t at = text.find("There were a total of");
        double made = at == std::string::npos ? 0 : std::atof(text.c_str() + at + 21);
        run.drawsPerSecond = made / seconds;
        run.drawsPerCpuSecond = cpu > 0 ? made / cpu : 0;
        run.logBytesPerSecond = static_cast<double>(text.size()) / seconds;
    }
    return run;
}

// The yardstick: the bare draw loop built -O2 from its own source, run for the given time; its
// draws per second, and per second of its CPU time (from the children's usage around it).
struct Yardstick {
    double perSecond = 0, perCpuSecond = 0;
};
Yardstick drawloopDrawsPerSecond(double seconds) {
    Yardstick y;
#ifdef DRAWLOOP_BIN
    std::string cmd = std::string(DRAWLOOP_BIN) + " " + std::to_string(seconds);
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return y;
    if (fscanf(p, "%lf", &y.perSecond) != 1) y.perSecond = 0;
    pclose(p);
    getrusage(RUSAGE_CHILDREN, &after);
    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    // The loop runs `seconds` of wall time on one thread: its draws are its rate times that.
    y.perCpuSecond = cpu > 0 ? y.perSecond * seconds / cpu : 0;
#else
    (void)seconds;
#endif
    return y;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The whole program against the yardstick, back to back: three rounds of the bare loop, then
// drawrun with the log to a file for the same time (Esc ends it), then drawrun with the log to
// /dev/null for as many draws as the file run made (--draws, timed to its end); the medians.
void BM_DrawrunWholeProgram(benchmark::State& state) {
    const double seconds = 2.0;
    const int threads = static_cast<int>(state.range(0));
    // Another build's drawrun (DRAWRUN_BASELINE=path) run in the same rounds, for a before and
    // after side by side.
    const char* baseline = std::getenv("DRAWRUN_BASELINE");
    char dir[] = "/tmp/drawrunbenchXXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string log = std::string(dir) + "/lpt1.prn";
    for (auto _ : state) {
        std::vector<double> loops, loopsCpu, toFile, toNull, fileRatios, nullRatios, bytes;
        std::vector<double> fileCpu, nullCpu, fileCpuRatios, nullCpuRatios;
        std::vector<double> baseToFile, baseToNull, baseFileCpu, baseNullCpu;
        for (int round = 0; round < 3; ++round) {
            const Yardstick loop = drawloopDrawsPerSecond(seconds);
            unlink(log.c_str());
            const DrawrunRun file = drawrunRun(threads, log, seconds, 0);
            const DrawrunRun null = drawrunRun(
                threads, "/dev/null", 0,
                std::max<int64_t>(1, static_cast<int64_t>(file.drawsPerSecond * seconds)));
            if (baseline) {
                unlink(log.c_str());
                const DrawrunRun baseFile = drawrunRun(threads, log, seconds, 0, baseline);
                const DrawrunRun baseNull = drawrunRun(
                    threads, "/dev/null", 0,
                    std::max<int64_t>(1, static_cast<int64_t>(baseFile.drawsPerSecond * seconds)),
                    baseline);
                baseToFile.push_back(baseFile.drawsPerSecond);
                baseToNull.push_back(baseNull.drawsPerSecond);
                baseFileCpu.push_back(baseFile.drawsPerCpuSecond);
                baseNullCpu.push_back(baseNull.drawsPerCpuSecond);
            }
            loops.push_back(loop.perSecond);
            loopsCpu.push_back(loop.perCpuSecond);
            toFile.push_back(file.drawsPerSecond);
            toNull.push_back(null.drawsPerSecond);
            fileCpu.push_back(file.drawsPerCpuSecond);
            nullCpu.push_back(null.drawsPerCpuSecond);
            bytes.push_back(file.logBytesPerSecond);
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
            fileRatios.push_back(ratio(file.drawsPerSecond, loop.perSecond));
            nullRatios.push_back(ratio(null.drawsPerSecond, loop.perSecond));
            fileCpuRatios.push_back(ratio(file.drawsPerCpuSecond, loop.perCpuSecond));
            nullCpuRatios.push_back(ratio(null.drawsPerCpuSecond, loop.perCpuSecond));
        }
        state.counters["drawloop_per_s"] = median(loops);
        state.counters["drawloop_per_cpu_s"] = median(loopsCpu);
        state.counters["file_per_s"] = median(toFile);
        state.counters["file_ratio"] = median(fileRatios);
        state.counters["file_per_cpu_s"] = median(fileCpu);
        state.counters["file_cpu_ratio"] = median(fileCpuRatios);
        state.counters["null_per_s"] = median(toNull);
        state.counters["null_ratio"] = median(nullRatios);
        state.counters["null_per_cpu_s"] = median(nullCpu);
        state.counters["null_cpu_ratio"] = median(nullCpuRatios);
        state.counters["log_MB_per_s"] = median(bytes) / 1e6;
        state.counters["s_to_1e9"] = median(toFile) > 0 ? 1e9 / median(toFile) : 0;
        if (baseline) {
            state.counters["base_file_per_s"] = median(baseToFile);
            state.counters["base_file_per_cpu_s"] = median(baseFileCpu);
            state.counters["base_null_per_s"] = median(baseToNull);
            state.counters["base_null_per_cpu_s"] = median(baseNullCpu);
        }
    }
    unlink(log.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DrawrunWholeProgram)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One start of a program on a fresh 80x25 pseudo-terminal: the milliseconds from the fork to
// the first frame's last text on the terminal; then the keys that end it, its end awaited.
// The device-attributes query is answered as a terminal answers it. Negative: no frame seen.
double startToFirstFrame(const char* path, const std::vector<char*>& env, std::string_view marker,
                         std::string_view endKeys) {
    winsize ws{25, 80, 0, 0};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0) _exit(126);
        char* argv[] = {const_cast<char*>(path), nullptr};
        execve(path, argv, env.data());
        _exit(127);
    }
    close(slave);
    double ms = -1;
    std::string seen;
    size_t searched = 0;
    const auto deadline = start + std::chrono::seconds(10);
    char buf[8192];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (pid < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            if (pid > 0) kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program's end closed the terminal
        seen.append(buf, static_cast<size_t>(n));
        if (ms < 0 && seen.find(marker, searched) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
            (void)!write(master, endKeys.data(), endKeys.size());
        }
        if (seen.find("\x1b[c", searched) != std::string::npos) {
            (void)!write(master, "\x1b[?62;22c", 9);
            seen.clear();
        }
        searched = seen.size() > marker.size() ? seen.size() - marker.size() : 0;
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
    close(master);
    return ms;
}

// numpick's start to its title screen against the yardstick's to its one line, in one run:
// starts alternate (ABBA), so load that comes and goes weighs on both alike; the medians.
void BM_StartupToFirstFrame(benchmark::State& state) {
#ifdef NCURSES_HELLO_BIN
    const int starts = static_cast<int>(state.range(0));
    // A local desktop user's terminal: the sound device is the tone's (no ssh), UTF-8.
    std::vector<std::string> vars = {"TERM=xterm-256color", "LANG=C.UTF-8", "LPT1=/dev/null"};
    for (const char* name : {"PATH", "HOME"})
        if (const char* v = std::getenv(name)) vars.push_back(std::string(name) + "=" + v);
    std::vector<char*> env;
    for (std::string& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    for (auto _ : state) {
        std::vector<double> numpick, ncurses, ratios;
        int failed = 0;
        for (int i = 0; i < starts; ++i) {
            double ours = 0;
            double theirs = 0;
            // The title's key, then 5 for the menu's exit; any key ends the yardstick.
            auto runOurs = [&] {
                ours =
                    startToFirstFrame(BUILD_DIR "/numpick", env, "PRESS ANY KEY TO CONTINUE", "x5");
            };
            auto runTheirs = [&] {
                theirs = startToFirstFrame(NCURSES_HELLO_BIN, env, "ncurses first frame", "x");
            };
            if (i % 4 == 0 || i % 4 == 3) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            if (ours < 0 || theirs < 0) {
                ++failed;
                continue;
            }
            numpick.push_back(ours);
            ncurses.push_back(theirs);
            ratios.push_back(ours / theirs);
        }
        const double a = median(numpick);
        const double b = median(ncurses);
        state.counters["numpick_ms"] = a;
        state.counters["ncurses_ms"] = b;
        state.counters["ratio"] = b > 0 ? a / b : 0;
        state.counters["pair_ratio"] = median(ratios);
        state.counters["failed"] = failed;
    }
#else
    state.SkipWithError("the curses yardstick was not built (libncurses-dev)");
#endif
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

void drawNumberLoop(benchmark::State& state) {
    int64_t n = 10'000'000;
    for (auto _ : state) {
        locate(12, 35);
        printLong(++n, LineEnd);
    }
}

// The per-draw screen update of the simulation.
void BM_ShowDrawNumber(benchmark::State& state) {
    QuietHost host;
    inProgram(host, state, drawNumberLoop);
}
BENCHMARK(BM_ShowDrawNumber);

void drawNumberInPlaceLoop(benchmark::State& state) {
    int64_t n = 10'000'000;
    for (auto _ : state) printLongAt(12, 35, ++n);
}

// The same, as drawrun shows it: the digits counted up in place.
void BM_ShowDrawNumberInPlace(benchmark::State& state) {
    QuietHost host;
    inProgram(host, state, drawNumberInPlaceLoop);
}
BENCHMARK(BM_ShowDrawNumberInPlace);

void winnerLineLoop(benchmark::State& state) {
    int64_t n = 10'000'000;
    // The draw loop's next poll delivers the line: one write a line, as in drawrun.
    for (auto _ : state) {
        simulation::printWinnerLine({1, 12, 23, 34, 45, 54}, 4, ++n);
        benchmark::DoNotOptimize(pollKey());
    }
}

// One winner line on the printer, going to a file, and the key poll that sends it.
void BM_WinnerLineToFile(benchmark::State& state) {
    char dir[] = "/tmp/winnerbenchXXXXXX";
    if (!mkdtemp(dir)) return;
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(file);
        inProgram(host, state, winnerLineLoop);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_WinnerLineToFile);

void winnerLinesGatheredLoop(benchmark::State& state) {
    int64_t n = 10'000'000;
    // As in drawrun's chunks: the lines of many draws, then the poll that sends them together.
    while (state.KeepRunningBatch(64)) {
        for (int i = 0; i < 64; ++i) simulation::printWinnerLine({1, 12, 23, 34, 45, 54}, 4, ++n);
        benchmark::DoNotOptimize(pollKey());
    }
}

void winnerLogLoop(benchmark::State& state) {
    // Past draw 10^8, where a run spends all but its first moments: the date on a line of its own.
    int64_t n = 1'000'000'000;
    simulation::WinnerLog log;
    // As the draw loops print them: a chunk's lines with one clock reading, then the poll.
    while (state.KeepRunningBatch(64)) {
        log.newChunk();
        for (int i = 0; i < 64; ++i) log.print({1, 12, 23, 34, 45, 54}, 4, ++n);
        benchmark::DoNotOptimize(pollKey());
    }
}

// A winner line as the draw loops print them, 64 between two key polls, to a file.
void BM_WinnerLogToFile(benchmark::State& state) {
    char dir[] = "/tmp/winnerbenchXXXXXX";
    if (!mkdtemp(dir)) return;
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(file);
        inProgram(host, state, winnerLogLoop);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_WinnerLogToFile);

// A winner line when the lines between two key polls go to the file in one write.
void BM_WinnerLinesGatheredToFile(benchmark::State& state) {
    char dir[] = "/tmp/winnerbenchXXXXXX";
    if (!mkdtemp(dir)) return;
    std::string file = std::string(dir) + "/lpt1.prn";
    {
        FilePrinterHost host(file);
        inProgram(host, state, winnerLinesGatheredLoop);
    }
    unlink(file.c_str());
    rmdir(dir);
}
BENCHMARK(BM_WinnerLinesGatheredToFile);

}  // namespace
