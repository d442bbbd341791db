#include "UnprivilegedSuite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

void becomeUnprivilegedWhenRoot(char* argv[]) {
    if (::geteuid() != 0)
        return;
    char self[PATH_MAX];
    if (!::realpath("/proc/self/exe", self)) {
        std::perror("/proc/self/exe");
        std::exit(1);
    }
    std::vector<char*> command{const_cast<char*>("setpriv"),
                               const_cast<char*>("--reuid=65534"),
                               const_cast<char*>("--regid=65534"),
                               const_cast<char*>("--clear-groups"),
                               const_cast<char*>("--"),
                               self};
    for (char** argument = argv + 1; *argument; ++argument)
        command.push_back(*argument);
    command.push_back(nullptr);
    ::execvp(command[0], command.data());
    std::fprintf(stderr, "setpriv: %s\n", std::strerror(errno));
    std::exit(1);
}
