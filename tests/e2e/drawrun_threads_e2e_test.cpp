// drawrun on its workers under a pseudo-terminal with the clock frozen: the same log as on one
// thread over the draws both made (past the generator's switch), and bad thread counts refused
// before the terminal is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/drawrun_log.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"

namespace e2e {
namespace {

// threads: DRAWRUN_THREADS, or unset (every CPU).
Log runUntil(std::optional<std::string> threads, long long pastDraw) {
    Options options;
    if (threads)
        options.env.push_back({"DRAWRUN_THREADS", *threads});
    else
        options.unset.push_back("DRAWRUN_THREADS");
    PtyProgram p("drawrun", options);
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return drawNumberShown(s) > pastDraw; },
                          "a draw number past " + std::to_string(pastDraw)));
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    return readLog(p.readLpt1());
}

TEST(DrawrunThreads, TheLogOnAllCoresIsTheOneThreadLog) {
    // Past 2.7 million draws: beyond the switch to the long-period generator.
    const long long past = 2'800'000;
    Log one = runUntil("1", past);
    ASSERT_GT(one.total, past);
    for (std::optional<std::string> threads : {std::optional<std::string>(), {"3"}}) {
        SCOPED_TRACE(threads ? *threads + " threads" : "every CPU");
        Log all = runUntil(threads, past);
        ASSERT_GT(all.total, past);
        EXPECT_EQ(all.header, one.header);
        long long common = std::min(one.total, all.total);
        auto within = [&](const Log& log) {
            std::vector<std::string> lines;
            for (size_t i = 0; i < log.lines.size(); ++i)
                if (log.draws[i] <= common) lines.push_back(log.lines[i]);
            return lines;
        };
        std::vector<std::string> a = within(one), b = within(all);
        ASSERT_GT(a.size(), 3000u);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i]) << "winner line " << i + 1;
    }
}

// A scripted run: --draws and --seed, no key typed.
std::string scriptedRun(std::optional<std::string> threads, long long draws, int seed) {
    Options options;
    options.unset.push_back("DRAWRUN_THREADS");
    if (threads) options.args = {"--threads", *threads};
    options.args.insert(options.args.end(),
                        {"--draws", std::to_string(draws), "--seed", std::to_string(seed)});
    PtyProgram p("drawrun", options);
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
    return p.readLpt1();
}

TEST(DrawrunThreads, ScriptedRunsGiveTheSameLogOnAnyNumberOfThreads) {
    // Past the generator's switch, on a frozen clock: the whole log, byte for byte, on one
    // thread, three and every CPU; it ends as Esc ends it, with the summary and the page eject.
    const long long draws = 3'000'017;
    const std::string one = scriptedRun("1", draws, 777);
    Log log = readLog(one);
    EXPECT_EQ(log.total, draws);
    ASSERT_GT(log.lines.size(), 3000u);
    EXPECT_LE(log.draws.back(), draws);
    EXPECT_NE(one.find("\x0c\r\n"), std::string::npos);
    for (std::optional<std::string> threads : {std::optional<std::string>("3"), {}}) {
        SCOPED_TRACE(threads ? *threads + " threads" : "every CPU");
        const std::string many = scriptedRun(threads, draws, 777);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_TRUE(many == one);
    }
    // Another seed gives other picks and draws.
    EXPECT_NE(readLog(scriptedRun("2", 1000, 778)).header, log.header);
}

TEST(DrawrunThreads, BadCountsAreRefusedBeforeTheTerminalIsTouched) {
    for (const char* bad : {"0", "-1", "abc", "1e9"}) {
        Options options;
        options.env.push_back({"DRAWRUN_THREADS", bad});
        // A count taken by mistake starts the draws: a log that cannot grow past a megabyte.
        options.fileSizeLimit = 1 << 20;
        PtyProgram p("drawrun", options);
        EXPECT_EQ(p.waitExit(), 2) << bad;
        std::string said = p.transcript();
        EXPECT_EQ(said,
                  "drawrun: DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"" +
                      std::string(bad) + "\"\r\nTry 'drawrun --help' for more information.\r\n")
            << bad;
        // The terminal was never touched: not one control sequence was sent.
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << bad;
        EXPECT_TRUE(readFile(p.lpt1()).empty()) << bad;
    }
}

