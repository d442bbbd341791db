/*
 * Shares two lock-free atomic flags between the signal handler and the run. Before deferToRun, a
 * signal writes a message with write and leaves through _exit(130), both usable inside a handler.
 * After deferToRun, a signal only sets the flag that the run reads through requested().
 */
#include "batch/Interruption.h"

#include <unistd.h>

#include <csignal>

namespace batch::interruption {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<bool> g_deferred{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal(int) {
    if (!g_deferred.load()) {
        static const char message[] = "veltaro-convert: interrupted before any workbook was touched\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(130);
    }
    g_requested.store(true);
}

} // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, a system call that the signal interrupts resumes instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void deferToRun() {
    g_deferred.store(true);
}

const std::atomic<bool>& requested() {
    return g_requested;
}

} // namespace batch::interruption
