/*
 * Replaces the global operator new and delete, and calloc where REPLACES_CALLOC is defined, so
 * that allocation can be made to fail on other threads. Each switch has its own flag, but both
 * share g_testThread, the one thread exempt from failure. Memory comes from malloc and goes back
 * through free.
 */
#include "tests/support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// A sanitizer's runtime has its own calloc, which this one would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define REPLACES_CALLOC 1
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
#endif

namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_callocArmed{false};
std::thread::id g_testThread;

bool offTheTestThread() {
    return std::this_thread::get_id() != g_testThread;
}

void* allocate(std::size_t size) {
    if (g_armed.load(std::memory_order_relaxed) && offTheTestThread()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion, so a zero size asks for one
    // byte.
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

#ifdef REPLACES_CALLOC
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    if (g_callocArmed.load(std::memory_order_relaxed) && offTheTestThread()) return nullptr;
    // Calling calloc here would recurse into this replacement.
    return __libc_calloc(count, size);
}
#endif

namespace rt::testsupport {

void failAllocationsOffThisThread(bool on) {
    // Switching on moves the exemption to the caller for both flags; switching off leaves it.
    if (on) g_testThread = std::this_thread::get_id();
    g_armed = on;
}

bool callocReplaced() {
#ifdef REPLACES_CALLOC
    return true;
#else
    return false;
#endif
}

void failCallocOffThisThread(bool on) {
    if (on) g_testThread = std::this_thread::get_id();
    g_callocArmed = on;
}

}  // namespace rt::testsupport
