#pragma once

#include <atomic>

// SIGINT and SIGTERM. Before the run touches anything, they end the process at once with status 130;
// once it may have files of its own open, they only set a flag that the run stops at.
namespace batch::interruption {

// Installs the handlers, in the mode that ends the process at once.
void install();
// From now on a signal only sets the flag.
void deferToRun();
const std::atomic<bool>& requested();

} // namespace batch::interruption
