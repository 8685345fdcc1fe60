// drawrun when its workers find no memory: its own executable, as it replaces the allocator.
// Once armed, every allocation on a thread other than the test's fails; or, with the C
// library's calloc alone armed, every calloc there (the one the C library makes for a thread's
// own bookkeeping, which it cannot do without).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drawrun/simulation.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/program_test_support.h"

namespace {

using namespace rt;
using rt::testsupport::runUntilIdle;

TEST(WorkerMemory, WorkersWithoutMemoryLeaveTheDrawsToTheProgramsThread) {
    // Not one worker finds memory for a block: they give their blocks back, and the program's
    // thread draws them all, as one thread draws them alone.
    const simulation::ScriptedRun run{300'000, 4711};
    auto logOf = [&](int threads, bool armed) {
        FakeHost host;
        host.typeWhenWaiting("x");
        rt::testsupport::failAllocationsOffThisThread(armed);
        const bool ended =
            runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(threads, 0, run); });
        rt::testsupport::failAllocationsOffThisThread(false);
        EXPECT_TRUE(ended);
        EXPECT_EQ(host.out.find("Out of memory"), std::string::npos) << host.out;
        return host.printerSink.bytes;
    };
    const std::string alone = logOf(1, false);
    const std::string onWorkers = logOf(4, true);
    EXPECT_NE(alone.find("There were a total of 300000 draws"), std::string::npos) << alone;
    EXPECT_EQ(onWorkers, alone);
}

TEST(WorkerMemory, WorkersWhoseThreadBookkeepingFindsNoMemoryDrawOn) {
    if (!rt::testsupport::callocReplaced())
        GTEST_SKIP() << "a sanitizer's runtime has its own calloc";
    // A worker's thread that cannot have the C library's own memory (at its first use of
    // anything the library must undo at the thread's end) still draws: nothing a worker does
    // asks the library for it, which would end the process at once.
    const simulation::ScriptedRun run{300'000, 4711};
    auto logOf = [&](int threads, bool armed) {
        FakeHost host;
        host.typeWhenWaiting("x");
        rt::testsupport::failCallocOffThisThread(armed);
        const bool ended =
            runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(threads, 0, run); });
        rt::testsupport::failCallocOffThisThread(false);
        EXPECT_TRUE(ended);
        return host.printerSink.bytes;
    };
    const std::string alone = logOf(1, false);
    EXPECT_NE(alone.find("There were a total of 300000 draws"), std::string::npos) << alone;
    // Sixteen workers: more than the program's thread would help, so they parse every block.
    EXPECT_EQ(logOf(17, true), alone);
}

}  // namespace
