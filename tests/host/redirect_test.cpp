// Redirected standard input read from a file and from a pipe: lines kept to the length asked
// for, the rest of a long line skipped, and the next line intact.
#include "runtime/host/redirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/temp_dir_support.h"

namespace {

using rt::host::StandardStreams;

// Reads every line of input, keeping at most 255 bytes of each.
std::vector<std::string> readLines(int fd) {
    StandardStreams streams(false, fd);
    std::vector<std::string> lines;
    std::string line;
    while (streams.readLine(line, 255)) lines.push_back(line);
    return lines;
}

TEST(RedirectedInput, LongLinesAreCutAndTheRestSkipped) {
    const std::string longLine(256 << 10, '7');  // 256 KiB, more than a pipe holds
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"a long line, then a short one", longLine + "\n5\r\n", {std::string(255, '7'), "5"}},
        {"exactly the length, then its carriage return",
         std::string(255, 'a') + "\r\nb",
         {std::string(255, 'a'), "b"}},
        {"one more than the length", std::string(256, 'a') + "\r\n", {std::string(255, 'a')}},
        {"a long last line without a line end", "1\n" + longLine, {"1", std::string(255, '7')}},
        {"empty lines", "\n\r\n", {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("from a file");
            rt::testsupport::TempDir dir;
            std::string path = dir.file("in", c.input, 0600);
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(readLines(fd), c.lines);
            close(fd);
        }
        {
            SCOPED_TRACE("from a pipe");
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            std::thread writer([&] {
                size_t done = 0;
                while (done < c.input.size()) {
                    ssize_t n = write(fds[1], c.input.data() + done, c.input.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                close(fds[1]);
            });
            EXPECT_EQ(readLines(fds[0]), c.lines);
            writer.join();
            close(fds[0]);
        }
    }
}

}  // namespace
