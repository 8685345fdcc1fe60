// Tests of starting the command interpreter as a child: start failures and their error
// numbers, and the argument vector the interpreter receives.
#include "runtime/host/child.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir_support.h"

namespace rt::host {
namespace {

namespace fs = std::filesystem;

using rt::testsupport::readFile;
using rt::testsupport::TempDir;

// An interpreter that writes its argument count and arguments, one a line, to `record`.
std::string recorderScript(const std::string& record) {
    // The first output line is the argument count, and printf then repeats its format for each
    // argument, so `/C` and `date` give "2\n/C\ndate\n". The path stands in single quotes in the
    // script, so it must not contain one itself.
    return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n";
}

TEST(ChildProcess, StartFailuresGiveTheirErrorNumbers) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string plain = dir.file("plain", "#!/bin/sh\n", 0644);
    std::string garbage = dir.file("garbage", "\x01\x02\x03\x04 not a program", 0755);
    fs::create_directory(dir.path() + "/adir");
    struct Case {
        std::string path;
        std::string tail;
        InterpreterStart expected;
        std::string reason = "";  // why it was not started (empty: it was)
    };
    const Case cases[] = {
        {dir.path() + "/missing", "/C date", InterpreterStart::Failed,
         dir.path() + "/missing: No such file or directory"},
        {plain, "/C date", InterpreterStart::Failed, plain + ": Permission denied"},
        {garbage, "/C date", InterpreterStart::Failed, garbage + ": Exec format error"},
        {dir.path() + "/adir", "/C date", InterpreterStart::Failed,
         dir.path() + "/adir: Permission denied"},
        {"no-such-interpreter-anywhere", "/C date", InterpreterStart::Failed,
         "no-such-interpreter-anywhere: not found"},
        // A program with no interpreter of its own, and none named.
        {"", "", InterpreterStart::Failed, "no command interpreter"},
        // One argument beyond the kernel's limit: exec refuses with E2BIG.
        {"/bin/true", "/C " + std::string(300 * 1024, 'x'), InterpreterStart::OutOfMemory,
         "/bin/true: Argument list too long"},
        {"/bin/true", "", InterpreterStart::Ran},
        {"/bin/true", "/C date", InterpreterStart::Ran},
        // The interpreter's own exit status is not reported.
        {"/bin/false", "/C DRAWRUN", InterpreterStart::Ran},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(runInterpreterProcess(c.path, c.tail, reason), c.expected)
            << "'" << c.path.substr(0, 60) << "' tail size " << c.tail.size();
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ChildProcess, InterpreterReceivesTheSwitchAndTheCommandAsOneArgument) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string record = dir.path() + "/argv.txt";
    std::string interpreter = dir.file("interp", recorderScript(record), 0755);
    struct Case {
        std::string tail;
        std::string recorded;
    };
    const Case cases[] = {
        {"/C date", "2\n/C\ndate\n"},       {"/C time", "2\n/C\ntime\n"},
        {"/C DRAWRUN", "2\n/C\nDRAWRUN\n"}, {"/C prog a  b", "2\n/C\nprog a  b\n"},
        {"/C date\r", "2\n/C\ndate\n"},     {"", "0\n"},
    };
    for (const Case& c : cases) {
        std::remove(record.c_str());
        std::string reason;
        ASSERT_EQ(runInterpreterProcess(interpreter, c.tail, reason), InterpreterStart::Ran)
            << c.tail;
        EXPECT_EQ(readFile(record), c.recorded) << c.tail;
    }
}

TEST(ChildProcess, BareNameIsLookedUpOnPath) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string record = dir.path() + "/argv.txt";
    dir.file("recorder-interp", recorderScript(record), 0755);
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", ("/nonexistent-dir:" + dir.path()).c_str(), 1);
    std::string reason;
    InterpreterStart result = runInterpreterProcess("recorder-interp", "/C date", reason);
    if (old) {
        setenv("PATH", saved.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    EXPECT_EQ(result, InterpreterStart::Ran);
    EXPECT_EQ(readFile(record), "2\n/C\ndate\n");
}

// The program's own interpreter, by the name and the directory its table gives: in that
// directory relative to the executable's when it is installed there, else beside the
// executable (a build tree); none for a program without one.
TEST(ChildProcess, TheProgramsOwnInterpreterIsFoundWhereItIsInstalledElseBesideIt) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string installed = dir.file("helper-interp", "#!/bin/sh\n", 0755);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string fromProgram = fs::relative(dir.path(), self.parent_path()).string();
    struct Case {
        std::string name, dirFromProgram, expected;
    };
    const Case cases[] = {
        {"helper-interp", fromProgram, fs::canonical(installed).string()},
        {"other-interp", fromProgram, (self.parent_path() / "other-interp").string()},
        {"cmdshell", "", (self.parent_path() / "cmdshell").string()},
        {"", fromProgram, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultInterpreterPath(c.name, c.dirFromProgram), c.expected)
            << c.name << " in " << c.dirFromProgram;
}

}  // namespace
}  // namespace rt::host
