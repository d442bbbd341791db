#pragma once

#include "UnprivilegedCopy.h"

#include <string>
#include <vector>

// File permissions mean nothing to root. When the tests run as root, this runs the current test again
// in a child process as the unprivileged user "nobody", from a copy of this program in a folder of that
// user's own (see UnprivilegedCopy), expects it to pass there, and returns true: the caller then returns
// at once. Files the test needs besides go into that folder too: the test finds them through
// reachablePath. When that user can reach no such folder, the test is skipped with the reason. When not
// root, this returns false and the test goes on.
bool rerunAsUnprivilegedWhenRoot(const std::vector<std::string>& files = {});
