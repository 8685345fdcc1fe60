// The lines both programs' title screens share.
#pragma once

namespace selector {

// 35 columns at most: numpick centres it in a 35-column space.
inline constexpr const char* CopyrightLine = "Copyright (C) 1990 Halcyn Software";

}  // namespace selector
