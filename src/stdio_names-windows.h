// Forced into every source of a Windows build (CMakeLists.txt). Windows' C
// library names its standard streams by macros that expand to calls, which
// would take the place of the relay's fields of the same names (config.h,
// relay.h). Here they become plain names, as other C libraries have them.
#pragma once

#include <stdio.h>

#undef stdin
#undef stdout
#undef stderr

inline FILE* const zorvane_stdin = __acrt_iob_func(0);
inline FILE* const zorvane_stdout = __acrt_iob_func(1);
inline FILE* const zorvane_stderr = __acrt_iob_func(2);

#define stdin zorvane_stdin
#define stdout zorvane_stdout
#define stderr zorvane_stderr
