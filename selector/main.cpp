// numpick's entry: the selector on the Linux console.
#include "runtime/console.h"
#include "runtime/host/linux_host.h"
#include "selector/selector.h"

int main(int argc, char** argv) {
    return rt::host::runOnLinux("NUMPICK", argc, argv, selector::selectorMain);
}
