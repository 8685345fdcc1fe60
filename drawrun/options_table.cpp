/*
 * Describes drawrun's options and environment variables as constant data and works out the thread
 * count from the values given. A row's .own names the slot of Settings::own that holds its value:
 * main reads the draws and seed slots itself and gets the threads through drawThreads. The
 * --threads row and the variable's row share one slot, so drawThreads need not know which of them
 * was used.
 */
#include "drawrun/options_table.h"

#include "lottery/threads.h"

namespace simulation {

namespace {

using rt::launch::Setting;
using rt::launch::ValueType;

// A minimum of 1 leaves 0 free to mean not given for threads and draws. A seed of 0 is valid, so
// its row defaults to -1, which simulationMain takes as the clock's seed.
constexpr Setting DrawrunSettings[] = {
    {
        .option = "--threads",
        .type = ValueType::Count,
        .min = 1,
        .max = lottery::MaxThreads,
        .cap = lottery::DefaultMaxThreads,
        .valueName = "N",
        .expects = "a whole number from {min}",
        .help = "draw on N threads (default: DRAWRUN_THREADS, else one per CPU,\n"
                "at most {cap})",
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
    [] {
        // The copy keeps the shared row's other fields; the table is constexpr, so this lambda
        // must stay usable at compile time.
        Setting s = lottery::ThreadsVariable;
        s.help = "threads to draw on, when --threads is not given";
        s.manual = R"roff(The number of threads to draw on when
.B \-\-threads
is not given (see
.BR THREADS );
menu entry 3 of
.BR numpick ,
which starts
.B drawrun
through the command interpreter, passes it on.)roff";
        s.unlessOption = "--threads";
        s.own = ThreadsValue;
        return s;
    }(),
    // Set by numpick for the programs its menu starts, even empty: numpick's screen is painted
    // over whatever drawrun leaves, and the printed line would only flash by. Its value is the
    // descriptor of numpick's record of what its programs printed.
    {
        .variable = "NUMPICK_MENU",
        .type = ValueType::Present,
        .emptyIsValue = true,
        .sets = rt::launch::UnderMenu,
    },
};

// drawrun's page on the runtime's variables, in its own terms.
constexpr rt::launch::ManualNote DrawrunManualNotes[] = {
    {"LPT1", R"roff(.IP
The log is one print job: the summary's page eject ends it.
.BR numpick (6)
tells when
.B "\-o raw"
is right and how to avoid the blank page a PDF printer ends with.)roff"},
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
    .manualNotes = DrawrunManualNotes,
};

int drawThreads(const rt::launch::Settings& settings) {
    const int64_t given = settings.own[ThreadsValue];
    // A given count stands even above the CPUs: 16 on 4 CPUs stays 16.
    if (given > 0) return static_cast<int>(given);
    // The cap bounds the default alone. The result includes the program's own thread, so 4 means 3
    // workers.
    return settings.cpus > lottery::DefaultMaxThreads ? lottery::DefaultMaxThreads : settings.cpus;
}

}  // namespace simulation
