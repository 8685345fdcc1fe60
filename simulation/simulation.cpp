// drawrun: two computer picks, winning draws as fast as the machine runs until Esc, a printed
// log line for every pick that matches four or more, and the summary.
#include "simulation/simulation.h"

#include <optional>
#include <system_error>

#include "runtime/console.h"
#include "simulation/engine.h"
#include "simulation/popcount.h"

namespace simulation {

using namespace rt;
using selector::drawSix;
using selector::drawSixMask;
using selector::MarkMask;
using selector::MarkTable;
using selector::maskOf;

namespace {

// Runs its action however the scope is left, a run-time error included.
template <class Action>
struct AtExit {
    Action action;
    ~AtExit() { action(); }
};

constexpr const char* CopyrightLine = "Copyright (C) 1990 Halcyn Software";

void printUnderscoreRule() {
    for (int i = 1; i <= 80; ++i) {
        usePrinter();
        printString("_", Semicolon);
        endStatement();
    }
    usePrinter();
    printString("", LineEnd);
}

void printPickLine(const Pick& pick) {
    for (int16_t n : pick) {
        usePrinter();
        printInteger(n, Semicolon);
        endStatement();
    }
}

// The loop's state lives in locals while it runs (the generator in registers) and goes back
// into the DrawState however the loop is left, a run-time error included.
template <class Popcount>
void drawLoop(DrawState& state, int64_t limit) {
    const Text escape = charText(27);
    const MarkMask one = maskOf(state.pickOne);
    const MarkMask two = maskOf(state.pickTwo);
    RandomSource random = state.random;
    int64_t drawNumber = state.drawNumber;
    WinnerCounts counts = state.counts;
    AtExit writeBack{[&] {
        state.random = random;
        state.drawNumber = drawNumber;
        state.counts = counts;
    }};

    auto scoreAndLog = [&](MarkMask pick, const Pick& winning, MarkMask marks) {
        int matches = Popcount::count(pick & marks);
        if (isWinning(matches)) [[unlikely]] {
            printWinnerLine(winning, static_cast<int16_t>(matches), drawNumber);
            counts.count(matches);
        }
    };

    Pick winning;
    for (const int64_t last = limit >= INT64_MAX - drawNumber ? INT64_MAX : drawNumber + limit;
         drawNumber != last; ++drawNumber) {
        if (pollKey() == escape) {
            state.ended = true;
            return;
        }
        printLongAt(12, 35, drawNumber);
        MarkMask marks = drawSixMask(winning, random);
        scoreAndLog(one, winning, marks);
        scoreAndLog(two, winning, marks);
    }
}

}  // namespace

// Kept out of its callers: inlined into simulationMain the loop's code depends on what is
// around it there, and it has lost a tenth of its speed to that.
[[gnu::noinline]] void runDrawLoop(DrawState& state, int64_t limit) {
    withPopcount([&](auto popcount) { drawLoop<decltype(popcount)>(state, limit); });
}

bool runDrawLoopOnWorkers(DrawState& state, int workers, uint64_t blockValues) {
    std::optional<DrawEngine> engine;
    try {
        // Stopped and joined however the loop is left: Esc, a printer failure, any error.
        engine.emplace(DrawInput{state.pickOne, state.pickTwo, state.random}, workers, blockValues);
    } catch (const std::system_error&) {
        // Not one worker could start; nothing has been drawn.
        return false;
    }
    const Text escape = charText(27);
    int64_t drawNumber = state.drawNumber;
    WinnerCounts counts = state.counts;
    AtExit writeBack{[&] {
        state.drawNumber = drawNumber;
        state.counts = counts;
    }};

    DrawRun run = engine->next();
    int64_t runEnd = drawNumber + run.draws;
    const WinnerEvent* winner = run.begin;
    // The engine numbers its draws from 1.
    const int64_t base = drawNumber - 1;
    for (;;) {
        if (pollKey() == escape) {
            state.ended = true;
            return true;
        }
        printLongAt(12, 35, drawNumber);
        for (; winner != run.end && winner->draw + base == drawNumber; ++winner) {
            printWinnerLine(winner->winning, winner->matches, drawNumber);
            counts.count(winner->matches);
        }
        if (++drawNumber == runEnd) [[unlikely]] {
            run = engine->next();
            runEnd = drawNumber + run.draws;
            winner = run.begin;
        }
    }
}

void printLogHeader(const Pick& pickOne, const Pick& pickTwo) {
    usePrinter();
    printString("The computer selected Mirva*Zentola picks are:", Semicolon);
    tab(60);
    printString(dateText(), Semicolon);
    printString(" ", Semicolon);
    printString(timeText(), LineEnd);

    printPickLine(pickOne);
    usePrinter();
    printString("", LineEnd);
    printPickLine(pickTwo);
    usePrinter();
    printString("", LineEnd);

    printUnderscoreRule();

    usePrinter();
    printString("Winning Numbers Drawn", Semicolon);
    tab(25);
    printString("Number of Matches", Semicolon);
    tab(50);
    printString("Draw #", Semicolon);
    tab(60);
    printString("Time of Draw", LineEnd);

    printUnderscoreRule();
}

void printWinnerLine(const Pick& winning, int16_t matches, int64_t drawNumber) {
    printPickLine(winning);
    usePrinter();
    tab(32);
    printInteger(matches, Semicolon);
    tab(50);
    printLong(drawNumber, Semicolon);
    tab(60);
    printString(dateText(), Semicolon);
    printString(" ", Semicolon);
    printString(timeText(), LineEnd);
}

void printSummary(int64_t drawsMade, const WinnerCounts& counts) {
    for (int i = 0; i < 3; ++i) {
        usePrinter();
        printString("", LineEnd);
    }
    usePrinter();
    printString("Lottery simulation concluded at ", Semicolon);
    printString(dateText(), Semicolon);
    printString(" ", Semicolon);
    printString(timeText(), Semicolon);
    printString(".", LineEnd);

    usePrinter();
    printString("There were a total of", Semicolon);
    printLong(drawsMade, Semicolon);
    printString("draws in this simulation.", LineEnd);

    usePrinter();
    printString("", LineEnd);
    usePrinter();
    printString("There were the following number of winners:", LineEnd);
    usePrinter();
    printString("Four Matches --", Semicolon);
    printLong(counts.fourMatches, LineEnd);
    usePrinter();
    printString("Five Matches --", Semicolon);
    printLong(counts.fiveMatches, LineEnd);
    usePrinter();
    printString("Six Matches (Jackpot) --", Semicolon);
    printLong(counts.sixMatches, LineEnd);
    usePrinter();
    printString("Total Number of Winners --", Semicolon);
    printLong(counts.fourMatches + counts.fiveMatches + counts.sixMatches, LineEnd);

    usePrinter();
    printString(charText(12), LineEnd);
}

void simulationMain(int threads, uint64_t blockValues) {
    // Ended by a signal, the run prints its summary as Esc ends it.
    signalEndsLikeKey(charText(27));
    reseed(static_cast<double>(secondsSinceMidnight()));

    clearScreen();
    locate(5, 23);
    printString("Mirva*Zentola Lottery Simulation", LineEnd);
    locate(6, 22);
    printString(CopyrightLine, LineEnd);
    locate(7, 30);
    printString("Halcyn Software", LineEnd);
    locate(15, 24);
    printString("Press <ESC> to end simulation", LineEnd);

    MarkTable marks;
    RandomSource& random = console().random();
    DrawState state;
    state.pickOne = drawSix(marks, random);
    state.pickTwo = drawSix(marks, random);
    printLogHeader(state.pickOne, state.pickTwo);

    state.random = random;
    // Workers help but are not needed: when none can start, the program's thread draws alone.
    if (threads > 1 &&
        runDrawLoopOnWorkers(state, threads - 1,
                             blockValues ? blockValues : DrawEngine::DefaultBlockValues)) {
    } else {
        runDrawLoop(state);
        random = state.random;
    }

    printSummary(state.drawNumber - 1, state.counts);
    clearScreen();
    endProgram();
}

}  // namespace simulation