// The threads drawrun runs once it draws.
size_t threadsWhileDrawing(const std::vector<std::string>& args,
                           std::optional<std::string> environment) {
    Options options;
    options.args = args;
    if (environment) options.env.push_back({"DRAWRUN_THREADS", *environment});
    PtyProgram p("drawrun", options);
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return drawNumberShown(s) > 0; }, "draws"));
    size_t n = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(p.pid()) + "/task")) {
        (void)task;
        ++n;
    }
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    return n;
}

TEST(DrawrunThreads, TheCommandLineWinsOverTheEnvironmentAndAnEmptyValueIsNone) {
    const size_t seven = threadsWhileDrawing({}, "7");
    const size_t one = threadsWhileDrawing({}, "1");
    EXPECT_GT(seven, one + 5);
    EXPECT_EQ(threadsWhileDrawing({"--threads", "1"}, "7"), one);
    EXPECT_EQ(threadsWhileDrawing({"--threads=7"}, "1"), seven);
    // Empty: one per CPU, as when unset.
    EXPECT_EQ(threadsWhileDrawing({}, ""), threadsWhileDrawing({}, std::nullopt));
}

TEST(DrawrunThreads, UnderATightLimitOnTheAddressSpaceEveryDrawAskedForIsMade) {
    // Room for a few workers' stacks and little else: a worker that finds no memory for a
    // block leaves it to the others, and at last to the program's thread, never to an Out of
    // memory. 120 MB for 16 threads is the room kept while the workers start.
    const struct {
        long limitKb;
        const char* threads;
        long long draws;
    } cases[] = {
        {120'000, "16", 2'000'000}, {24'000, "16", 20'000'000}, {25'000, "16", 20'000'000},
        {25'500, "16", 20'000'000}, {26'000, "16", 20'000'000}, {27'000, "16", 20'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limitKb) + " KB, " + c.threads + " threads");
        Options options;
        options.addressSpaceKb = c.limitKb;
        options.unset = {"DRAWRUN_THREADS", "LD_PRELOAD"};  // the clock's library takes room
        options.args = {"--threads", c.threads, "--draws", std::to_string(c.draws), "--seed", "5"};
        options.fileSizeLimit = 64 << 20;
        PtyProgram p("drawrun", options);
        EXPECT_EQ(p.waitExit(), 0);
        EXPECT_EQ(readLog(p.readLpt1()).total, c.draws);
        EXPECT_EQ(p.transcript().find("Out of memory"), std::string::npos);
        EXPECT_EQ(p.transcript().find("run-time initialization"), std::string::npos);
        expectTerminalRestored(p);
    }
}

TEST(DrawrunThreads, ThreadsTheSystemWillNotGiveAreDoneWithout) {
    // Room for the program and some workers' stacks, not for 256 threads; then for none.
    for (long limitKb : {400'000L, 60'000L}) {
        SCOPED_TRACE(std::to_string(limitKb) + " KB");
        Options options;
        options.env.push_back({"DRAWRUN_THREADS", "256"});
        options.addressSpaceKb = limitKb;
        PtyProgram p("drawrun", options);
        EXPECT_TRUE(p.waitFor([](const Screen& s) { return drawNumberShown(s) > 1000; },
                              "the draws under way"));
        p.press(keys::Esc);
        EXPECT_EQ(p.waitExit(), 0);
        Log log = readLog(p.readLpt1());
        EXPECT_GT(log.total, 1000);
        EXPECT_EQ(p.transcript().find("Illegal function call"), std::string::npos);
        EXPECT_EQ(p.transcript().find("run-time initialization"), std::string::npos);
        expectTerminalRestored(p);
    }
}

}  // namespace
}  // namespace e2e
