// drawrun's thread count: --threads (as the front door read it) over DRAWRUN_THREADS over the
// CPUs.
#include "simulation/threads.h"

#include <gtest/gtest.h>

namespace {

using simulation::chooseThreads;

TEST(ThreadChoice, CommandLineThenEnvironmentThenCpus) {
    using Env = std::optional<std::string_view>;
    struct Case {
        int option;  // --threads, 0 when not given
        Env env;
        int cpus;
        int threads;        // when good
        const char* error;  // the start of the message, or nullptr
    } cases[] = {
        {0, std::nullopt, 15, 15, nullptr},
        {0, std::nullopt, 1, 1, nullptr},
        {0, std::nullopt, 0, 1, nullptr},
        {0, std::nullopt, 16, 16, nullptr},
        {0, std::nullopt, 17, 16, nullptr},
        {0, std::nullopt, 1000, 16, nullptr},
        {0, "1000", 1000, 256, nullptr},
        {40, std::nullopt, 1000, 40, nullptr},
        {0, "4", 15, 4, nullptr},
        {0, "1", 15, 1, nullptr},
        {0, "08", 15, 8, nullptr},
        {0, "64", 15, 64, nullptr},
        {0, "256", 2, 256, nullptr},
        {0, "257", 2, 256, nullptr},
        {0, "99999999999999999999999", 2, 256, nullptr},
        {3, "7", 15, 3, nullptr},
        {5, std::nullopt, 1, 5, nullptr},
        // The environment is not looked at when the command line gives the count.
        {2, "abc", 15, 2, nullptr},
        {0, "0", 15, 0, "DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"0\""},
        {0, "-1", 15, 0, "DRAWRUN_THREADS must be"},
        {0, "abc", 15, 0, "DRAWRUN_THREADS must be"},
        {0, "1e9", 15, 0, "DRAWRUN_THREADS must be"},
        // An empty value is the same as none.
        {0, "", 15, 15, nullptr},
        {0, " 4", 15, 0, "DRAWRUN_THREADS must be"},
        {0, "+4", 15, 0, "DRAWRUN_THREADS must be"},
        {0, "4.0", 15, 0, "DRAWRUN_THREADS must be"},
    };
    for (const auto& c : cases) {
        simulation::ThreadChoice got = chooseThreads(c.option, c.env, c.cpus);
        std::string what = (c.env ? "env \"" + std::string(*c.env) + "\"" : std::string("no env")) +
                           " --threads " + std::to_string(c.option);
        if (c.error) {
            EXPECT_EQ(got.error.rfind(c.error, 0), 0u) << what << ": " << got.error;
        } else {
            EXPECT_EQ(got.error, "") << what;
            EXPECT_EQ(got.threads, c.threads) << what;
        }
    }
}

}  // namespace
