/*
 * Gives the fuzzer one working folder per process, created on the first call and removed by an
 * exit handler. It lives under /dev/shm when that directory exists, and under the system temporary
 * directory otherwise.
 */
#include "FuzzFolder.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fuzzing {

const std::string& fuzzFolder() {
    // Never destroyed: the removal at exit still needs the name.
    static const std::string& folder = *new std::string([] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The process id keeps parallel fuzzing processes from sharing files.
        const std::string path = (base / ("veltaro-fuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
        return path;
    }());
    // Registered only once, through a static's initialiser. The handler ignores removal errors, so
    // exiting cannot throw.
    static const int removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    (void)removedAtExit;
    return folder;
}

} // namespace fuzzing
