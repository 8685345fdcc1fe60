#include "drawrun/options_table.h"

#include "lottery/threads.h"

namespace simulation {

namespace {

using rt::launch::Setting;
using rt::launch::ValueType;

constexpr Setting DrawrunSettings[] = {
    {
        .option = "--threads",
        .type = ValueType::Count,
        .min = 1,
        .max = lottery::MaxThreads,
        .valueName = "N",
        .expects = "a whole number from {min}",
        .help = "draw on N threads (default: DRAWRUN_THREADS, else one per CPU,\n"
                "at most 16)",
        .own = ThreadsValue,
    },
    {
        .option = "--draws",
        .type = ValueType::Whole,
        .min = 1,
        .max = MaxDraws,
        .valueName = "N",
        .expects = "a whole number of draws from {min}",
        .help = "end after N draws, as Esc ends the run: the summary is printed",
        .own = DrawsValue,
    },
    {
        .option = "--seed",
        .type = ValueType::Whole,
        .min = 0,
        .max = MaxSeed,
        .byDefault = -1,
        .valueName = "S",
        .expects = "a whole number from {min} to {max}",
        .help = "start the random numbers from S ({min} to {max}) instead of the\n"
                "clock, so a run can be repeated",
        .own = SeedValue,
    },
    {
        .variable = "DRAWRUN_THREADS",
        .type = ValueType::Count,
        .min = 1,
        .max = lottery::MaxThreads,
        .expects = "a whole number of threads from {min} up",
        .help = "threads to draw on, when --threads is not given",
        .unlessOption = "--threads",
        .own = ThreadsValue,
    },
    // Set by numpick for the programs its menu starts, even empty: numpick's screen is painted
    // over whatever drawrun leaves, and the printed line would only flash by. Its value is the
    // descriptor of numpick's record of what its programs printed.
    {
        .variable = "NUMPICK_MENU",
        .type = ValueType::Present,
        .emptyIsValue = true,
        .set = rt::launch::setUnderMenu,
    },
};

}  // namespace

const rt::launch::ProgramInfo DrawrunProgram{
    .name = "drawrun",
    .moduleName = "DRAWRUN",
    .summary =
        "Simulated Mirva*Zentola draws against two computer picks, with a printed "
        "log\nof the winners.",
    .keys = "  Esc       ends the draws: the summary is printed and the program ends\n",
    .pageNoun = "simulation log",
    .settings = DrawrunSettings,
};

int drawThreads(const rt::launch::Settings& settings) {
    const int64_t given = settings.own[ThreadsValue];
    if (given > 0) return static_cast<int>(given);
    return settings.cpus > lottery::DefaultMaxThreads ? lottery::DefaultMaxThreads : settings.cpus;
}

}  // namespace simulation
