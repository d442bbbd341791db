#pragma once

namespace app {

// Ends the process where it stands, also from inside a loop that yields to window events.
[[noreturn]] void endProgramNow();

} // namespace app
