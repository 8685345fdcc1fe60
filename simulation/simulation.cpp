// drawrun: two computer picks, winning draws as fast as the machine runs until Esc, a printed
// log line for every pick that matches four or more, and the summary.
#include "simulation/simulation.h"

#include "runtime/console.h"

namespace simulation {

using namespace rt;
using selector::drawSix;
using selector::MarkTable;

namespace {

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

int16_t countMatches(const Pick& pick, const MarkTable& marks) {
    int16_t matches = 0;
    for (int16_t n : pick) matches += marks.flag[n];
    return matches;
}

void scoreAndLog(const Pick& pick, const Pick& winning, const MarkTable& marks, int64_t drawNumber,
                 WinnerCounts& counts) {
    int16_t matches = countMatches(pick, marks);
    if (matches > 3) {
        printWinnerLine(winning, matches, drawNumber);
        if (matches == 4) ++counts.fourMatches;
        if (matches == 5) ++counts.fiveMatches;
        if (matches == 6) ++counts.sixMatches;
    }
}

}  // namespace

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

void simulationMain() {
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
    Pick pickOne = drawSix(marks, random);
    Pick pickTwo = drawSix(marks, random);
    printLogHeader(pickOne, pickTwo);

    const Text escape = charText(27);
    WinnerCounts counts;
    int64_t drawNumber = 1;
    for (;; ++drawNumber) {
        if (pollKey() == escape) break;
        locate(12, 35);
        printLong(drawNumber, LineEnd);
        Pick winning = drawSix(marks, random);
        scoreAndLog(pickOne, winning, marks, drawNumber, counts);
        scoreAndLog(pickTwo, winning, marks, drawNumber, counts);
    }

    printSummary(drawNumber - 1, counts);
    clearScreen();
    endProgram();
}

}  // namespace simulation
