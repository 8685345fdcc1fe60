// drawrun's thread count: --threads on the command line over DRAWRUN_THREADS over the CPUs.
#include "simulation/threads.h"

#include <gtest/gtest.h>

namespace {

using simulation::chooseThreads;

TEST(ThreadChoice, CommandLineThenEnvironmentThenCpus) {
    using Args = std::vector<std::string_view>;
    using Env = std::optional<std::string_view>;
    struct Case {
        Args args;
        Env env;
        int cpus;
        int threads;        // when good
        const char* error;  // the start of the message, or nullptr
    } cases[] = {
        {{}, std::nullopt, 15, 15, nullptr},
        {{}, std::nullopt, 1, 1, nullptr},
        {{}, std::nullopt, 0, 1, nullptr},
        {{}, std::nullopt, 1000, 256, nullptr},
        {{}, "4", 15, 4, nullptr},
        {{}, "1", 15, 1, nullptr},
        {{}, "08", 15, 8, nullptr},
        {{}, "64", 15, 64, nullptr},
        {{}, "256", 2, 256, nullptr},
        {{}, "257", 2, 256, nullptr},
        {{}, "99999999999999999999999", 2, 256, nullptr},
        {{"--threads", "3"}, "7", 15, 3, nullptr},
        {{"--threads=5"}, "7", 15, 5, nullptr},
        {{"--threads", "2"}, "abc", 15, 2, nullptr},
        {{"--threads", "2", "--threads", "6"}, std::nullopt, 15, 6, nullptr},
        {{"other", "--threads", "2"}, std::nullopt, 15, 2, nullptr},
        {{},
         "0",
         15,
         0,
         "drawrun: DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"0\""},
        {{}, "-1", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{}, "abc", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{}, "1e9", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{},
         "",
         15,
         0,
         "drawrun: DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"\""},
        {{}, " 4", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{}, "+4", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{}, "4.0", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {{"--threads", "0"},
         "4",
         15,
         0,
         "drawrun: --threads must be a whole number of threads from 1 up, not \"0\""},
        {{"--threads", "-1"}, std::nullopt, 15, 0, "drawrun: --threads must be"},
        {{"--threads", "1e9"}, std::nullopt, 15, 0, "drawrun: --threads must be"},
        {{"--threads="}, std::nullopt, 15, 0, "drawrun: --threads must be"},
        {{"--threads", ""}, std::nullopt, 15, 0, "drawrun: --threads must be"},
        {{"--threads"}, "4", 15, 0, "drawrun: --threads needs a number of threads"},
    };
    for (const auto& c : cases) {
        simulation::ThreadChoice got = chooseThreads(c.args, c.env, c.cpus);
        std::string what = (c.env ? "env \"" + std::string(*c.env) + "\"" : std::string("no env"));
        for (auto a : c.args) what += " " + std::string(a);
        if (c.error) {
            EXPECT_EQ(got.error.rfind(c.error, 0), 0u) << what << ": " << got.error;
        } else {
            EXPECT_EQ(got.error, "") << what;
            EXPECT_EQ(got.threads, c.threads) << what;
        }
    }
}

}  // namespace
