// numpick's entry: the selector on the Linux console.
#include "numpick/selector.h"
#include "runtime/launch/launch.h"

int main(int argc, char** argv) {
    const rt::launch::ProgramInfo program{
        .name = "numpick",
        .moduleName = "NUMPICK",
        .summary = "Quick picks for the Mirva*Zentola lottery, on an 80x25 colour text screen.",
        .keys =
            "  any key   leaves the title screen\n"
            "  1         quick picks on the screen (1 to 20 dollars)\n"
            "  2         quick picks to the printer (1 to 1000 dollars; Esc stops it)\n"
            "  3         the simulation, drawrun (Esc ends it)\n"
            "  4         the date and time commands\n"
            "  5         exit\n",
        .program = rt::launch::Program::Numpick,
    };
    return rt::launch::runOnConsole(program, argc, argv,
                                    [](const rt::launch::Settings&) { selector::selectorMain(); });
}
