// drawrun when its workers find no memory: its own executable, as it replaces the allocator.
// Once armed, every allocation on a thread other than the test's fails; or, with the C
// library's calloc alone armed, every calloc there (the one the C library makes for a thread's
// own bookkeeping, which it cannot do without).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// A sanitizer's runtime has its own calloc, which this one would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define REPLACES_CALLOC 1
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
#endif

#include "drawrun/simulation.h"
#include "tests/support/program_test_support.h"

namespace {

std::atomic<bool> g_armed{false};
std::thread::id g_testThread;

std::atomic<bool> g_callocArmed{false};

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
#ifdef REPLACES_CALLOC
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    if (g_callocArmed.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_testThread)
        return nullptr;
    return __libc_calloc(count, size);
}
#endif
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

#ifdef REPLACES_CALLOC
TEST(WorkerMemory, WorkersWhoseThreadBookkeepingFindsNoMemoryDrawOn) {
    // A worker's thread that cannot have the C library's own memory (at its first use of
    // anything the library must undo at the thread's end) still draws: nothing a worker does
    // asks the library for it, which would end the process at once.
    const simulation::ScriptedRun run{300'000, 4711};
    auto logOf = [&](int threads, bool armed) {
        FakeHost host;
        host.typeWhenWaiting("x");
        g_testThread = std::this_thread::get_id();
        g_callocArmed = armed;
        const bool ended =
            runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(threads, 0, run); });
        g_callocArmed = false;
        EXPECT_TRUE(ended);
        return host.printerSink.bytes;
    };
    const std::string alone = logOf(1, false);
    EXPECT_NE(alone.find("There were a total of 300000 draws"), std::string::npos) << alone;
    // Sixteen workers: more than the program's thread would help, so they parse every block.
    EXPECT_EQ(logOf(17, true), alone);
}
#endif

}  // namespace
