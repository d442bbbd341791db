#pragma once

// File permissions mean nothing to root. When the process runs as root, this replaces it with the same
// suite, given the same arguments, run as the unprivileged user "nobody", and does not return;
// otherwise it returns at once.
void becomeUnprivilegedWhenRoot(char* argv[]);
