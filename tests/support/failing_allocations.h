// Allocations that fail on every thread but the test's, for an executable that links
// failing_allocations.cpp (it replaces the C++ allocator, and the C library's calloc where no
// sanitizer has its own, for the whole executable).
#pragma once

namespace rt::testsupport {

// While on, operator new on any thread but the caller's throws std::bad_alloc.
void failAllocationsOffThisThread(bool on);

// Whether calloc is replaced in this build (not under a sanitizer, whose runtime has its own).
bool callocReplaced();
// While on, the C library's calloc on any thread but the caller's returns null (the one the C
// library makes for a thread's own bookkeeping, which it cannot do without).
void failCallocOffThisThread(bool on);

}  // namespace rt::testsupport
