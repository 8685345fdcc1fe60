// numpick as the front door knows it: its texts and its table of settings, beside the
// runtime's common ones. The master copy: the command line, --help and the checks read it.
#pragma once

#include "runtime/launch/setting.h"

namespace selector {

extern const rt::launch::ProgramInfo NumpickProgram;

}  // namespace selector
