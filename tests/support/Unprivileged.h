#pragma once

// File permissions mean nothing to root. When the tests run as root, this runs the current test
// again in a child process as the unprivileged user "nobody", expects it to pass there, and returns
// true: the caller then returns at once. Otherwise it returns false and the test goes on.
bool rerunAsUnprivilegedWhenRoot();
