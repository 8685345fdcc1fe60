// The programs' command lines: --version shows the project's version, --help the usage, and
// neither takes over the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/pty_harness.h"

namespace e2e {
namespace {

std::string outputOf(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!p) return "(popen failed)";
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    for (const char* name : {"numpick", "drawrun", "cmdshell"}) {
        std::string path = programPath(name);
        EXPECT_EQ(outputOf(path + " --version"), path + " " + PROJECT_VERSION + "\n") << name;
    }
}

TEST(CommandLine, HelpShowsTheUsageAndTheOptions) {
    for (const char* name : {"numpick", "drawrun"}) {
        std::string path = programPath(name);
        std::string out = outputOf(path + " --help");
        EXPECT_EQ(out.rfind("Usage: " + path + "\n", 0), 0u) << out;
        EXPECT_NE(out.find("--version   show the version"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace e2e
