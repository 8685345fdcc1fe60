// drawrun when a worker finds no memory part-way through a run: its own executable, as it
// replaces the allocator. Once armed, every allocation on a thread other than the test's fails.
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

TEST(WorkerMemory, AWorkerWithoutMemoryIsOutOfMemoryAfterTheSummary) {
    FakeHost host;
    // Esc far beyond where the worker runs out; a key for the report's closing wait.
    host.key(27, 0, 1'000'000'000);
    host.typeWhenWaiting("x");
    g_testThread = std::this_thread::get_id();
    g_armed = true;
    bool ended = runUntilIdle(host, "DRAWRUN", [] { simulation::simulationMain(2); });
    g_armed = false;
    EXPECT_TRUE(ended);
    // The summary, whole, then the report with a location.
    const std::string& log = host.printerSink.bytes;
    EXPECT_NE(log.find("Lottery simulation concluded at "), std::string::npos) << log;
    EXPECT_NE(log.find("Total Number of Winners -- "), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\x0c\r\n"));
    // The report goes out at the cursor, as the program's own output.
    const std::string report = "Out of memory in module DRAWRUN  at address ";
    size_t at = host.out.find(report);
    ASSERT_NE(at, std::string::npos) << host.out;
    EXPECT_NE(host.out.substr(at + report.size(), 9), "0000:0000") << host.out;
}

}  // namespace
