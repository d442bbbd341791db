/*
 * When running as root, runs the whole suite as nobody with the same arguments and exits with its
 * exit code. When no folder is reachable, it exits with kSuiteSkipped.
 */
#include "UnprivilegedSuite.h"

#include "UnprivilegedCopy.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

void rerunSuiteAsUnprivilegedWhenRoot(char* argv[]) {
    if (::geteuid() != 0)
        return;
    int status = -1;
    {
        const UnprivilegedCopy copy;
        if (!copy.ready()) {
            std::printf("SKIPPED: %s\n", copy.reason().c_str());
            std::exit(kSuiteSkipped);
        }
        std::vector<std::string> arguments;
        for (char** argument = argv + 1; *argument; ++argument)
            arguments.emplace_back(*argument);
        status = copy.run(arguments);
    }
    // A child ended by a signal counts as failure 1.
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}
