// numpick's entry: the selector on the Linux console.
#include "runtime/launch/launch.h"
#include "selector/selector.h"

int main(int argc, char** argv) {
    return rt::launch::runOnConsole("NUMPICK", argc, argv, selector::selectorMain);
}
