/*
 * Flushes every open C stream, then exits with success, skipping exit handlers.
 */
#include "app/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace app {

void endProgramNow() {
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

} // namespace app
