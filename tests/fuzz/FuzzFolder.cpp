#include "FuzzFolder.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fuzzing {

const std::string& fuzzFolder() {
    static const std::string folder = [] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        const std::string path = (base / ("veltaro-fuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzzFolder(), ignored);
        });
        return path;
    }();
    return folder;
}

} // namespace fuzzing
