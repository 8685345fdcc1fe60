// numpick: title screen, menu loop, quick picks to the screen and to the printer, and the
// menu entries that start other programs or end the selector.
#include "numpick/selector.h"

#include "lottery/quickpick.h"
#include "lottery/titles.h"
#include "runtime/console.h"

namespace selector {

using namespace rt;

namespace {

// Program-wide state of the selector.
Text menuKey;
int16_t betDollars = 0;
// makePick appends to this, so whoever prints it clears it afterwards; otherwise the next pick
// would be printed behind the last one.
Text pickText;
Text continueText;
MarkTable marks;

}  // namespace

// Drops the draw order that drawSix returns and reads the marks instead, which gives the numbers
// ascending: 38, 9, 54, 1, 22, 13 becomes " 1 9 13 22 38 54".
void makePick() {
    drawSix(marks, console().random());
    append(pickText, pickTextOf(marks));
}

void showTitle() {
    // Has to come before the first pick: nothing in the selector seeds again, so later picks
    // continue from this one start.
    reseed(static_cast<double>(secondsSinceMidnight()));
    clearScreen();
    locate(12, 15);
    setColor(15, 0);
    printString("Mirva*Zentola Quick Pick Lucky Number Selector", Semicolon);
    setColor(7, 0);
    locate(14, 20);
    printString(CopyrightLine, LineEnd);
    locate(15, 30);
    printString("Halcyn Software", LineEnd);
    locate(18, 35);
    printString("V1.1.2", LineEnd);
    locate(24, 25);
    setColor(0, 15);
    printString("PRESS ANY KEY TO CONTINUE", Semicolon);
    setColor(7, 0);
    tone(440, 4.0f);
    while (pollKey().empty()) idleUntilClockTextChanges();
}

void paintMenu() {
    locate(1, 24);
    printString(dateText(), Comma);
    printString(timeText(), LineEnd);
    locate(5, 17);
    setColor(15, 0);
    printString("Mirva Zentola Quick Pick Number Selector", Semicolon);
    setColor(7, 0);
    locate(8, 22);
    setColor(0, 15);
    printString("Please Enter Your Selection", Semicolon);
    setColor(7, 0);
    locate(10, 18);
    printString("<1> List Quick Pick Numbers to Screen", LineEnd);
    locate(12, 18);
    printString("<2> List Quick Pick Numbers to Printer", LineEnd);
    locate(14, 18);
    printString("<3> Lottery Simulation", LineEnd);
    locate(16, 18);
    printString("<4> Change Time and Date", LineEnd);
    locate(18, 18);
    printString("<5> Exit to DOS", LineEnd);
}

// Clears once, then repaints in place on each pass, which keeps the date and time current. Without
// a key it idles until the clock text changes or input arrives; after a key it repaints at once.
// No action changes menuKey, so at most one of them runs per pass.
void menuLoop() {
    clearScreen();
    for (;;) {
        paintMenu();
        menuKey = pollKey();
        locate(23, 1);
        if (menuKey == "5") exitSelector();
        if (menuKey == "4") changeDateTime();
        if (menuKey == "1") listToScreen();
        if (menuKey == "2") listToPrinter();
        if (menuKey == "3") runSimulation();
        if (menuKey.empty()) idleUntilClockTextChanges();
    }
}

void listToScreen() {
    do {
        clearScreen();
        locate(1, 1);
        betDollars = inputInteger("How many dollars do you wish to bet");
        endStatement();
    } while (betDollars <= 0 || betDollars > 20);
    clearScreen();
    // One row of two picks per dollar. At the limit of 20, the last row's line ends lead to row 22
    // and the two after the loop to row 24, where the prompt goes.
    int rows = betDollars;
    for (int r = 1; r <= rows; ++r) {
        locate(r, 1);
        makePick();
        printString(pickText, LineEnd);
        pickText.clear();
        locate(r, 40);
        makePick();
        printString(pickText, LineEnd);
        pickText.clear();
        printString("", LineEnd);
    }
    printString("", LineEnd);
    printString("", LineEnd);
    continueText = inputString("Press ENTER to continue", true);
    endStatement();
    clearScreen();
}

void listToPrinter() {
    do {
        clearScreen();
        locate(1, 1);
        betDollars = inputInteger("How many dollars do you want to bet");
        endStatement();
    } while (betDollars <= 0 || betDollars > 1000);
    clearScreen();
    locate(12, 23);
    printString("Press <ESC> to abort printing.", LineEnd);

    // The printer is chosen for one statement at a time, hence the repeated calls. If it is not
    // open yet, this one shows the screen first, so the Esc hint is visible even when opening
    // blocks.
    usePrinter();
    printString(dateText(), Semicolon);
    tab(20);
    printString("", Semicolon);
    printString("Mirva Zentola Quick Pick Computer Choices          ", Semicolon);
    printString(timeText(), LineEnd);

    usePrinter();
    printString("", LineEnd);

    usePrinter();
    printString("Amount Bet:  $", Semicolon);
    printString(numberText(betDollars), Semicolon);
    printString(".00", Semicolon);
    tab(55);
    printString("", Semicolon);
    printString("Number of Picks:  ", Semicolon);
    printInteger(static_cast<int16_t>(betDollars * 2), LineEnd);

    for (int dash = 1; dash <= 80; ++dash) {
        usePrinter();
        printString("-", Semicolon);
        endStatement();
    }

    for (;;) {
        bool done = betDollars == 0;
        // Polled even on the pass that finds nothing left: a bet of 3 polls four times. Each poll
        // takes a waiting key, so other keys pressed during printing do not reach the menu.
        bool escape = pollKey() == charText(27);
        if (done || escape) break;
        makePick();
        usePrinter();
        printString(pickText, Semicolon);
        tab(40);
        printString("", Semicolon);
        endStatement();
        pickText.clear();
        makePick();
        usePrinter();
        printString(pickText, LineEnd);
        pickText.clear();
        usePrinter();
        printString("", LineEnd);
        --betDollars;
    }

    usePrinter();
    // Both ways out of the loop lead here, so the form feed ends the page after Esc too.
    printString(charText(12), LineEnd);
}

void runSimulation() {
    runCommand("DRAWRUN");
}

void changeDateTime() {
    clearScreen();
    locate(1, 1);
    runCommand("date");
    runCommand("time");
    // paintMenu writes only its own lines, so without this the dialogs' text would stay between
    // them.
    clearScreen();
}

void exitSelector() {
    clearScreen();
    locate(1, 1);
    printString("Good Luck in playing Mirva Zentola!", LineEnd);
    // Leaves by throwing ProgramEnd, which runProgram catches to give the terminal back; a
    // catch-all on the way up would stop that.
    endProgram();
}

void selectorMain() {
    // Asked to end by a signal, the selector ends as its own way out does, with its closing
    // line: what it printed is counted.
    signalsEndProgram();
    showTitle();
    menuLoop();
}

}  // namespace selector
