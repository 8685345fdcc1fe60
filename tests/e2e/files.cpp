// Where the programs are, and the temporary folders and files the tests give them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness_detail.h"
#include "tests/e2e/pty_harness.h"

namespace e2e {

using namespace detail;

std::string programPath(std::string_view name) {
    // An absolute name skips both directories, so "/bin/sh" comes back unchanged.
    if (name.starts_with('/')) return std::string(name);
    // E2E_PROGRAM_DIR runs the suite against other builds of the programs.
    if (const char* dir = getenv("E2E_PROGRAM_DIR"); dir != nullptr && *dir != 0)
        return std::string(dir) + "/" + std::string(name);
    return std::string(BUILD_DIR) + "/" + std::string(name);
}

TempDir::TempDir() {
    // A writable array, since mkdtemp puts the name it made in place of the X's.
    char tmpl[] = "/tmp/e2e-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (p == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        // The failure recorded above does not stop the test, so the path still has to name a
        // directory; the destructor knows this value and leaves the shared /tmp alone.
        path_ = "/tmp";
        return;
    }
    path_ = p;
}

TempDir::~TempDir() {
    if (path_ != "/tmp") {
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing from a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
}

// A file that cannot be opened reads as empty, so a test can poll for one not made yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace e2e
