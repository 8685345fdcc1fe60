// drawrun: two computer picks, winning draws as fast as the machine runs until Esc, a printed
// log line for every pick that matches four or more, and the summary.
#include "drawrun/simulation.h"

#include <new>
#include <optional>
#include <system_error>

#include "drawrun/engine.h"
#include "drawrun/winner_log.h"
#include "lottery/titles.h"
#include "runtime/console.h"
#include "runtime/core/error.h"

namespace simulation {

using namespace rt;
using selector::drawSix;
using selector::MarkTable;

namespace {

// Runs its action however the scope is left, a run-time error included.
template <class Action>
struct AtExit {
    Action action;
    ~AtExit() { action(); }
};
// Spelled out for the compilers (clang before 17) that deduce no aggregate's arguments.
template <class Action>
AtExit(Action) -> AtExit<Action>;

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

// How long a pass waits for bytes that may still be a key to be decided before it looks again.
constexpr int KeyDecisionWaitMs = 5;
// How long the end waits for a terminal that fell behind to take the final count.
constexpr int FinalCountShownMs = 1000;

// The draws of a pass whose poll gave key: a chunk while no key waits; one while one does, so
// that every key typed ahead is read by a pass of its own; none while the only thing waiting
// is bytes that may still become a key (a lone Esc within ESCDELAY), after a short wait for
// them to be decided.
int64_t drawsThisPass(const Text& key, int64_t chunk) {
    switch (keysAhead()) {
        case KeysAhead::None:
            return chunk;
        case KeysAhead::Keys:
            return 1;
        case KeysAhead::Undecided:
            break;
    }
    if (!key.empty()) return 1;
    idleFor(KeyDecisionWaitMs);
    return 0;
}

// The draw loop, over a source of draws: the program's own parses or the workers'. Each pass
// polls once for Esc, takes a chunk of draws from the source's runs (one draw while a key
// waits), prints and counts their winners and shows the chunk's last draw number; it ends at
// Esc or after `limit` draws. What it drew goes back into the DrawState however the loop is
// left, a run-time error included; `dropSource` gives the source's memory back when it found
// none, so that the summary can be printed.
template <class Drop>
void drawLoop(DrawState& state, DrawSource& source, const DrawInput& input, int64_t chunk,
              int64_t limit, Drop dropSource) {
    const Text escape = charText(27);
    int64_t drawNumber = state.drawNumber;
    WinnerCounts counts = state.counts;
    // A winner's draw number is this plus its index in the run's parse.
    int64_t runNumber = drawNumber;
    int64_t runEnd = drawNumber;
    DrawRun run;
    // The random source where the draws made leave it. The run's winners are the source's, so
    // this comes before the source is gone.
    auto leaveRandom = [&] {
        if (run.draws > 0)
            state.random = randomAfter(input, run, drawNumber - runNumber - run.first);
        run = DrawRun{};
    };
    AtExit writeBack{[&] {
        state.drawNumber = drawNumber;
        state.counts = counts;
        leaveRandom();
    }};
    auto nextRun = [&] {
        try {
            run = source.next();
            return true;
        } catch (const std::bad_alloc&) {
            leaveRandom();
            dropSource();
            state.outOfMemory = true;
            return false;
        }
    };
    const int64_t last = limit >= INT64_MAX - drawNumber ? INT64_MAX : drawNumber + limit;
    const WinnerEvent* winner = nullptr;
    WinnerLog log;
    while (drawNumber != last) {
        const Text key = pollKey();
        if (key == escape) {
            state.ended = true;
            return;
        }
        const int64_t draws = drawsThisPass(key, chunk);
        if (draws == 0) continue;
        const int64_t chunkEnd = last - drawNumber > draws ? drawNumber + draws : last;
        while (drawNumber != chunkEnd) {
            if (drawNumber == runEnd) {
                if (!nextRun()) {
                    printLongAt(12, 35, drawNumber - 1);
                    return;
                }
                runNumber = drawNumber - run.first;
                runEnd = drawNumber + run.draws;
                winner = run.begin;
            }
            const int64_t stepEnd = runEnd < chunkEnd ? runEnd : chunkEnd;
            for (; winner != run.end && runNumber + winner->draw < stepEnd; ++winner) {
                log.print(winner->winning, winner->matches, runNumber + winner->draw);
                counts.count(winner->matches);
            }
            drawNumber = stepEnd;
        }
        printLongAt(12, 35, drawNumber - 1);
        log.newChunk();
    }
}

}  // namespace

void runDrawLoop(DrawState& state, int64_t limit) {
    const DrawInput input{state.pickOne, state.pickTwo, state.random};
    OwnDraws own(input);
    drawLoop(state, own, input, keysAreRedirected() ? 1 : OneThreadChunk, limit, [] {});
}

bool runDrawLoopOnWorkers(DrawState& state, int workers, uint64_t blockValues, int64_t limit) {
    const DrawInput input{state.pickOne, state.pickTwo, state.random};
    std::optional<DrawEngine> engine;
    try {
        // Stopped and joined however the loop is left: Esc, a printer failure, any error.
        engine.emplace(input, workers, blockValues);
    } catch (const std::system_error&) {
        // Not one worker could start; nothing has been drawn.
        return false;
    } catch (const std::bad_alloc&) {
        // No memory for the engine or its first worker: the program's thread draws alone, on
        // blocks that start small.
        return false;
    }
    const int64_t chunk = keysAreRedirected()                       ? 1
                          : workers >= MaxWorkerChunk / WorkerChunk ? MaxWorkerChunk
                                                                    : WorkerChunk * workers;
    const int64_t firstDraw = state.drawNumber;
    drawLoop(state, *engine, input, chunk, limit, [&] { engine.reset(); });
    if (state.outOfMemory) {
        // Not one thread found the memory for a block of the workers' size: with the engine's
        // memory given back, the draws go on from the last one made on the program's thread
        // alone, whose blocks start small.
        state.outOfMemory = false;
        const int64_t made = state.drawNumber - firstDraw;
        runDrawLoop(state, limit == INT64_MAX ? limit : limit - made);
    }
    return true;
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

int winnerColumns(const Pick& winning, int16_t matches, int64_t drawNumber, char* buf) {
    // Six numbers of at most four characters never reach column 32, three for the matches
    // never reach column 50: the tabs only pad.
    int n = 0;
    for (int16_t number : winning) n += numberItem(number, buf + n);
    while (n < 31) buf[n++] = ' ';
    n += numberItem(matches, buf + n);
    while (n < 49) buf[n++] = ' ';
    n += numberItem(drawNumber, buf + n);
    return n;
}

void printWinnerLine(const Pick& winning, int16_t matches, int64_t drawNumber) {
    char columns[WinnerColumnsSize];
    const int length = winnerColumns(winning, matches, drawNumber, columns);
    // Should the line fail, even after it was gathered, its draw is the one to show.
    console().printer().setMark(drawNumber);
    usePrinter();
    printString(std::string_view(columns, static_cast<size_t>(length)), Semicolon);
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

void simulationMain(int threads, uint64_t blockValues, ScriptedRun run) {
    // Ended by a signal, the run prints its summary as Esc ends it.
    signalEndsLikeKey(charText(27));
    if (run.seed >= 0) {
        console().random().setState(static_cast<uint32_t>(run.seed));
    } else {
        reseed(static_cast<double>(secondsSinceMidnight()));
    }

    clearScreen();
    locate(5, 23);
    printString("Mirva*Zentola Lottery Simulation", LineEnd);
    locate(6, 22);
    printString(selector::CopyrightLine, LineEnd);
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
    const int64_t limit = run.draws > 0 ? run.draws : INT64_MAX;
    PrinterChannel& printer = console().printer();
    try {
        if (threads <= 1 || !runDrawLoopOnWorkers(
                                state, threads - 1,
                                blockValues ? blockValues : DrawEngine::DefaultBlockValues, limit))
            runDrawLoop(state, limit);
    } catch (const RuntimeError&) {
        // The screen shows a draw's number before its winner line is printed: a line that
        // failed leaves its draw's number there, however far the screen had got.
        if (printer.failedMark() > 0) {
            endStatement();
            printLongAt(12, 35, printer.failedMark());
        }
        throw;
    }
    printer.setMark(0);
    random = state.random;
    // The last number shown is the count the summary gives: it reaches the terminal before
    // the screen is cleared, not in the same frame as the clear, and a terminal that fell
    // behind is given a while to take it (one that takes nothing does not hold up the end).
    console().showAndWaitUntilShown(FinalCountShownMs);

    printSummary(state.drawNumber - 1, state.counts);
    if (state.outOfMemory) throw RuntimeError(OutOfMemory, Loc::current());
    clearScreen();
    endProgram();
}

}  // namespace simulation
