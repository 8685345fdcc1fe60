// numpick: the title screen, the menu loop and its actions.
#pragma once

namespace selector {

void showTitle();
void paintMenu();
[[noreturn]] void menuLoop();
void listToScreen();
void listToPrinter();
void runSimulation();
void changeDateTime();
[[noreturn]] void exitSelector();
void makePick();

// The program's entry: the title, then the menu for the rest of its life.
void selectorMain();

}  // namespace selector
