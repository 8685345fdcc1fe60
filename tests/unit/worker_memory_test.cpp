// drawrun when its workers find no memory: its own executable, as it replaces the allocator.
// Once armed, every allocation on a thread other than the test's fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "drawrun/simulation.h"
#include "tests/support/program_test_support.h"

namespace {

std::atomic<bool> g_armed{false};
std::thread::id g_testThread;

void* allocate(std::size_t size) {
    if (g_armed.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_testThread)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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
        g_testThread = std::this_thread::get_id();
        g_armed = armed;
        const bool ended =
            runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(threads, 0, run); });
        g_armed = false;
        EXPECT_TRUE(ended);
        EXPECT_EQ(host.out.find("Out of memory"), std::string::npos) << host.out;
        return host.printerSink.bytes;
    };
    const std::string alone = logOf(1, false);
    const std::string onWorkers = logOf(4, true);
    EXPECT_NE(alone.find("There were a total of 300000 draws"), std::string::npos) << alone;
    EXPECT_EQ(onWorkers, alone);
}

}  // namespace
