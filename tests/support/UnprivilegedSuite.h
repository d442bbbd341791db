#pragma once

// File permissions mean nothing to root. When the process runs as root, this runs the same suite, given
// the same arguments, as the unprivileged user "nobody" from a copy of this program in a folder of that
// user's own (see UnprivilegedCopy), and exits with its status; when that user can reach no such folder,
// it prints the reason and exits with kSuiteSkipped, which ctest is told means skipped. Otherwise it
// returns at once.
constexpr int kSuiteSkipped = 77;
void rerunSuiteAsUnprivilegedWhenRoot(char* argv[]);
