// numpick's entry: the selector on the Linux console.
#include "numpick/options_table.h"
#include "numpick/selector.h"
#include "runtime/launch/launch.h"

int main(int argc, char** argv) {
    return rt::launch::runOnConsole(selector::NumpickProgram, argc, argv,
                                    [](const rt::launch::Settings&) { selector::selectorMain(); });
}
